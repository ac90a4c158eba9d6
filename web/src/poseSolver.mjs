// What a hands frame says about the performer's arms, as goals for the avatar's own (armRig.mjs): for
// each side, whether the camera shows that arm, the direction and reach from shoulder to wrist, the
// way the elbow points, the hand's orientation, and the fingers' curl and spread.
//
// Tracker points are x right, y down, z away from the camera; the avatar faces the camera, so its
// body frame (x its left, y up, z its front) is (x, −y, −z) of the tracker's. The host has already
// mirrored a frame when the avatar is shown mirrored, swapping the pose's sides and the hands'.
import { Quaternion, Vector3 } from 'three';

export const POSE = { nose: 0, leftShoulder: 11, rightShoulder: 12, leftElbow: 13, rightElbow: 14, leftWrist: 15, rightWrist: 16,
  leftPinky: 17, rightPinky: 18, leftIndex: 19, rightIndex: 20, leftThumb: 21, rightThumb: 22 };

// A joint is seen when the pose model says it is visible and it lies inside the picture: the model
// guesses every joint, those the camera does not show included. (Its visibility here is already the
// lesser of the model's visibility and presence.)
export const SEEN_VISIBILITY = 0.5;
const FRAME_MARGIN = 0.01;
// Above this the pose's wrist is trusted alone; below it a tracked hand takes over by degrees.
const SURE_VISIBILITY = 0.85;
const SURE_ELBOW_VISIBILITY = 0.7;
// A performer's arm, shoulder to wrist, is about this many times the width of their shoulders.
const ARM_PER_SHOULDER_WIDTH = 1.4;
// A webcam's focal length in picture widths (a field of view of about 64 degrees across).
const WEBCAM_FOCAL = 0.8;
// An adult's crown is about this many shoulder widths above the eyes (and the ears, about as high).
const CROWN_ABOVE_EYES = 0.34;
// The pose model's world skeleton is an adult's: shoulders narrower or wider than these are no person.
const SHOULDER_WIDTH_RANGE = [0.2, 0.6];

export const toAvatar = ([x, y, z]) => new Vector3(x, -y, -z);
const smoothstep = (a, b, x) => { const t = Math.max(0, Math.min(1, (x - a) / (b - a))); return t * t * (3 - 2 * t); };
const finite = (p) => Array.isArray(p) && p.length >= 3 && p.every((v) => Number.isFinite(v));

export function inPicture(p, margin = FRAME_MARGIN) {
  return finite(p) && p[0] >= margin && p[0] <= 1 - margin && p[1] >= margin && p[1] <= 1 - margin;
}

function seen(pose, index, visibility = SEEN_VISIBILITY) {
  return (pose.visibility[index] ?? 0) >= visibility && inPicture(pose.normalized[index]) && finite(pose.world[index]);
}

// The performer's torso: the shoulders, their width and tilt, and the frame the arms are read in;
// null when the shoulders are not both seen or cannot be a person's.
export function torsoOf(pose) {
  if (!pose || !seen(pose, POSE.leftShoulder) || !seen(pose, POSE.rightShoulder)) return null;
  const l = toAvatar(pose.world[POSE.leftShoulder]);
  const r = toAvatar(pose.world[POSE.rightShoulder]);
  const width = l.distanceTo(r);
  if (width < SHOULDER_WIDTH_RANGE[0] || width > SHOULDER_WIDTH_RANGE[1]) return null;
  if ((l.x - r.x) / width < 0.3) return null;  // a left shoulder on the right is a confused pose
  // The avatar's torso does not turn with the performer's, so the arms are read in the camera's axes:
  // a frame turned with the shoulder line would also turn the pose's depth noise into the picture.
  const x = new Vector3(1, 0, 0);
  const y = new Vector3(0, 1, 0);
  const z = new Vector3(0, 0, 1);
  return { centre: l.clone().add(r).multiplyScalar(0.5), left: l, right: r, width, x, y, z, tilt: Math.atan2(l.y - r.y, l.x - r.x) };
}

const inTorso = (torso, v) => new Vector3(v.dot(torso.x), v.dot(torso.y), v.dot(torso.z));

// Metres of the pose's world per pixel of the picture near the shoulders: what carries a hand seen in
// the picture into the pose's world.
function metresPerPixel(pose, torso, width, height) {
  const a = pose.normalized[POSE.leftShoulder];
  const b = pose.normalized[POSE.rightShoulder];
  const pixels = Math.hypot((a[0] - b[0]) * width, (a[1] - b[1]) * height);
  const metres = Math.hypot(torso.left.x - torso.right.x, torso.left.y - torso.right.y);
  return pixels > 1 ? metres / pixels : 0;
}

// The hand of this side in the frame, when the hand tracker holds it.
export function trackedHand(frame, side) {
  const lost = side === 'left' ? frame.leftMaybeLost : frame.rightMaybeLost;
  if (lost) return null;
  const hand = frame.hands.find((h) => h.isRight === (side === 'right'));
  if (!hand || !(hand.score >= 0.5) || !hand.normalized.every(finite) || !inPicture(hand.normalized[0], 0)) return null;
  if (hand.hasWorld && !hand.world.every(finite)) return null;
  return hand;
}

// The hand's orientation in the body frame from the hand landmarker's world points: along the palm to
// the middle knuckle, and across it towards the thumb.
export function handFrameFromLandmarks(world) {
  const p = world.map(toAvatar);
  const along = p[9].clone().sub(p[0]);
  const thumbSide = p[5].clone().sub(p[17]);
  if (along.lengthSq() < 1e-10 || thumbSide.lengthSq() < 1e-10) return null;
  along.normalize();
  thumbSide.addScaledVector(along, -thumbSide.dot(along)).normalize();
  return { along, thumbSide };
}

// The same from the pose's own hand points (wrist, index and little knuckles), coarser.
function handFrameFromPose(pose, side) {
  const [w, i, l] = ['Wrist', 'Index', 'Pinky'].map((n) => POSE[`${side}${n}`]);
  if (!seen(pose, w) || !seen(pose, i) || !seen(pose, l)) return null;
  const wrist = toAvatar(pose.world[w]);
  const index = toAvatar(pose.world[i]);
  const little = toAvatar(pose.world[l]);
  const along = index.clone().add(little).multiplyScalar(0.5).sub(wrist);
  const thumbSide = index.clone().sub(little);
  if (along.lengthSq() < 1e-10 || thumbSide.lengthSq() < 1e-10) return null;
  along.normalize();
  thumbSide.addScaledVector(along, -thumbSide.dot(along)).normalize();
  return { along, thumbSide };
}

// How much of the wrist comes from the tracked hand rather than the pose: all of it when the pose
// does not see the wrist or the settings ask for the hands, none while the pose is sure of it.
export function handShare(pose, side, hand, wristSource) {
  if (!hand) return 0;
  const w = POSE[`${side}Wrist`];
  if (wristSource === 'face' || !seen(pose, w)) return 1;
  return 1 - smoothstep(SEEN_VISIBILITY, SURE_VISIBILITY, pose.visibility[w] ?? 0);
}

// Where the hand landmarker puts this side's wrist, in the pose's world (body frame), at the pose's
// depth. The pose's world wrist carries what the pose model knows of the camera's perspective and of
// the wrist's depth; the picture only says how far the tracked hand lies from the pose's own wrist, a
// short step in which an unsure depth matters little. (Measured from the shoulder instead, the whole
// offset goes through a depth correction that rests on the pose's least sure coordinate and on a
// guessed focal length: held before the chest, a hand came out a tenth of an arm too high.) Without
// a pose wrist the step is taken from the shoulder.
function handWrist(frame, pose, torso, side, hand) {
  const width = frame.imageWidth || 1;
  const height = frame.imageHeight || 1;
  const mpp = metresPerPixel(pose, torso, width, height);
  const shoulder = side === 'left' ? torso.left : torso.right;
  const W = POSE[`${side}Wrist`];
  const anchored = finite(pose.world[W]) && finite(pose.normalized[W]);
  const depth = anchored ? toAvatar(pose.world[W]).z : shoulder.z;
  // A wrist nearer the camera than the shoulder looks farther from the picture's centre than it is:
  // its place shrinks towards the centre by the depths' ratio, the camera's distance told by the
  // shoulders' size.
  const distance = WEBCAM_FOCAL * width * mpp;
  const perspective = distance > 0 ? Math.max(0.3, (distance - (depth - shoulder.z)) / distance) : 1;
  const to = hand.normalized[0];
  if (anchored) {
    const from = pose.normalized[W];
    const base = toAvatar(pose.world[W]);
    const step = (k) => (to[k] - from[k]) * perspective * mpp;
    return new Vector3(base.x + step(0) * width, base.y - step(1) * height, depth);
  }
  const from = pose.normalized[POSE[`${side}Shoulder`]];
  const offset = (k) => ((to[k] - 0.5) * perspective - (from[k] - 0.5)) * mpp;
  return new Vector3(shoulder.x + offset(0) * width, shoulder.y - offset(1) * height, depth);
}

// How plainly the pose must show a wrist, with no tracked hand, for its arm to follow: an arm at rest
// comes in on a wrist and elbow both plainly in sight (the pose model can be sure of a hand the camera
// does not show, on the chest, say, where an arm below the picture might end); an arm that follows is
// held while the wrist is seen at all; an arm a wrist let go of comes back only on a reading
// plainly better than the one that brought it in, away from the picture's edge, where a wrist that
// wavers about the bars would otherwise bring the arm in and let it go again and again.
// (Margins are the wrist's from the picture's edge; an elbow is counted anywhere inside it, as a
// webcam often cuts the elbows off.)
export const BARS = {
  enter: { wrist: SURE_VISIBILITY, elbow: SURE_ELBOW_VISIBILITY, margin: FRAME_MARGIN },
  hold: { wrist: SEEN_VISIBILITY, elbow: null, margin: 0 },
  return: { wrist: 0.92, elbow: 0.85, margin: 0.06 },
};

// Whether the pose alone shows this side's wrist by the given bar.
export function poseShowsWrist(pose, side, bar = BARS.enter) {
  const W = POSE[`${side}Wrist`];
  const E = POSE[`${side}Elbow`];
  const sure = (index, visibility, margin) => (pose.visibility[index] ?? 0) >= visibility && inPicture(pose.normalized[index], margin) && finite(pose.world[index]);
  return sure(W, bar.wrist, bar.margin) && (bar.elbow === null || sure(E, bar.elbow, FRAME_MARGIN));
}

// One side of a hands frame as the avatar's goal, or null when the camera does not show that arm (by
// the bar given for the pose's wrist alone; a tracked hand always shows it). The wrist of a tracked
// hand is taken where the hand landmarker sees it, at the pose's depth.
export function observeArm(frame, side, { wristSource = 'pose', handWeight = null, bar = BARS.enter } = {}) {
  const pose = frame.pose;
  const torso = torsoOf(pose);
  if (!torso) return null;
  const hand = trackedHand(frame, side);
  const E = POSE[`${side}Elbow`];
  const W = POSE[`${side}Wrist`];
  const shoulder = side === 'left' ? torso.left : torso.right;
  const poseWristSeen = seen(pose, W);
  if (!hand && !poseShowsWrist(pose, side, bar)) return null;
  const share = handWeight ?? handShare(pose, side, hand, wristSource);
  let wrist = finite(pose.world[W]) ? toAvatar(pose.world[W]) : shoulder.clone();
  if (hand && share > 0) wrist = wrist.lerp(handWrist(frame, pose, torso, side, hand), share);
  const span = inTorso(torso, wrist.clone().sub(shoulder));
  const elbowSeen = seen(pose, E);
  let length = ARM_PER_SHOULDER_WIDTH * torso.width;
  if (elbowSeen && poseWristSeen) {
    const elbow = toAvatar(pose.world[E]);
    length = Math.max(length * 0.8, Math.min(length * 1.25, elbow.distanceTo(shoulder) + elbow.distanceTo(toAvatar(pose.world[W]))));
  }
  if (span.lengthSq() < 1e-10) return null;
  const pole = elbowSeen ? inTorso(torso, toAvatar(pose.world[E]).sub(shoulder)).normalize() : null;
  const handFrame = hand && hand.hasWorld ? handFrameFromLandmarks(hand.world) : handFrameFromPose(pose, side);
  const crown = crownOf(pose, torso);
  return {
    direction: span.clone().normalize(),
    reach: Math.min(1, span.length() / length),
    crown: crown === null ? null : (crown - shoulder.y) / length,
    pole,
    hand: handFrame ? { along: inTorso(torso, handFrame.along), thumbSide: inTorso(torso, handFrame.thumbSide) } : null,
    tilt: torso.tilt,
    handShare: share,
    fromHand: !!hand,
    handScore: hand ? hand.score : 0,
  };
}

// The height of the performer's crown in the body frame (the pose's world), from the eyes and ears it
// sees; null when it sees none of them. What it carries over is whether a hand is above her head.
function crownOf(pose, torso) {
  const heights = [2, 5, 7, 8].filter((i) => seen(pose, i)).map((i) => toAvatar(pose.world[i]).y);
  if (heights.length === 0) return null;
  return heights.reduce((a, b) => a + b, 0) / heights.length + CROWN_ABOVE_EYES * torso.width;
}

// ---- fingers --------------------------------------------------------------------------------------
const CHAINS = { Index: [5, 6, 7, 8], Middle: [9, 10, 11, 12], Ring: [13, 14, 15, 16], Little: [17, 18, 19, 20] };
const THUMB = [1, 2, 3, 4];
const deg = (d) => (d * Math.PI) / 180;
const CURL_RANGE = [[deg(-25), deg(95)], [deg(0), deg(110)], [deg(0), deg(90)]];
const SPREAD_MAX = deg(25);
const FAN = { Index: deg(5), Middle: 0, Ring: deg(-5), Little: deg(-10) };
const clamp = (v, [lo, hi]) => Math.max(lo, Math.min(hi, v));

// The hand's own frame from its landmarks: `along` the palm, `thumbSide` across it, `palmward` out of
// the palm's inside. Mirror images of one hand are the other hand, so the palm's side of the cross
// product depends on which hand it is.
function palmFrame(world, isLeft) {
  const f = handFrameFromLandmarks(world);
  if (!f) return null;
  const palmward = isLeft ? f.along.clone().cross(f.thumbSide) : f.thumbSide.clone().cross(f.along);
  return { ...f, palmward };
}

// Per finger, the curl of its three joints (radians, towards the palm) and the spread of its first
// (towards the thumb); for the thumb, the directions of its three bones in the hand's rest frame
// (x along the hand, y palmward's opposite, z to the thumb's side as the avatar's hand rests).
export function fingerPose(world, side) {
  if (!world || world.length < 21 || !world.every(finite)) return null;
  const p = world.map(toAvatar);
  const frame = palmFrame(world, side === 'left');
  if (!frame) return null;
  const { along, thumbSide, palmward } = frame;
  const out = { fingers: {}, thumb: null };
  for (const [finger, chain] of Object.entries(CHAINS)) {
    const segments = [p[chain[0]].clone().sub(p[0]), ...[0, 1, 2].map((i) => p[chain[i + 1]].clone().sub(p[chain[i]]))];
    // One axis for the finger's three joints, across its knuckle: the joints are hinges about it.
    const axis = segments[0].clone().cross(palmward).normalize();
    const flat = segments.map((v) => v.clone().addScaledVector(axis, -v.dot(axis)));
    const curls = [0, 1, 2].map((i) => clamp(Math.atan2(flat[i].clone().cross(flat[i + 1]).dot(axis), flat[i].dot(flat[i + 1])), CURL_RANGE[i]));
    // Spread at the knuckle, against the finger's own metacarpal, plus the fan of a hand at ease.
    const across = palmward.clone().cross(segments[0]).normalize();  // towards the thumb
    const first = segments[1];
    const spread = (Math.atan2(first.dot(across), first.dot(segments[0].clone().normalize())) + FAN[finger]) * Math.max(0, Math.cos(curls[0]));
    out.fingers[finger] = { curls, spread: Math.max(-SPREAD_MAX, Math.min(SPREAD_MAX, spread)) };
  }
  const rest = (v) => new Vector3(v.dot(along), -v.dot(palmward), v.dot(thumbSide)).normalize();
  out.thumb = [0, 1, 2].map((i) => rest(p[THUMB[i + 1]].clone().sub(p[THUMB[i]])));
  return out;
}

// Shoulder tilt (radians about the front axis) from the line between the two shoulders.
export function shoulderRoll(pose) {
  const torso = torsoOf(pose);
  return torso ? Math.max(-0.4, Math.min(0.4, torso.tilt)) : 0;
}

// The face frame's head quaternion is the tracker's rotation turned into scene axes from the left
// only (y and z flipped), so a face looking straight at the camera arrives as a half turn about x;
// the same flip on the right makes that the rest pose.
const AXIS_FLIP = new Quaternion(1, 0, 0, 0);
export function headRotation({ x, y, z, w }) {
  return new Quaternion(x, y, z, w).normalize().multiply(AXIS_FLIP);
}

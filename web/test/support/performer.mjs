// A performer in front of a webcam, as the hands frames describe one: a body whose arms are placed by
// the test, seen through a pinhole camera, with MediaPipe's hand landmarks (from the golden files) put
// on its wrists; and the sample avatar, loaded by three-vrm, to see where the solver puts its hands.
import { readFileSync } from 'node:fs';
import { Matrix4, Quaternion, Vector3 } from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { VRMLoaderPlugin } from '@pixiv/three-vrm';
import { buildSampleVRM } from '../../tools/make-sample-vrm.mjs';

export const IMAGE = { width: 640, height: 480 };
// A webcam's framing (head, shoulders and chest) and a wider one that shows the hips.
export const CAMERAS = { webcam: { distance: 1.0, focal: 520, centreY: -0.6 }, wide: { distance: 2.2, focal: 520, centreY: -0.45 } };
const UPPER = 0.27;
const FORE = 0.25;
// Body-frame directions (x the performer's left, y up, z towards the camera) into tracker axes.
export const tracker = ([x, y, z]) => [x, -y, -z];

export const golden = (name) => JSON.parse(readFileSync(new URL(`../../../tests/data/footage/golden/${name}`, import.meta.url)));

function project([x, y, z], camera) {
  const depth = camera.distance + z;
  return [0.5 + (camera.focal * x) / depth / IMAGE.width, 0.5 + (camera.focal * (y - camera.centreY)) / depth / IMAGE.height, z / 2];
}

const unit = (v) => { const n = Math.hypot(...v); return v.map((c) => c / n); };
const add = (a, b, s = 1) => a.map((c, i) => c + s * b[i]);

// The golden hands: MediaPipe's world points of a right hand (as the performer's own right hand), in
// the named gesture.
const hands = golden('ref_hands_stills.json');
const video = golden('ref_hands_video.json');
export const GOLDEN_HANDS = {
  thumbsUp: hands.frames.find((f) => f.frame === 'hand_test_image.jpg').result.hands[0].world,
  open: video.frames[201].result.hands[0].world,
};

// A hand's points turned so that its palm runs along `along` and its thumb side faces `thumbSide`
// (body frame), mirrored into a left hand for the left side.
function placedHand(points, side, along, thumbSide) {
  let p = points.map(([x, y, z]) => new Vector3(x, -y, -z));
  if (side === 'left') p = p.map((v) => new Vector3(-v.x, v.y, v.z));
  const frame = (a, s) => {
    const x = a.clone().normalize();
    const y = s.clone().addScaledVector(x, -s.dot(x)).normalize();
    return new Matrix4().makeBasis(x, y, x.clone().cross(y));
  };
  const own = frame(p[9].clone().sub(p[0]), p[5].clone().sub(p[17]));
  const wanted = frame(new Vector3(...along), new Vector3(...thumbSide));
  const turn = wanted.multiply(own.transpose());
  const wrist = p[0].clone();
  return p.map((v) => v.clone().sub(wrist).applyMatrix4(turn));
}

// Bends the golden open hand's fingers into a gesture: each listed finger curled at its three joints
// about its own knuckle axis, towards the palm.
export function bentHand(points, curled, angle = 1.4) {
  const chains = { Index: [5, 6, 7, 8], Middle: [9, 10, 11, 12], Ring: [13, 14, 15, 16], Little: [17, 18, 19, 20], Thumb: [2, 3, 4] };
  const p = points.map((q) => new Vector3(...q));
  const palmNormal = p[5].clone().sub(p[0]).cross(p[17].clone().sub(p[0])).normalize();
  for (const finger of curled) {
    const chain = chains[finger];
    const axis = p[chain[1]].clone().sub(p[chain[0]]).cross(palmNormal).normalize();
    for (let j = 0; j < chain.length - 1; ++j) {
      const pivot = p[chain[j]].clone();
      const turn = new Quaternion().setFromAxisAngle(axis, finger === 'Thumb' ? angle * 0.7 : angle * (j === 0 ? 0.9 : 0.8));
      for (let k = j + 1; k < chain.length; ++k) p[chain[k]].sub(pivot).applyQuaternion(turn).add(pivot);
    }
  }
  return p.map((v) => v.toArray());
}

// One arm: the upper arm and the forearm in body-frame directions whose x points outwards (away from
// the body on either side), the hand's orientation likewise.
export function arm({ upper, fore, hand = null, visibility = 0.95, handVisible = true, gesture = 'open' }) {
  return { upper: unit(upper), fore: unit(fore), hand, visibility, handVisible, gesture };
}

const SHOULDER = { left: [0.18, 0.46, 0], right: [-0.18, 0.46, 0] };

export const NOISE = { hand: 0.0013, pose: 0.002, poseWorld: 0.003, poseDepth: 0.01, handWorld: 0.0015 };

// The hands frame of a performer whose arms are given per side (body frame), unmirrored.
export function performerFrame({ left = null, right = null, noise = null, handPoints = {}, camera = 'webcam' } = {}) {
  const view = CAMERAS[camera];
  const world = Array.from({ length: 33 }, () => [0, 0, 0]);
  const visibility = Array(33).fill(0.2);
  const put = (i, bodyPoint, vis) => { world[i] = tracker(bodyPoint); visibility[i] = vis; };
  put(0, [0, 0.62, 0.1], 0.99);
  // Eyes and ears, where an adult's are.
  for (const [i, point] of [[2, [0.03, 0.66, 0.08]], [5, [-0.03, 0.66, 0.08]], [7, [0.075, 0.64, 0]], [8, [-0.075, 0.64, 0]]]) put(i, point, 0.98);
  put(11, SHOULDER.left, 0.99);
  put(12, SHOULDER.right, 0.99);
  put(23, [0.1, 0, 0], 0.3);
  put(24, [-0.1, 0, 0], 0.3);
  const frameHands = [];
  for (const [side, a] of [['left', left], ['right', right]]) {
    const s = side === 'left' ? 0 : 1;
    const shoulder = SHOULDER[side];
    const restUpper = [side === 'left' ? 0.15 : -0.15, -1, 0.05];
    const o = side === 'left' ? 1 : -1;
    const sided = ([x, y, z]) => [o * x, y, z];
    const upper = a ? sided(a.upper) : unit(restUpper);
    const fore = a ? sided(a.fore) : unit(restUpper);
    const elbow = add(shoulder, upper, UPPER);
    const wrist = add(elbow, fore, FORE);
    const vis = a ? a.visibility : 0.95;
    put(13 + s, elbow, typeof vis === 'object' ? vis.elbow : vis);
    put(15 + s, wrist, typeof vis === 'object' ? vis.wrist : vis);
    const handFrame = a && a.hand ? { along: sided(a.hand.along), thumbSide: sided(a.hand.thumbSide) } : { along: fore, thumbSide: [0, 0, 1] };
    const points = placedHand(handPoints[side] || GOLDEN_HANDS[a ? a.gesture : 'open'], side, handFrame.along, handFrame.thumbSide);
    for (const [k, landmark] of [[17, 17], [19, 5], [21, 2]]) put(k + s, points[landmark].clone().add(new Vector3(...wrist)).toArray(), typeof vis === 'object' ? vis.wrist : vis);
    if (a && a.handVisible) {
      const normalized = points.map((v) => project(tracker(v.clone().add(new Vector3(...wrist)).toArray()), view));
      frameHands.push({ score: 0.97, isRight: side === 'right', hasWorld: true, landmarks: normalized.map(([x, y, z]) => [x * 224, y * 224, z * 224]), normalized, world: points.map((v) => tracker(v.toArray())) });
    }
  }
  let normalized = world.map((p) => project(p, view));
  // Frame-to-frame noise: the hand's image points at what MediaPipe's hand landmarker shows on the
  // golden clip's steady wrist (0.8 px of 640, about 0.0013), the pose's at half again as much, the
  // pose's depth (its least sure coordinate) at a centimetre.
  const n = noise ? (s) => noise() * s : () => 0;
  normalized = normalized.map((p) => [p[0] + n(NOISE.pose), p[1] + n(NOISE.pose), p[2]]);
  const noisyWorld = world.map(([x, y, z]) => [x + n(NOISE.poseWorld), y + n(NOISE.poseWorld), z + n(NOISE.poseDepth)]);
  const noisyHands = frameHands.map((h) => ({ ...h, normalized: h.normalized.map(([x, y, z]) => [x + n(NOISE.hand), y + n(NOISE.hand), z]),
    world: h.world.map(([x, y, z]) => [x + n(NOISE.handWorld), y + n(NOISE.handWorld), z + n(NOISE.handWorld)]) }));
  return { leftMaybeLost: false, rightMaybeLost: false, imageWidth: IMAGE.width, imageHeight: IMAGE.height, hands: noisyHands,
    pose: { normalized, visibility, world: noisyWorld } };
}

// The host's mirroring of a hands frame: x turned about the picture's centre, the pose's sides swapped,
// and each hand the other hand.
const PAIRS = [[1, 4], [2, 5], [3, 6], [7, 8], [9, 10], [11, 12], [13, 14], [15, 16], [17, 18], [19, 20], [21, 22], [23, 24], [25, 26], [27, 28], [29, 30], [31, 32]];
export function mirrored(frame) {
  const flipN = ([x, y, z]) => [1 - x, y, z];
  const flipW = ([x, y, z]) => [-x, y, z];
  const pose = { normalized: frame.pose.normalized.map(flipN), world: frame.pose.world.map(flipW), visibility: frame.pose.visibility.slice() };
  for (const [a, b] of PAIRS) for (const list of [pose.normalized, pose.world, pose.visibility]) [list[a], list[b]] = [list[b], list[a]];
  const hands = frame.hands.map((h) => ({ ...h, isRight: !h.isRight, normalized: h.normalized.map(flipN), world: h.world.map(flipW) }));
  return { ...frame, leftMaybeLost: frame.rightMaybeLost, rightMaybeLost: frame.leftMaybeLost, hands, pose };
}

// A seeded normal distribution, so that noisy runs repeat.
export function gaussian(seed = 1) {
  let s = seed >>> 0;
  const uniform = () => { s = (s * 1664525 + 1013904223) >>> 0; return (s + 0.5) / 4294967296; };
  return () => Math.sqrt(-2 * Math.log(uniform())) * Math.cos(2 * Math.PI * uniform());
}

export async function sampleAvatar() {
  const loader = new GLTFLoader();
  loader.register((parser) => new VRMLoaderPlugin(parser));
  const bytes = buildSampleVRM();
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  const gltf = await new Promise((resolve, reject) => loader.parse(buffer, '', resolve, reject));
  return gltf.userData.vrm;
}

// Puts the rotations on the avatar's normalised bones and reads back where its joints are (the
// avatar's own forward kinematics through three.js).
export function posedJoints(vrm, rotations) {
  vrm.humanoid.resetNormalizedPose();
  for (const [name, q] of Object.entries(rotations)) {
    const node = vrm.humanoid.getNormalizedBoneNode(name);
    if (node) node.quaternion.copy(q);
  }
  vrm.humanoid.update();
  vrm.scene.updateMatrixWorld(true);
  const at = (name) => vrm.humanoid.getRawBoneNode(name).getWorldPosition(new Vector3());
  return { at, head: at('head') };
}

// Where a point of the avatar lands in the page's 1920 × 1080 output: its camera as the page frames
// the sample (30 degrees high, 1.5 m in front of the head's height).
export function onScreen(point, headY) {
  const eye = new Vector3(0, headY - 0.06, 1.5);
  const target = new Vector3(0, headY - 0.1, 0);
  const forward = target.clone().sub(eye).normalize();
  const right = forward.clone().cross(new Vector3(0, 1, 0)).normalize();
  const up = right.clone().cross(forward);
  const rel = point.clone().sub(eye);
  const f = 540 / Math.tan((15 * Math.PI) / 180);
  const depth = rel.dot(forward);
  return [960 + (f * rel.dot(right)) / depth, 540 - (f * rel.dot(up)) / depth];
}

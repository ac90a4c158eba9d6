// The avatar's own arms: where its joints rest, and the bone rotations that put its hand where a goal
// asks, within what a human shoulder, elbow and wrist can do and outside its own torso and head.
//
// Everything here is in the avatar's body frame: x to its left, y up, z to its front (towards the
// camera). A VRM's normalised humanoid rests in a T-pose with identity rotations, each bone's local
// frame then being the humanoid root's; `basis` turns body-frame rotations into that frame, so models
// that face another way in their own files are posed alike.
import { Matrix4, Quaternion, Vector3 } from 'three';

export const SIDES = ['left', 'right'];
const ARM = ['Shoulder', 'UpperArm', 'LowerArm', 'Hand'];
export const FINGERS = {
  Thumb: ['ThumbMetacarpal', 'ThumbProximal', 'ThumbDistal'],
  Index: ['IndexProximal', 'IndexIntermediate', 'IndexDistal'],
  Middle: ['MiddleProximal', 'MiddleIntermediate', 'MiddleDistal'],
  Ring: ['RingProximal', 'RingIntermediate', 'RingDistal'],
  Little: ['LittleProximal', 'LittleIntermediate', 'LittleDistal'],
};

const X = new Vector3(1, 0, 0);
const Y = new Vector3(0, 1, 0);
const Z = new Vector3(0, 0, 1);
const deg = (d) => (d * Math.PI) / 180;

// Limits of the arm, as a human has them.
export const LIMITS = {
  elbowMaxBend: deg(150),        // the forearm folds back to 30 degrees from the upper arm
  behindBody: -0.35,             // how far behind the shoulder the hand may reach (z of its direction)
  shoulderLiftMax: deg(22),      // the shoulder rises this much with an arm straight up
  shoulderTiltMax: deg(12),      // and tilts at most this much with the performer's shoulder line
  wristTwistMax: deg(100),       // forearm turning, carried by the hand bone
  wristBendMax: deg(75),
};

export const outward = (side) => (side === 'left' ? 1 : -1);

// ---- the rig -------------------------------------------------------------------------------------
// Rest positions in the humanoid root's frame, keyed by VRM bone name; returns the rig the solver
// uses, in the body frame.
export function rigFromPositions(positions) {
  const p = (name) => (positions[name] ? new Vector3(...positions[name]) : null);
  const leftArm = p('leftUpperArm');
  const rightArm = p('rightUpperArm');
  const hips = p('hips') || new Vector3();
  const head = p('head') || p('neck') || hips.clone().add(Y);
  let left = leftArm && rightArm ? leftArm.clone().sub(rightArm) : X.clone();
  if (left.lengthSq() < 1e-8) left = X.clone();
  left.normalize();
  const up = head.clone().sub(hips);
  up.addScaledVector(left, -up.dot(left));
  if (up.lengthSq() < 1e-8) up.copy(Y);
  up.normalize();
  const front = left.clone().cross(up).normalize();
  const basis = new Matrix4().makeBasis(left, up, front);  // body frame → root frame
  const toBody = basis.clone().transpose();
  const body = (name) => { const v = p(name); return v ? v.applyMatrix4(toBody) : null; };

  const rig = { basis, toBody, arms: {}, head: body('head'), neck: body('neck'), chest: body('chest') || body('spine'), hips: body('hips') };
  for (const side of SIDES) {
    const joint = (bone) => body(`${side}${bone}`);
    const arm = { shoulder: joint('Shoulder'), upper: joint('UpperArm'), lower: joint('LowerArm'), hand: joint('Hand'), fingers: {} };
    if (!arm.upper || !arm.lower || !arm.hand) continue;
    if (!arm.shoulder) arm.shoulder = arm.upper.clone();
    arm.upperLength = arm.lower.distanceTo(arm.upper);
    arm.lowerLength = arm.hand.distanceTo(arm.lower);
    arm.upperRest = arm.lower.clone().sub(arm.upper).normalize();
    arm.lowerRest = arm.hand.clone().sub(arm.lower).normalize();
    for (const [finger, bones] of Object.entries(FINGERS)) {
      const joints = bones.map((b) => joint(b));
      if (joints.some((j) => !j)) continue;
      const rests = joints.map((j, i) => (i + 1 < joints.length ? joints[i + 1].clone().sub(j) : j.clone().sub(joints[i - 1])).normalize());
      arm.fingers[finger] = { bones: bones.map((b) => `${side}${b}`), rests };
    }
    const middle = arm.fingers.Middle;
    arm.handRest = middle ? joint('MiddleProximal').sub(arm.hand).normalize() : arm.lowerRest.clone();
    arm.handLength = middle ? joint('MiddleProximal').distanceTo(arm.hand) * 1.9 : arm.lowerLength * 0.4;
    rig.arms[side] = arm;
  }
  rig.dimensions = torsoDimensions(rig);
  return rig;
}

// The rig of a loaded VRM, read off its normalised bones at rest.
export function rigFromVRM(vrm) {
  const humanoid = vrm.humanoid;
  const root = humanoid.normalizedHumanBonesRoot || vrm.scene;
  humanoid.resetNormalizedPose();
  root.updateMatrixWorld(true);
  const inverse = root.matrixWorld.clone().invert();
  const positions = {};
  const names = ['hips', 'spine', 'chest', 'neck', 'head'];
  for (const side of SIDES) {
    for (const bone of ARM) names.push(`${side}${bone}`);
    for (const bones of Object.values(FINGERS)) for (const b of bones) names.push(`${side}${b}`);
  }
  for (const name of names) {
    const node = humanoid.getNormalizedBoneNode(name);
    if (node) positions[name] = node.getWorldPosition(new Vector3()).applyMatrix4(inverse).toArray();
  }
  return rigFromPositions(positions);
}

// The torso and head the hands keep out of, sized from the skeleton alone (a VRM says nothing of its
// meshes' extent): half as deep as the shoulders are apart, the head a ball above the neck.
function torsoDimensions(rig) {
  const l = rig.arms.left;
  const r = rig.arms.right;
  const halfWidth = l && r ? Math.abs(l.upper.x - r.upper.x) * 0.5 : 0.12;
  const top = l ? l.upper.y : (rig.neck ? rig.neck.y : 1.3);
  const bottom = rig.hips ? rig.hips.y - halfWidth * 0.6 : top - 0.6;
  const centreZ = rig.chest ? rig.chest.z : 0;
  const neck = rig.neck || new Vector3(0, top, centreZ);
  const head = rig.head || neck;
  const headRadius = Math.max(0.08, halfWidth * 0.85);
  return {
    halfWidth: halfWidth * 1.05, halfDepth: halfWidth * 0.62, top, bottom, centreZ,
    headCentre: new Vector3(head.x, head.y + headRadius * 0.85, head.z + headRadius * 0.1), headRadius,
    neck,
  };
}

// ---- rotations ----------------------------------------------------------------------------------
// The rotation taking the orthonormal pair (a0, b0) to (a1, b1); both b's are made perpendicular to
// their a's first.
export function rotationBetweenFrames(a0, b0, a1, b1) {
  const frame = (a, b) => {
    const x = a.clone().normalize();
    const y = b.clone().addScaledVector(x, -b.dot(x));
    if (y.lengthSq() < 1e-10) {
      const helper = Math.abs(x.y) < 0.9 ? Y : Z;
      y.copy(helper).addScaledVector(x, -helper.dot(x));
    }
    y.normalize();
    return new Matrix4().makeBasis(x, y, x.clone().cross(y));
  };
  const m = frame(a1, b1).multiply(frame(a0, b0).transpose());
  return new Quaternion().setFromRotationMatrix(m);
}

// Body-frame local rotations into the humanoid root's frame.
export function toRootFrame(rig, q) {
  const b = new Quaternion().setFromRotationMatrix(rig.basis);
  return b.clone().multiply(q).multiply(b.invert());
}

// A rotation split into its twist about `axis` and the swing that remains, each clamped.
function clampSwingTwist(q, axis, maxSwing, maxTwist) {
  const r = new Vector3(q.x, q.y, q.z);
  const p = axis.clone().multiplyScalar(r.dot(axis));
  const twist = new Quaternion(p.x, p.y, p.z, q.w);
  if (twist.lengthSq() < 1e-12) twist.identity(); else twist.normalize();
  const swing = q.clone().multiply(twist.clone().invert());
  const clampAngle = (t, max) => {
    if (t.w < 0) t.set(-t.x, -t.y, -t.z, -t.w);
    const angle = 2 * Math.acos(Math.min(1, t.w));
    if (angle <= max) return t;
    return new Quaternion().slerpQuaternions(new Quaternion(), t, max / angle);
  };
  return clampAngle(swing, maxSwing).multiply(clampAngle(twist, maxTwist));
}

// ---- the arm solve --------------------------------------------------------------------------------
// The elbow's natural direction when the goal gives none: down, a little out and back, as an arm hangs
// and lifts; behind the arm when it points straight down.
function defaultPole(side, u) {
  const pole = new Vector3(0.35 * outward(side), -1, -0.35).normalize();
  const perpendicular = pole.clone().addScaledVector(u, -pole.dot(u));
  if (perpendicular.lengthSq() > 0.09) return perpendicular.normalize();
  const back = new Vector3(0.3 * outward(side), 0, -1);
  return back.addScaledVector(u, -back.dot(u)).normalize();
}

// The face the arms keep out of: the head's ball drawn out forwards by this many of its radii, so that
// a hand held before the face does not cover it from the camera.
const FACE_DEPTH = 2.5;

function faceAxis(rig) {
  const d = rig.dimensions;
  return [d.headCentre, d.headCentre.clone().add(new Vector3(0, 0, FACE_DEPTH * d.headRadius))];
}

function nearestOnSegment(p, a, b) {
  const ab = b.clone().sub(a);
  const t = Math.max(0, Math.min(1, p.clone().sub(a).dot(ab) / Math.max(1e-12, ab.lengthSq())));
  return a.clone().addScaledVector(ab, t);
}

// The closest points of two segments (p0–p1, q0–q1).
function closestBetweenSegments(p0, p1, q0, q1) {
  const d1 = p1.clone().sub(p0);
  const d2 = q1.clone().sub(q0);
  const r = p0.clone().sub(q0);
  const a = d1.lengthSq();
  const e = d2.lengthSq();
  const f = d2.dot(r);
  let s = 0;
  let t = 0;
  if (a < 1e-12 && e < 1e-12) return [p0.clone(), q0.clone()];
  if (a < 1e-12) {
    t = Math.max(0, Math.min(1, f / e));
  } else {
    const c = d1.dot(r);
    if (e < 1e-12) {
      s = Math.max(0, Math.min(1, -c / a));
    } else {
      const b = d1.dot(d2);
      const denominator = a * e - b * b;
      s = denominator > 1e-12 ? Math.max(0, Math.min(1, (b * f - c * e) / denominator)) : 0;
      t = (b * s + f) / e;
      if (t < 0) { t = 0; s = Math.max(0, Math.min(1, -c / a)); } else if (t > 1) { t = 1; s = Math.max(0, Math.min(1, (b - c) / a)); }
    }
  }
  return [p0.clone().addScaledVector(d1, s), q0.clone().addScaledVector(d2, t)];
}

// How far the segment a–b stays out of the face (negative: how deep it goes in), and the way out.
function faceClearance(rig, a, b) {
  const [c0, c1] = faceAxis(rig);
  const [onLimb, onAxis] = closestBetweenSegments(a, b, c0, c1);
  const away = onLimb.clone().sub(onAxis);
  return { clearance: away.length() - rig.dimensions.headRadius, away };
}

// Pushes a point out of the torso box and the face, by the margin. Out of the box it moves along a
// direction that turns smoothly between the box's front, this side and (just below the shoulders) its
// top, weighted by how near each face is, so a hand sliding across the body is carried round it
// without a jump, and never through the back; out of the face it moves straight away from the face's
// axis: beside the head, above or below it, or behind its middle.
export function keepOutOfBody(rig, side, point, margin, faceMargin = margin) {
  const d = rig.dimensions;
  const out = point.clone();
  const o = outward(side);
  const inBox = Math.abs(out.x) < d.halfWidth + margin && out.y < d.top + margin && out.y > d.bottom
    && Math.abs(out.z - d.centreZ) < d.halfDepth + margin;
  if (inBox) {
    const toFront = d.centreZ + d.halfDepth + margin - out.z;
    const toSide = d.halfWidth + margin - o * out.x;
    const toTop = d.top + margin - out.y;
    const near = (distance) => 1 / (distance + 0.01);
    const topShare = 1 - Math.max(0, Math.min(1, (toTop - margin) / margin));
    const way = new Vector3(o * near(toSide), near(toTop) * topShare, near(toFront));
    const steps = [toSide / Math.abs(way.x), toFront / way.z];
    if (way.y > 1e-9) steps.push(toTop / way.y);
    out.addScaledVector(way, Math.min(...steps) + 1e-6);
  }
  return keepOutOfFace(rig, side, out, faceMargin);
}

// Pushes a point out of the face by the margin: away from the face's axis, out to this side, or up or
// down where the point lies across the middle.
function keepOutOfFace(rig, side, point, margin) {
  const [c0, c1] = faceAxis(rig);
  const out = point.clone();
  const onAxis = nearestOnSegment(out, c0, c1);
  const reach = rig.dimensions.headRadius + margin;
  if (out.distanceTo(onAxis) < reach) {
    const offset = out.clone().sub(onAxis);
    const way = ownSide(offset, side, reach);
    // The step along `way` that leaves the ball of this radius round the axis point.
    const b = offset.dot(way);
    out.addScaledVector(way, -b + Math.sqrt(Math.max(0, b * b - offset.lengthSq() + reach * reach)));
  }
  return out;
}

// A way out of the face for this side's arm: never towards the other side (that takes the arm across
// the face); below or above the face where the point lies low or high, and out to this side between,
// so the way turns smoothly round this side as a hand held across the face rises or falls.
function ownSide(away, side, reach) {
  const o = outward(side);
  const level = Math.max(0, 1 - Math.abs(away.y) / reach);
  const way = new Vector3(o * (Math.max(0, o * away.x) + 0.5 * reach * level), away.y, away.z);
  if (way.lengthSq() < 1e-10) way.set(o, 0, 0);
  return way.normalize();
}

function shoulderRotation(side, goal, options) {
  if (!options.shoulderUpDown) return new Quaternion();
  const lift = Math.max(0, (goal.shoulderDirection || goal.direction).y - 0.2) / 0.8 * LIMITS.shoulderLiftMax;
  const tilt = Math.max(-LIMITS.shoulderTiltMax, Math.min(LIMITS.shoulderTiltMax, (goal.tilt || 0) * 0.5 * outward(side)));
  return new Quaternion().setFromAxisAngle(Z, outward(side) * Math.max(-LIMITS.shoulderTiltMax, lift + tilt));
}

// The goal's wrist in the avatar's body frame: the performer's direction from shoulder to wrist, at
// the same share of the avatar's own reach; kept where a human arm can reach and out of the body.
export function wristTarget(rig, side, goal, shoulderJoint) {
  const arm = rig.arms[side];
  const length = arm.upperLength + arm.lowerLength;
  const direction = notBehind(goal.direction.clone().normalize(), side);
  const reach = Math.max(minReach(arm), Math.min(1, goal.reach));
  const point = shoulderJoint.clone().addScaledVector(direction, reach * length);
  return reachable(rig, side, overHead(rig, goal, point, shoulderJoint, length), shoulderJoint);
}

// A hand above the performer's head is above the avatar's, whatever their proportions: a model's
// head is often larger for its arms than a person's, and the same share of its reach left a raised
// fist beside its head. Her wrist's height above her crown (in her arm lengths, `goal.crown` being
// her crown's above her shoulder) is kept above the avatar's, reaching straighter and less out to
// the side where it must; from a sixth of an arm below her crown up to it the lift comes in by
// degrees, so that a hand rising past her head rises smoothly. The model's crown is its head ball's
// top with room for hair (a skeleton says nothing of either).
const CROWN_BAND = 0.15;
const HAIR = 0.25;  // head radii
function overHead(rig, goal, point, S, length) {
  if (!Number.isFinite(goal.crown)) return point;
  const above = goal.direction.clone().normalize().y * goal.reach - goal.crown;
  const t = Math.max(0, Math.min(1, (above + CROWN_BAND) / CROWN_BAND));
  const share = t * t * (3 - 2 * t);
  const d = rig.dimensions;
  const longest = length * 0.98;
  const wanted = Math.min(S.y + longest, d.headCentre.y + d.headRadius * (1 + HAIR) + Math.max(0, above) * length);
  const y = point.y + share * Math.max(0, wanted - point.y);
  if (!(y > point.y + 1e-9)) return point;
  const flat = new Vector3(point.x - S.x, 0, point.z - S.z);
  const room = Math.sqrt(Math.max(0, longest * longest - (y - S.y) ** 2));
  if (flat.length() > room) flat.setLength(room);
  return new Vector3(S.x + flat.x, y, S.z + flat.z);
}

// The shortest reach of an arm, its elbow folded as far as it goes, as a share of its length.
function minReach(arm) {
  const a = arm.upperLength;
  const b = arm.lowerLength;
  return (Math.sqrt(a * a + b * b - 2 * a * b * Math.cos(Math.PI - LIMITS.elbowMaxBend)) / (a + b)) * 1.001;
}

// A wrist target out of the body, no further behind than a shoulder turns, and within the arm's reach
// (each of these can undo another a little, so they are applied until they agree).
function reachable(rig, side, point, shoulderJoint) {
  const arm = rig.arms[side];
  const length = arm.upperLength + arm.lowerLength;
  // The hand itself is kept out of the face by the solve: the wrist needs only its own thickness.
  const margins = [arm.handLength * 0.5 + 0.015, LIMB_RADIUS + 0.01];
  let target = point.clone();
  for (let pass = 0; pass < 3; ++pass) {
    const kept = keepOutOfBody(rig, side, target, ...margins);
    const moved = kept.distanceTo(target) > 1e-6;
    const span = kept.sub(shoulderJoint);
    const reach = Math.max(minReach(arm) * length, Math.min(length, span.length()));
    target = shoulderJoint.clone().addScaledVector(notBehind(span.normalize(), side), reach);
    if (!moved && pass > 0) break;
  }
  return target;
}

// A direction from the shoulder no further behind the body than a shoulder turns.
function notBehind(direction, side) {
  if (direction.z >= LIMITS.behindBody) return direction;
  const rest = Math.sqrt(Math.max(0, 1 - LIMITS.behindBody ** 2));
  const flat = Math.hypot(direction.x, direction.y);
  return direction.set(flat > 1e-6 ? (direction.x / flat) * rest : rest * outward(side), flat > 1e-6 ? (direction.y / flat) * rest : 0, LIMITS.behindBody);
}

// The shoulder's rotation for a goal and where it puts the upper arm's joint (body frame).
function shoulderJoint(rig, side, goal, options) {
  const arm = rig.arms[side];
  const shoulderLocal = shoulderRotation(side, goal, { shoulderUpDown: options.shoulderUpDown !== false });
  return { shoulderLocal, S: arm.upper.clone().sub(arm.shoulder).applyQuaternion(shoulderLocal).add(arm.shoulder) };
}

// Local rotations of the shoulder, upper arm, lower arm and hand of one side, in the root frame.
// goal: { direction (unit, performer's shoulder to wrist), reach (0–1 of the arm's length),
// pole (the way the elbow points, or null), hand ({ along, thumbSide } in the body frame, or null),
// shoulderDirection (what lifts the shoulder, when not the direction: an arm on its way in),
// tilt (the performer's shoulder line, radians) }.
export function solveArm(rig, side, goal, options = {}) {
  const arm = rig.arms[side];
  if (!arm) return null;
  const { shoulderLocal, S } = shoulderJoint(rig, side, goal, options);
  let T = wristTarget(rig, side, goal, S);
  // The hand keeps out of the face as the wrist does: where the hand held as the goal asks would reach
  // into it, the wrist moves as far as its fingertips must (with room for the turn the wrist's limits
  // may give it).
  if (goal.hand && (goal.hand.weight ?? 1) > 0) {
    const tip = T.clone().addScaledVector(goal.hand.along.clone().normalize(), arm.handLength);
    T = reachable(rig, side, T.clone().add(keepOutOfFace(rig, side, tip, LIMB_RADIUS * 2).sub(tip)), S);
  }
  let chain = armChain(rig, side, goal, S, T, elbowPole(side, goal, S, T));
  // A forearm that would cross the face turns the elbow about the shoulder–wrist line, the least turn
  // that clears; where no turn does, the wrist moves away from the face by what is missing.
  for (let round = 0; round < 4 && chain.forearm.clearance < 0; ++round) {
    chain = swivelledClear(rig, side, goal, S, T, chain);
    if (chain.forearm.clearance >= 0) break;
    T = reachable(rig, side, T.clone().addScaledVector(ownSide(chain.forearm.away, side, rig.dimensions.headRadius), -1.5 * chain.forearm.clearance + 0.005), S);
    chain = armChain(rig, side, goal, S, T, limitedPole(side, chain.pole, T.clone().sub(S).normalize()));
  }
  const upperLocal = shoulderLocal.clone().invert().multiply(chain.upperWorld);
  const lowerLocal = chain.upperWorld.clone().invert().multiply(chain.lowerWorld);
  return {
    shoulder: toRootFrame(rig, shoulderLocal), upper: toRootFrame(rig, upperLocal),
    lower: toRootFrame(rig, lowerLocal), hand: toRootFrame(rig, chain.handLocal),
  };
}

// Turns of the elbow about the shoulder–wrist line tried when the forearm would cross the face, the
// least first, up to a quarter turn either way.
const SWIVEL_STEP = deg(15);
const SWIVELS = [1, 2, 3, 4, 5, 6].flatMap((k) => [k * SWIVEL_STEP, -k * SWIVEL_STEP]);
// The forearm's and the hand's own thickness, kept from the face besides.
const LIMB_RADIUS = 0.025;

// The chain with its elbow turned the least that keeps the forearm out of the face (found between the
// first step that clears and the one before it, so that the elbow turns smoothly as the hand nears
// the face), or turned as far as clears most where none does.
function swivelledClear(rig, side, goal, S, T, chain) {
  const u = T.clone().sub(S).normalize();
  const turned = (angle) => armChain(rig, side, goal, S, T, limitedPole(side, chain.pole.clone().applyAxisAngle(u, angle), u));
  let best = chain;
  for (const angle of SWIVELS) {
    const candidate = turned(angle);
    if (candidate.forearm.clearance >= 0) {
      let [short, long] = [angle - Math.sign(angle) * SWIVEL_STEP, angle];
      best = candidate;
      for (let k = 0; k < 5; ++k) {
        const middle = turned((short + long) / 2);
        if (middle.forearm.clearance >= 0) { long = (short + long) / 2; best = middle; } else short = (short + long) / 2;
      }
      return best;
    }
    if (candidate.forearm.clearance > best.forearm.clearance) best = candidate;
  }
  return best;
}

// The way the elbow points for a goal: the performer's, where it says something, else the natural one.
function elbowPole(side, goal, S, T) {
  const u = T.clone().sub(S).normalize();
  let v = goal.pole ? goal.pole.clone().addScaledVector(u, -goal.pole.dot(u)) : null;
  const fallback = defaultPole(side, u);
  // A performer's elbow close to the shoulder–wrist line says little about its direction.
  const sure = v ? Math.min(1, v.length() / 0.35) : 0;
  v = sure > 0 ? v.normalize().multiplyScalar(sure).addScaledVector(fallback, 1 - sure) : fallback;
  return limitedPole(side, v, u);
}

function limitedPole(side, pole, u) {
  const v = pole.clone();
  if (outward(side) * v.x < -0.3) v.x = -0.3 * outward(side);  // an elbow never points into the chest
  return v.addScaledVector(u, -v.dot(u)).normalize();
}

// The two-bone chain from the shoulder joint S to the wrist T with the elbow towards `pole`: the
// bones' rotations in the body frame, the hand's local one, and how far forearm and hand keep from
// the face.
function armChain(rig, side, goal, S, T, pole) {
  const arm = rig.arms[side];
  const a = arm.upperLength;
  const b = arm.lowerLength;
  const d = T.distanceTo(S);
  const u = T.clone().sub(S).normalize();
  const v = pole;
  const cosA = Math.max(-1, Math.min(1, (a * a + d * d - b * b) / (2 * a * d)));
  const sinA = Math.sqrt(1 - cosA * cosA);
  const E = S.clone().addScaledVector(u, a * cosA).addScaledVector(v, a * sinA);
  const upperDir = E.clone().sub(S).normalize();
  const lowerDir = T.clone().sub(E).normalize();
  const hinge = v.clone().cross(u).normalize();  // the elbow's axis: the forearm folds about it
  const restHinge = new Vector3(0, -outward(side), 0);
  const upperWorld = rotationBetweenFrames(arm.upperRest, restHinge, upperDir, hinge);
  const lowerWorld = rotationBetweenFrames(arm.lowerRest, restHinge, lowerDir, hinge);
  const handLocal = new Quaternion();
  if (goal.hand && (goal.hand.weight ?? 1) > 0) {
    const handWorld = rotationBetweenFrames(arm.handRest, Z, goal.hand.along, goal.hand.thumbSide);
    const limited = clampSwingTwist(lowerWorld.clone().invert().multiply(handWorld), arm.handRest, LIMITS.wristBendMax, LIMITS.wristTwistMax);
    handLocal.slerp(limited, goal.hand.weight ?? 1);
  }
  const tip = T.clone().addScaledVector(arm.handRest.clone().applyQuaternion(lowerWorld.clone().multiply(handLocal)), arm.handLength);
  const clear = (a, b2) => { const c = faceClearance(rig, a, b2); return { clearance: c.clearance - LIMB_RADIUS, away: c.away }; };
  const forearm = clear(E, T);
  const hand = clear(T, tip);
  const worst = forearm.clearance < hand.clearance ? forearm : hand;
  return { pole: v, upperWorld, lowerWorld, handLocal, tip, forearm, hand, clearance: worst.clearance, away: worst.away };
}

// The arms hanging at the sides: where an arm goes when tracking lets go of it.
export function restArm(rig, side) {
  const arm = rig && rig.arms[side];
  const down = new Vector3(0.34 * outward(side), -0.94, 0.02).normalize();
  const upper = arm ? new Quaternion().setFromUnitVectors(arm.upperRest, down) : new Quaternion().setFromAxisAngle(Z, -outward(side) * deg(70));
  return { shoulder: new Quaternion(), upper: rig ? toRootFrame(rig, upper) : upper, lower: new Quaternion(), hand: new Quaternion() };
}

// Where the arm's joints end up in the body frame for the given local rotations (root frame): the
// forward kinematics of the rig, for tests and for checks of a solve.
export function armJoints(rig, side, rotations) {
  const arm = rig.arms[side];
  const b = new Quaternion().setFromRotationMatrix(rig.basis);
  const inBody = (q) => b.clone().invert().multiply(q).multiply(b);
  const sh = inBody(rotations.shoulder);
  const up = sh.clone().multiply(inBody(rotations.upper));
  const lo = up.clone().multiply(inBody(rotations.lower));
  const ha = lo.clone().multiply(inBody(rotations.hand));
  const shoulder = arm.upper.clone().sub(arm.shoulder).applyQuaternion(sh).add(arm.shoulder);
  const elbow = arm.lower.clone().sub(arm.upper).applyQuaternion(up).add(shoulder);
  const wrist = arm.hand.clone().sub(arm.lower).applyQuaternion(lo).add(elbow);
  const fingertips = wrist.clone().addScaledVector(arm.handRest.clone().applyQuaternion(ha), arm.handLength);
  return { shoulder, elbow, wrist, fingertips, handRotation: ha };
}

// ---- fingers ----------------------------------------------------------------------------------
// Local rotations (root frame) of the finger bones of one side from `fingerPose` (poseSolver.mjs):
// the four fingers bend about their own joints and spread at the knuckle; the thumb's three bones turn
// towards the directions its landmarks take, each about its own axis.
const THUMB_SWING_MAX = deg(70);
const THUMB_BEND_MAX = deg(85);

function limitedTurn(from, to, max) {
  const q = new Quaternion().setFromUnitVectors(from.clone().normalize(), to.clone().normalize());
  const angle = 2 * Math.acos(Math.min(1, Math.abs(q.w)));
  return angle <= max ? q : new Quaternion().slerpQuaternions(new Quaternion(), q, max / angle);
}

export function solveFingers(rig, side, pose) {
  const arm = rig.arms[side];
  const out = {};
  if (!arm || !pose) return out;
  const o = outward(side);
  const curlAxis = new Vector3(0, 0, -o);
  const spreadAxis = new Vector3(0, -o, 0);
  for (const [finger, { curls, spread }] of Object.entries(pose.fingers)) {
    const bones = arm.fingers[finger];
    if (!bones) continue;
    bones.bones.forEach((name, i) => {
      const q = new Quaternion().setFromAxisAngle(curlAxis, curls[i]);
      if (i === 0) q.premultiply(new Quaternion().setFromAxisAngle(spreadAxis, spread));
      out[name] = toRootFrame(rig, q);
    });
  }
  const thumb = arm.fingers.Thumb;
  if (thumb && pose.thumb) {
    let world = new Quaternion();
    thumb.bones.forEach((name, i) => {
      const d = pose.thumb[i];
      const goal = new Vector3(o * d.x, d.y, d.z);
      const from = thumb.rests[i].clone().applyQuaternion(world);
      const turn = limitedTurn(from, goal, i === 0 ? THUMB_SWING_MAX : THUMB_BEND_MAX);
      const next = turn.multiply(world);
      out[name] = toRootFrame(rig, world.clone().invert().multiply(next));
      world = next;
    });
  }
  return out;
}

// A hand at rest: the fingers a little curled, the thumb as it rests.
export const RELAXED_FINGERS = {
  fingers: Object.fromEntries(['Index', 'Middle', 'Ring', 'Little'].map((f, i) => [f, { curls: [deg(12 + 3 * i), deg(18 + 3 * i), deg(10)], spread: 0 }])),
  thumb: null,
};

// The goal the resting arm answers: its hand where it hangs, straight, the elbow turned as the rest
// pose turns it (so that solving it gives the rest pose itself).
function restGoal(rig, side, rest) {
  const arm = rig.arms[side];
  const j = armJoints(rig, side, rest);
  const span = j.wrist.clone().sub(j.shoulder);
  const direction = span.clone().normalize();
  const hinge = new Vector3(0, -outward(side), 0).applyQuaternion(new Quaternion().setFromUnitVectors(arm.upperRest, direction));
  return { direction, reach: span.length() / (arm.upperLength + arm.lowerLength), pole: direction.clone().cross(hinge).normalize(), hand: null, tilt: 0 };
}

// The way from one direction to another, `t` of the arc along the great circle (through the arm's own
// side where the two are opposite).
function turnedTowards(from, to, t, side) {
  const cos = Math.max(-1, Math.min(1, from.dot(to)));
  if (cos > 0.9999) return to.clone();
  let axis = from.clone().cross(to);
  if (axis.lengthSq() < 1e-8) axis = from.clone().cross(new Vector3(outward(side), 0, 0));
  return from.clone().applyAxisAngle(axis.normalize(), Math.acos(cos) * t);
}

// The arm shown for a follower's goal eased in or out (`weight` 0 is rest, 1 the goal's solve). The
// ease moves the goal, not the bones: the hand travels from where it hangs to where the solve puts
// the goal's wrist (already within reach and out of the body), its reach, elbow and hand turning with
// it, and each step is solved, so an arm on its way keeps every limit of the solve (a blend of bone
// rotations swings a hand behind the shoulder or through the body on the way to a pose that is
// neither).
export function easedArm(rig, side, goal, weight, options = {}) {
  const rest = options.rest || restArm(rig, side);
  if (!goal || !(weight > 0)) return rest;
  if (weight >= 1) return solveArm(rig, side, goal, options);
  const arm = rig.arms[side];
  const from = restGoal(rig, side, rest);
  const { S } = shoulderJoint(rig, side, goal, options);
  const span = wristTarget(rig, side, goal, S).sub(S);
  const pole = from.pole.clone().multiplyScalar(1 - weight);
  if (goal.pole) pole.addScaledVector(goal.pole, weight);
  const eased = {
    direction: turnedTowards(from.direction, span.clone().normalize(), weight, side),
    shoulderDirection: turnedTowards(from.direction, goal.direction.clone().normalize(), weight, side),
    reach: from.reach + (span.length() / (arm.upperLength + arm.lowerLength) - from.reach) * weight,
    pole,
    hand: goal.hand ? { ...goal.hand, weight: (goal.hand.weight ?? 1) * weight } : null,
    tilt: (goal.tilt || 0) * weight,
  };
  return solveArm(rig, side, eased, options);
}

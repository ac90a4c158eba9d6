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

// Pushes a point out of the torso box and the head ball, by the margin, towards the front or this
// side (never through the back).
export function keepOutOfBody(rig, side, point, margin) {
  const d = rig.dimensions;
  const out = point.clone();
  const inBox = Math.abs(out.x) < d.halfWidth + margin && out.y < d.top + margin && out.y > d.bottom
    && Math.abs(out.z - d.centreZ) < d.halfDepth + margin;
  if (inBox) {
    const toFront = d.centreZ + d.halfDepth + margin - out.z;
    const toSide = d.halfWidth + margin - outward(side) * out.x;
    const toTop = d.top + margin - out.y;
    if (toTop < toFront && toTop < toSide && out.y > d.top - margin) out.y = d.top + margin;
    else if (toFront <= toSide) out.z = d.centreZ + d.halfDepth + margin;
    else out.x = outward(side) * (d.halfWidth + margin);
  }
  const fromHead = out.clone().sub(d.headCentre);
  const reach = d.headRadius + margin;
  if (fromHead.length() < reach) {
    if (fromHead.z < 0.25 * reach) fromHead.z = 0.25 * reach;  // round the head by its front or side
    if (fromHead.lengthSq() < 1e-8) fromHead.set(0, 0, 1);
    out.copy(d.headCentre).addScaledVector(fromHead.normalize(), reach);
  }
  return out;
}

function shoulderRotation(side, goal, options) {
  if (!options.shoulderUpDown) return new Quaternion();
  const lift = Math.max(0, goal.direction.y - 0.2) / 0.8 * LIMITS.shoulderLiftMax;
  const tilt = Math.max(-LIMITS.shoulderTiltMax, Math.min(LIMITS.shoulderTiltMax, (goal.tilt || 0) * 0.5 * outward(side)));
  return new Quaternion().setFromAxisAngle(Z, outward(side) * Math.max(-LIMITS.shoulderTiltMax, lift + tilt));
}

// The goal's wrist in the avatar's body frame: the performer's direction from shoulder to wrist, at
// the same share of the avatar's own reach; kept where a human arm can reach and out of the body.
export function wristTarget(rig, side, goal, shoulderJoint) {
  const arm = rig.arms[side];
  const a = arm.upperLength;
  const b = arm.lowerLength;
  const direction = notBehind(goal.direction.clone().normalize(), side);
  const minReach = Math.sqrt(a * a + b * b - 2 * a * b * Math.cos(Math.PI - LIMITS.elbowMaxBend)) / (a + b);
  const reach = Math.max(minReach, Math.min(0.999, goal.reach));
  let target = shoulderJoint.clone().addScaledVector(direction, reach * (a + b));
  target = keepOutOfBody(rig, side, target, arm.handLength * 0.5 + 0.015);
  const span = target.clone().sub(shoulderJoint);
  const length = Math.max(minReach * (a + b), Math.min(0.999 * (a + b), span.length()));
  return shoulderJoint.clone().addScaledVector(notBehind(span.normalize(), side), length);
}

// A direction from the shoulder no further behind the body than a shoulder turns.
function notBehind(direction, side) {
  if (direction.z >= LIMITS.behindBody) return direction;
  const rest = Math.sqrt(Math.max(0, 1 - LIMITS.behindBody ** 2));
  const flat = Math.hypot(direction.x, direction.y);
  return direction.set(flat > 1e-6 ? (direction.x / flat) * rest : rest * outward(side), flat > 1e-6 ? (direction.y / flat) * rest : 0, LIMITS.behindBody);
}

// Local rotations of the shoulder, upper arm, lower arm and hand of one side, in the root frame.
// goal: { direction (unit, performer's shoulder to wrist), reach (0–1 of the arm's length),
// pole (the way the elbow points, or null), hand ({ along, thumbSide } in the body frame, or null),
// tilt (the performer's shoulder line, radians) }.
export function solveArm(rig, side, goal, options = {}) {
  const arm = rig.arms[side];
  if (!arm) return null;
  const shoulderLocal = shoulderRotation(side, goal, { shoulderUpDown: options.shoulderUpDown !== false });
  const S = arm.upper.clone().sub(arm.shoulder).applyQuaternion(shoulderLocal).add(arm.shoulder);
  const T = wristTarget(rig, side, goal, S);
  const a = arm.upperLength;
  const b = arm.lowerLength;
  const d = T.distanceTo(S);
  const u = T.clone().sub(S).normalize();
  let v = goal.pole ? goal.pole.clone().addScaledVector(u, -goal.pole.dot(u)) : null;
  const fallback = defaultPole(side, u);
  // A performer's elbow close to the shoulder–wrist line says little about its direction.
  const sure = v ? Math.min(1, v.length() / 0.35) : 0;
  v = sure > 0 ? v.normalize().multiplyScalar(sure).addScaledVector(fallback, 1 - sure) : fallback;
  if (outward(side) * v.x < -0.3) v.x = -0.3 * outward(side);  // an elbow never points into the chest
  v.addScaledVector(u, -v.dot(u)).normalize();
  const cosA = Math.max(-1, Math.min(1, (a * a + d * d - b * b) / (2 * a * d)));
  const sinA = Math.sqrt(1 - cosA * cosA);
  const E = S.clone().addScaledVector(u, a * cosA).addScaledVector(v, a * sinA);
  const upperDir = E.clone().sub(S).normalize();
  const lowerDir = T.clone().sub(E).normalize();
  const hinge = v.clone().cross(u).normalize();  // the elbow's axis: the forearm folds about it
  const restHinge = new Vector3(0, -outward(side), 0);
  const upperWorld = rotationBetweenFrames(arm.upperRest, restHinge, upperDir, hinge);
  const lowerWorld = rotationBetweenFrames(arm.lowerRest, restHinge, lowerDir, hinge);
  const upperLocal = shoulderLocal.clone().invert().multiply(upperWorld);
  const lowerLocal = upperWorld.clone().invert().multiply(lowerWorld);
  let handLocal = new Quaternion();
  if (goal.hand && (goal.hand.weight ?? 1) > 0) {
    const handWorld = rotationBetweenFrames(arm.handRest, Z, goal.hand.along, goal.hand.thumbSide);
    const limited = clampSwingTwist(lowerWorld.clone().invert().multiply(handWorld), arm.handRest, LIMITS.wristBendMax, LIMITS.wristTwistMax);
    handLocal.slerp(limited, goal.hand.weight ?? 1);
  }
  return {
    shoulder: toRootFrame(rig, shoulderLocal), upper: toRootFrame(rig, upperLocal),
    lower: toRootFrame(rig, lowerLocal), hand: toRootFrame(rig, handLocal),
  };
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

// Each bone of an arm between its rest and a solved pose: `weight` 0 is rest, 1 the solve.
export function blendArm(rest, solved, weight) {
  const out = {};
  for (const part of ['shoulder', 'upper', 'lower', 'hand']) {
    out[part] = rest[part].clone();
    if (solved && weight > 0) out[part].slerp(solved[part], weight);
  }
  return out;
}

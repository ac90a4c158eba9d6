// Arm and hand rotations for a VRM's normalised humanoid (T-pose rest, identity rest rotations, the
// avatar facing +z with its left on +x) from the body pose and hand landmarks of a hands frame.
// Tracker points are x right, y down, z away from the camera; the avatar faces the camera, so its
// axes are (x, −y, −z) of the tracker's.
import { Quaternion, Vector3 } from 'three';

const POSE = { leftShoulder: 11, rightShoulder: 12, leftElbow: 13, rightElbow: 14, leftWrist: 15, rightWrist: 16,
  leftPinky: 17, rightPinky: 18, leftIndex: 19, rightIndex: 20 };
const MIN_VISIBILITY = 0.5;

export const toAvatar = ([x, y, z]) => new Vector3(x, -y, -z);

const restDirection = (side) => new Vector3(side === 'left' ? 1 : -1, 0, 0);

function rotationTowards(side, from, to) {
  const dir = to.clone().sub(from);
  if (dir.lengthSq() < 1e-10) return null;
  return new Quaternion().setFromUnitVectors(restDirection(side), dir.normalize());
}

// The arms down at the sides: where they go when tracking lets go of them.
export function restArm(side) {
  const angle = (side === 'left' ? -1 : 1) * (70 * Math.PI) / 180;
  return { upper: new Quaternion().setFromAxisAngle(new Vector3(0, 0, 1), angle), lower: new Quaternion(), hand: new Quaternion() };
}

// Local rotations of upperArm, lowerArm and hand of one side, or null when the pose does not show
// that arm well enough. wristFromHand: the hand's own world points (21), used for the wrist when given.
export function solveArm(pose, side, wristFromHand = null) {
  if (!pose) return null;
  const at = (name) => pose.world[POSE[`${side}${name}`]];
  const seen = (name) => (pose.visibility[POSE[`${side}${name}`]] ?? 0) >= MIN_VISIBILITY;
  if (!seen('Shoulder') || !seen('Elbow') || !seen('Wrist')) return null;
  const shoulder = toAvatar(at('Shoulder'));
  const elbow = toAvatar(at('Elbow'));
  const wrist = toAvatar(at('Wrist'));
  const upper = rotationTowards(side, shoulder, elbow);
  const lowerWorld = rotationTowards(side, elbow, wrist);
  if (!upper || !lowerWorld) return null;
  const lower = upper.clone().invert().multiply(lowerWorld);
  let handWorld = null;
  if (wristFromHand && wristFromHand.length >= 10) {
    handWorld = rotationTowards(side, toAvatar(wristFromHand[0]), toAvatar(wristFromHand[9]));
  } else {
    const knuckles = toAvatar(at('Index')).add(toAvatar(at('Pinky'))).multiplyScalar(0.5);
    handWorld = rotationTowards(side, wrist, knuckles);
  }
  const hand = handWorld ? lowerWorld.clone().invert().multiply(handWorld) : new Quaternion();
  return { upper, lower, hand };
}

// Shoulder tilt (radians about z) from the line between the two shoulders.
export function shoulderRoll(pose) {
  if (!pose) return 0;
  const l = pose.visibility[POSE.leftShoulder] ?? 0;
  const r = pose.visibility[POSE.rightShoulder] ?? 0;
  if (l < MIN_VISIBILITY || r < MIN_VISIBILITY) return 0;
  const a = toAvatar(pose.world[POSE.leftShoulder]);
  const b = toAvatar(pose.world[POSE.rightShoulder]);
  const roll = Math.atan2(a.y - b.y, a.x - b.x);
  return Math.max(-0.4, Math.min(0.4, roll));
}

// Finger bend (radians) per finger from the 21 hand points: the sum of the angles between segments.
const FINGERS = { Thumb: [1, 2, 3, 4], Index: [5, 6, 7, 8], Middle: [9, 10, 11, 12], Ring: [13, 14, 15, 16], Little: [17, 18, 19, 20] };
export function fingerBends(points) {
  const out = {};
  if (!points || points.length < 21) return out;
  const p = points.map(toAvatar);
  for (const [finger, chain] of Object.entries(FINGERS)) {
    const joints = [0, ...chain];
    const bends = [];
    for (let i = 1; i + 1 < joints.length; ++i) {
      const a = p[joints[i]].clone().sub(p[joints[i - 1]]);
      const b = p[joints[i + 1]].clone().sub(p[joints[i]]);
      bends.push(a.lengthSq() > 0 && b.lengthSq() > 0 ? a.angleTo(b) : 0);
    }
    out[finger] = bends;  // proximal, intermediate, distal
  }
  return out;
}

// The face frame's head quaternion is the tracker's rotation turned into scene axes from the left
// only (y and z flipped), so a face looking straight at the camera arrives as a half turn about x;
// the same flip on the right makes that the rest pose.
const AXIS_FLIP = new Quaternion(1, 0, 0, 0);
export function headRotation({ x, y, z, w }) {
  return new Quaternion(x, y, z, w).normalize().multiply(AXIS_FLIP);
}

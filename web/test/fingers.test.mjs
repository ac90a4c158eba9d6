// Gestures from MediaPipe's own hand landmarks (the golden stills and clip) on the sample avatar's
// fingers: a thumbs-up, a fist, an open hand, pointing and a peace sign each read as themselves, on
// either hand and in either mirror setting.
import { test } from 'node:test';
import { Quaternion } from 'three';
import assert from 'node:assert/strict';
import { GOLDEN_HANDS, arm, bentHand, mirrored, performerFrame, posedJoints, sampleAvatar } from './support/performer.mjs';
import { FINGERS, rigFromVRM, solveFingers } from '../src/armRig.mjs';
import { fingerPose, trackedHand } from '../src/poseSolver.mjs';

const vrm = await sampleAvatar();
const rig = rigFromVRM(vrm);
const ALL = ['Index', 'Middle', 'Ring', 'Little'];
const GESTURES = {
  thumbsUp: { points: GOLDEN_HANDS.thumbsUp, extended: [], thumb: true },
  open: { points: GOLDEN_HANDS.open, extended: ALL, thumb: null },
  fist: { points: bentHand(GOLDEN_HANDS.open, [...ALL, 'Thumb']), extended: [], thumb: false },
  pointing: { points: bentHand(GOLDEN_HANDS.open, ['Middle', 'Ring', 'Little', 'Thumb']), extended: ['Index'], thumb: false },
  peace: { points: bentHand(GOLDEN_HANDS.open, ['Ring', 'Little', 'Thumb']), extended: ['Index', 'Middle'], thumb: false },
};

// How far a finger of the posed avatar reaches from the hand bone, its tip over where it rests (1
// straight out); the tip is the distal bone's far end.
const TIP = 0.016;
function tipOf(j, side, bone) {
  const node = vrm.humanoid.getRawBoneNode(`${side}${bone}`);
  const rest = rig.arms[side].fingers[Object.keys(FINGERS).find((f) => FINGERS[f][2] === bone)].rests[2];
  return j.at(`${side}${bone}`).add(rest.clone().applyQuaternion(node.getWorldQuaternion(new Quaternion())).multiplyScalar(TIP));
}
function reach(j, side, finger) {
  const hand = j.at(`${side}Hand`);
  const [a, b, c] = FINGERS[finger].map((bone) => j.at(`${side}${bone}`));
  const length = a.distanceTo(hand) + a.distanceTo(b) + b.distanceTo(c) + TIP;
  return tipOf(j, side, FINGERS[finger][2]).distanceTo(hand) / length;
}

function avatarHand(points, performerSide, mirror) {
  let frame = performerFrame({ [performerSide]: arm({ upper: [0.2, -0.5, 0.8], fore: [0, 0.6, 0.8] }), handPoints: { [performerSide]: points } });
  if (mirror) frame = mirrored(frame);
  const side = mirror ? (performerSide === 'left' ? 'right' : 'left') : performerSide;
  const hand = trackedHand(frame, side);
  assert.ok(hand, 'the hand is tracked');
  const j = posedJoints(vrm, solveFingers(rig, side, fingerPose(hand.world, side)));
  return { side, j };
}

for (const [name, gesture] of Object.entries(GESTURES)) {
  test(`${name} reads as itself on the avatar's hand`, () => {
    for (const performerSide of ['left', 'right']) {
      for (const mirror of [false, true]) {
        const { side, j } = avatarHand(gesture.points, performerSide, mirror);
        const where = `${name}, performer's ${performerSide}, ${mirror ? 'mirrored' : 'unmirrored'}`;
        for (const finger of ALL) {
          const s = reach(j, side, finger);
          if (gesture.extended.includes(finger)) assert.ok(s > 0.9, `${where}: ${finger} straight (${s.toFixed(2)})`);
          else assert.ok(s < 0.75, `${where}: ${finger} curled (${s.toFixed(2)})`);
        }
        // The thumb stands out on its own side of the hand, or folds in under the palm. The arm is in
        // the T-pose here, so the thumb's side is the front (+z) and the palm faces down.
        const thumb = tipOf(j, side, 'ThumbDistal').sub(j.at(`${side}Hand`));
        if (gesture.thumb === true) assert.ok(thumb.z > 0.052, `${where}: thumb out (${thumb.toArray()})`);
        if (gesture.thumb === false) assert.ok(thumb.y < -0.04, `${where}: thumb folded (${thumb.toArray()})`);
      }
    }
  });
}

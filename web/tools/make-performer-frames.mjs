// Writes the hands snapshots of a performer in each reach and gesture the avatar's arms are checked
// on, as the hand tracker hands them to the host (unmirrored; the host mirrors them itself):
//
//   node tools/make-performer-frames.mjs <out.json>
//
// Each case: { name, snapshot: { imageWidth, imageHeight, hands: [{ score, isRightHand, xyz,
// imageXYZ, world }], pose: { normalized, world, visibility, tracked } } }.
import { writeFileSync, renameSync } from 'node:fs';
import { GOLDEN_HANDS, arm, bentHand, performerFrame } from '../test/support/performer.mjs';

const ALL = ['Index', 'Middle', 'Ring', 'Little'];
// The performer's right arm in each case; the left hangs out of the picture.
export const CASES = {
  'raised-above-head': { right: arm({ upper: [0.45, 0.88, 0.1], fore: [0.05, 1, 0.05] }), points: bentHand(GOLDEN_HANDS.open, [...ALL, 'Thumb']) },
  'across-body': { right: arm({ upper: [0.1, -0.5, 0.85], fore: [-1, 0.25, 0.25] }) },
  'pointing-at-camera': { right: arm({ upper: [0.1, -0.25, 1], fore: [0, 0.05, 1], hand: { along: [0, 0, 1], thumbSide: [0, 1, 0] } }), points: GOLDEN_HANDS.thumbsUp },
  'hands-on-hips': { right: arm({ upper: [0.6, -0.75, -0.2], fore: [-0.55, -0.8, 0.2] }), left: arm({ upper: [0.6, -0.75, -0.2], fore: [-0.55, -0.8, 0.2] }), camera: 'wide' },
  'thumbs-up-by-face': { right: arm({ upper: [0.35, -0.6, 0.7], fore: [-0.45, 0.75, 0.5], hand: { along: [-0.3, 0.3, 0.9], thumbSide: [0, 1, 0] }, visibility: { elbow: 0.9, wrist: 0.4 } }), points: GOLDEN_HANDS.thumbsUp },
  'open-hand': { right: arm({ upper: [0.5, -0.7, 0.5], fore: [0.1, 0.95, 0.3], hand: { along: [0, 1, 0.1], thumbSide: [-1, 0, 0] } }), points: GOLDEN_HANDS.open },
  'fist': { right: arm({ upper: [0.5, -0.7, 0.5], fore: [0.1, 0.95, 0.3], hand: { along: [0, 1, 0.1], thumbSide: [-1, 0, 0] } }), points: bentHand(GOLDEN_HANDS.open, [...ALL, 'Thumb']) },
  'pointing': { right: arm({ upper: [0.5, -0.7, 0.5], fore: [0.1, 0.95, 0.3], hand: { along: [0, 1, 0.1], thumbSide: [-1, 0, 0] } }), points: bentHand(GOLDEN_HANDS.open, ['Middle', 'Ring', 'Little', 'Thumb']) },
  'peace': { right: arm({ upper: [0.5, -0.7, 0.5], fore: [0.1, 0.95, 0.3], hand: { along: [0, 1, 0.1], thumbSide: [-1, 0, 0] } }), points: bentHand(GOLDEN_HANDS.open, ['Ring', 'Little', 'Thumb']) },
  'arms-out-of-picture': {},
};

const xyz = (list) => list.map(([x, y, z]) => [x, y, z]);

export function snapshotOf({ left = null, right = null, points = null, camera = 'webcam' }) {
  const frame = performerFrame({ left, right, camera, handPoints: points ? { right: points } : {} });
  const { imageWidth: W, imageHeight: H } = frame;
  return {
    imageWidth: W, imageHeight: H,
    hands: frame.hands.map((h) => ({ score: h.score, isRightHand: h.isRight, xyz: h.normalized.map(([x, y, z]) => [x * 224, y * 224, z * 224]),
      imageXYZ: h.normalized.map(([x, y, z]) => [x * W, y * H, z * W]), world: xyz(h.world) })),
    pose: { normalized: xyz(frame.pose.normalized), world: xyz(frame.pose.world), visibility: frame.pose.visibility, tracked: true },
  };
}

if (process.argv[1] && process.argv[1].endsWith('make-performer-frames.mjs')) {
  const target = process.argv[2];
  if (!target) { console.error('usage: make-performer-frames.mjs <out.json>'); process.exit(2); }
  const cases = Object.entries(CASES).map(([name, c]) => ({ name, snapshot: snapshotOf(c) }));
  writeFileSync(`${target}.tmp`, JSON.stringify(cases));
  renameSync(`${target}.tmp`, target);
}

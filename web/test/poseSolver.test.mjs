import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Vector3 } from 'three';
import { arm, mirrored, performerFrame } from './support/performer.mjs';
import { BARS, handShare, inPicture, observeArm, shoulderRoll, torsoOf } from '../src/poseSolver.mjs';

const raised = arm({ upper: [0.5, 0.85, 0.1], fore: [0.1, 1, 0.05] });

test('an arm whose wrist the camera does not show is not followed, whatever the pose model guesses', () => {
  // Arms hanging down: the wrists are below the picture, seen by the model at full visibility.
  const frame = performerFrame({});
  for (const side of ['left', 'right']) assert.equal(observeArm(frame, side), null, side);
  // A wrist in the picture that the model calls a guess.
  const unsure = performerFrame({ right: arm({ upper: [0.3, -0.8, 0.5], fore: [-0.2, 0.6, 0.8], visibility: { elbow: 0.9, wrist: 0.3 }, handVisible: false }) });
  assert.equal(observeArm(unsure, 'right'), null);
});

// The pose's wrist alone, no hand tracked, against the three bars: an arm at rest comes in on a wrist
// and elbow both plainly seen, a following arm is held while its wrist is seen at all, and an arm a
// wrist let go of comes back only on a plainly better reading, away from the picture's edge.
test('a pose wrist the hand tracker does not confirm brings an arm in, holds it and brings it back by bars of its own', () => {
  const CASES = [  // [what, elbow and wrist visibility, the wrist's height in the picture (or as placed), enter, hold, return]
    ["the sample clip's guess: a wrist on the chest, sure of itself, its elbow less so", { elbow: 0.6, wrist: 0.9 }, null, false, true, false],
    ['wrist and elbow plainly seen', { elbow: 0.9, wrist: 0.9 }, null, true, true, false],
    ['wrist and elbow seen with near certainty', { elbow: 0.95, wrist: 0.97 }, null, true, true, true],
    ['the same wrist at the lower edge, half out of the picture', { elbow: 0.95, wrist: 0.97 }, 0.97, true, true, false],
    ['a wrist the model is unsure of', { elbow: 0.95, wrist: 0.6 }, null, false, true, false],
    ['a wrist the model calls a guess', { elbow: 0.95, wrist: 0.4 }, null, false, false, false],
    ['a sure wrist below the picture', { elbow: 0.95, wrist: 0.97 }, 1.02, false, false, false],
  ];
  for (const [what, visibility, y, ...expected] of CASES) {
    const frame = performerFrame({ right: arm({ upper: [-0.05, -1, 0.3], fore: [-0.3, 0.7, 0.6], visibility, handVisible: false }) });
    if (y !== null) frame.pose.normalized[16][1] = y;
    else assert.ok(inPicture(frame.pose.normalized[16], 0.1), `${what}: well inside the picture`);
    ['enter', 'hold', 'return'].forEach((bar, k) => {
      assert.equal(!!observeArm(frame, 'right', { bar: BARS[bar] }), expected[k], `${what}, ${bar}`);
    });
  }
});

test('a tracked hand carries an arm whose pose wrist is unsure, and the pose carries it where it is sure', () => {
  const at = (visibility, handVisible) => performerFrame({ right: arm({ upper: [0.3, -0.8, 0.5], fore: [-0.2, 0.6, 0.8], visibility: { elbow: 0.9, wrist: visibility }, handVisible }) });
  const cases = [  // [wrist visibility, hand tracked, wrist source, share of the hand]
    [0.3, true, 'pose', 1], [0.95, true, 'pose', 0], [0.95, true, 'face', 1], [0.6, true, 'pose', null], [0.95, false, 'face', 0]];
  for (const [visibility, handVisible, source, share] of cases) {
    const frame = at(visibility, handVisible);
    const hand = handVisible ? frame.hands[0] : null;
    const got = handShare(frame.pose, 'right', hand, source);
    if (share === null) assert.ok(got > 0.3 && got < 1, `${visibility}: ${got}`); else assert.equal(got, share, `${visibility} ${source}`);
    const seen = observeArm(frame, 'right', { wristSource: source });
    assert.ok(seen, `${visibility} ${handVisible} ${source} follows`);
  }
  // Where the hand carries the arm, the goal is the one the sure pose gives.
  const sure = observeArm(at(0.95, false), 'right');
  const carried = observeArm(at(0.3, true), 'right');
  assert.ok(sure.direction.distanceTo(carried.direction) < 0.05, `${sure.direction.toArray()} ${carried.direction.toArray()}`);
});

test('shoulders that cannot be a person\'s, or that are out of the picture, follow nothing', () => {
  const frame = performerFrame({ right: raised });
  const tiny = structuredClone(frame);
  tiny.pose.world[11] = [0.05, -0.46, 0];
  tiny.pose.world[12] = [-0.05, -0.46, 0];
  assert.equal(torsoOf(tiny.pose), null);
  const outside = structuredClone(frame);
  outside.pose.normalized[12][0] = -0.1;
  assert.equal(observeArm(outside, 'right'), null);
  assert.ok(observeArm(frame, 'right'));
});

test('a mirrored frame moves the other arm the same way, and a raised left shoulder tilts positive', () => {
  const frame = performerFrame({ right: raised });
  const plain = observeArm(frame, 'right');
  const flipped = observeArm(mirrored(frame), 'left');
  assert.equal(observeArm(mirrored(frame), 'right'), null);
  assert.ok(new Vector3(-plain.direction.x, plain.direction.y, plain.direction.z).distanceTo(flipped.direction) < 1e-6);
  const tilted = structuredClone(frame);
  tilted.pose.world[11][1] -= 0.05;
  assert.ok(shoulderRoll(tilted.pose) > 0);
});

test('the head of a face frame becomes a small turn from the rest pose, mirrored frames turning the other way', async () => {
  const { readFileSync } = await import('node:fs');
  const { decodeTracking } = await import('../src/bridgeFrames.mjs');
  const { headRotation } = await import('../src/poseSolver.mjs');
  const data = new URL('../../tests/data/stage/', import.meta.url);
  const turn = (file) => headRotation(decodeTracking(readFileSync(new URL(file, data))).head);
  const plain = turn('vrmt-face.bin');
  const mirrored = turn('vrmt-face-mirrored.bin');
  // The golden head is about 20 degrees of yaw and 10 of pitch.
  const degrees = (q) => (2 * Math.acos(Math.min(1, Math.abs(q.w))) * 180) / Math.PI;
  assert.ok(degrees(plain) > 15 && degrees(plain) < 30, `turn of ${degrees(plain)} degrees`);
  const facing = (q) => new Vector3(0, 0, 1).applyQuaternion(q);
  assert.ok(facing(plain).z > 0.9, 'still faces the camera');
  assert.ok(Math.sign(facing(plain).x) === -Math.sign(facing(mirrored).x) && Math.abs(facing(plain).x) > 0.2, 'yaw flips with the mirror');
  assert.ok(Math.abs(facing(plain).y - facing(mirrored).y) < 1e-6, 'pitch does not');
});

// MediaPipe's world points put a hand held before the chest further before it than it is (on the
// selfie clip, 0.37 m before the shoulders). Where the tracked hand carries the wrist, its height is
// still the one the pose gives: the hand only moves the pose's own wrist by what the picture shows
// between them, so the overstated depth does not lift it.
test("a hand held before the chest, its pose wrist unsure and its depth overstated, is carried at the pose's height", () => {
  const placement = arm({ upper: [0.15, -0.85, 0.5], fore: [-0.35, 0.75, 0.55], gesture: 'thumbsUp', visibility: { elbow: 0.9, wrist: 0.3 } });
  const height = (goal) => goal.direction.y * goal.reach;
  for (const mirror of [false, true]) {
    const frame = performerFrame({ right: placement });
    for (const i of [16, 18, 20, 22]) frame.pose.world[i][2] *= 2.5;
    const sure = structuredClone(frame);
    sure.pose.visibility[16] = 0.95;
    sure.hands = [];
    const side = mirror ? 'left' : 'right';
    const carried = observeArm(mirror ? mirrored(frame) : frame, side);
    const posed = observeArm(mirror ? mirrored(sure) : sure, side);
    assert.equal(carried.handShare, 1);
    assert.ok(Math.abs(height(carried) - height(posed)) < 0.02, `${side}: carried at ${height(carried).toFixed(3)}, the pose's ${height(posed).toFixed(3)}`);
  }
});

// The frames here are the host encoder's own output (tests/data/stage); the expected values are the
// snapshots behind them after the host's preparation (percent weights scaled, clamps, mirroring).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { decodeTracking, decodeHands } from '../src/bridgeFrames.mjs';
import { ARKIT_NAMES } from '../src/arkit.mjs';

const dataDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tests/data/stage');
const golden = (name) => readFileSync(path.join(dataDir, name));

function near(actual, expected, label, tolerance = 1e-5) {
  assert.ok(Math.abs(actual - expected) <= tolerance * Math.max(1, Math.abs(expected)),
    `${label}: ${actual} is not ${expected}`);
}
function nearList(actual, expected, label) {
  assert.equal(actual.length, expected.length, `${label} length`);
  actual.forEach((v, i) => (Array.isArray(v) ? nearList(v, expected[i], `${label}[${i}]`) : near(v, expected[i], `${label}[${i}]`)));
}

// The head of the face case turned into a quaternion by hand from its rotation matrix.
const headUnmirrored = { x: 0.981054, y: 0.015137, z: 0.172978, w: -0.085826 };

const faceCases = [
  {
    file: 'vrmt-face.bin', head: headUnmirrored, translation: [0.05, -0.02, -0.45],
    rect: { x: 0.30, y: 0.40, width: 0.25, height: 0.40 },
    weights: { eyeBlinkLeft: 0.57, eyeBlinkRight: 0.25, jawOpen: 1, mouthSmileLeft: 0, browInnerUp: 0.5, mouthLeft: 0.125, tongueOut: 0.75 },
  },
  {
    file: 'vrmt-face-mirrored.bin',
    head: { x: headUnmirrored.x, y: -headUnmirrored.y, z: -headUnmirrored.z, w: headUnmirrored.w },
    translation: [-0.05, -0.02, -0.45],
    rect: { x: 0.45, y: 0.40, width: 0.25, height: 0.40 },
    weights: { eyeBlinkRight: 0.57, eyeBlinkLeft: 0.25, jawOpen: 1, browInnerUp: 0.5, mouthRight: 0.125, tongueOut: 0.75 },
  },
];

for (const c of faceCases) {
  test(`face frame ${c.file} decodes to the encoder's inputs`, () => {
    const frame = decodeTracking(golden(c.file));
    assert.ok(frame);
    assert.equal(frame.tracked, true);
    assert.equal(frame.holding, false);
    for (const k of ['x', 'y', 'z', 'w']) near(frame.head[k], c.head[k], `head.${k}`, 1e-4);
    nearList(frame.translation, c.translation, 'translation');
    for (const k of Object.keys(c.rect)) near(frame.faceRect[k], c.rect[k], `rect.${k}`);
    near(frame.faceArea, 0.1, 'faceArea');
    near(frame.cameraFovYDegrees, 52.5, 'fov');
    near(frame.cameraFx, 640, 'fx');
    near(frame.cameraFy, 642, 'fy');
    assert.deepEqual(Object.keys(frame.weights), ARKIT_NAMES);
    for (const name of ARKIT_NAMES) near(frame.weights[name], c.weights[name] ?? 0, name);
  });
}

test('the empty face frame is untracked, upright and carries only the tongue', () => {
  const frame = decodeTracking(golden('vrmt-empty.bin'));
  assert.equal(frame.tracked, false);
  assert.equal(frame.holding, false);
  assert.deepEqual(frame.head, { x: 0, y: 0, z: 0, w: 1 });
  assert.equal(frame.faceRect, null);
  assert.equal(frame.faceArea, 0);
  for (const name of ARKIT_NAMES) near(frame.weights[name], name === 'tongueOut' ? 0.25 : 0, name);
});

test('frames of the wrong length, magic or version decode to null', () => {
  const face = golden('vrmt-face.bin');
  const hands = golden('vrmh-hands-pose.bin');
  const withByte = (buf, at, value) => { const copy = Buffer.from(buf); copy[at] = value; return copy; };
  assert.equal(decodeTracking(face.subarray(0, 279)), null);
  assert.equal(decodeTracking(withByte(face, 0, 0x58)), null);
  assert.equal(decodeTracking(withByte(face, 4, 2)), null);
  assert.equal(decodeTracking(hands), null);
  assert.equal(decodeHands(hands.subarray(0, hands.length - 1)), null);
  assert.equal(decodeHands(withByte(hands, 4, 1)), null);
  assert.equal(decodeHands(face), null);
  assert.equal(decodeHands(new Uint8Array(0)), null);
});

const seq = (count, base, step) => Array.from({ length: count }, (_, i) => [base + step * i, base - step * i, step * i * 0.5]);
const pad = (list, count) => list.concat(Array.from({ length: count - list.length }, () => [0, 0, 0]));

function expectedHands(mirrored) {
  const leftNorm = seq(21, 600, 5).map(([x, y, z]) => [x / 1280, y / 720, z / 1280]);
  const rightNorm = seq(21, 120, 1.5).map(([x, y, z]) => [x / 224, y / 224, z / 224]);
  const hands = [
    { score: 0.9, isRight: false, hasWorld: true, landmarks: seq(21, 100, 2), normalized: leftNorm, world: seq(21, 0.01, 0.002) },
    { score: 0.8, isRight: true, hasWorld: false, landmarks: seq(21, 120, 1.5), normalized: rightNorm, world: pad(seq(10, -0.02, 0.001), 21) },
  ];
  if (!mirrored) return hands;
  return hands.map((h) => ({
    ...h,
    isRight: !h.isRight,
    normalized: h.normalized.map(([x, y, z]) => [1 - x, y, z]),
    world: h.world.map(([x, y, z]) => [-x, y, z]),
  }));
}

const posePairs = [[1, 4], [2, 5], [3, 6], [7, 8], [9, 10], [11, 12], [13, 14], [15, 16], [17, 18], [19, 20],
  [21, 22], [23, 24], [25, 26], [27, 28], [29, 30], [31, 32]];

function expectedPose(mirrored) {
  let normalized = seq(33, 0.5, 0.01);
  let world = pad(seq(30, 0.1, 0.02), 33);
  let visibility = Array.from({ length: 33 }, (_, i) => (i < 32 ? 0.5 + 0.01 * i : 0));
  if (mirrored) {
    normalized = normalized.map(([x, y, z]) => [1 - x, y, z]);
    world = world.map(([x, y, z]) => [-x, y, z]);
    const swap = (list, a, b) => { [list[a], list[b]] = [list[b], list[a]]; };
    for (const [a, b] of posePairs) { swap(normalized, a, b); swap(world, a, b); swap(visibility, a, b); }
  }
  return { normalized, world, visibility };
}

const handCases = [
  { file: 'vrmh-hands-pose.bin', mirrored: false, pose: true },
  { file: 'vrmh-hands-pose-mirrored.bin', mirrored: true, pose: true },
  { file: 'vrmh-hands-no-pose.bin', mirrored: false, pose: false },
];

for (const c of handCases) {
  test(`hands frame ${c.file} decodes to the encoder's inputs`, () => {
    const frame = decodeHands(golden(c.file));
    assert.ok(frame);
    assert.equal(frame.imageWidth, 1280);
    assert.equal(frame.imageHeight, 720);
    // The host lost the performer's right hand this frame: the flag travels with that hand to the
    // side the page shows it on.
    const expected = expectedHands(c.mirrored);
    const lostHand = expected[1];
    assert.equal(frame.rightMaybeLost, lostHand.isRight);
    assert.equal(frame.leftMaybeLost, !lostHand.isRight);
    assert.equal(frame.hands.length, expected.length);
    frame.hands.forEach((hand, i) => {
      const e = expected[i];
      near(hand.score, e.score, `hand ${i} score`);
      assert.equal(hand.isRight, e.isRight);
      assert.equal(hand.hasWorld, e.hasWorld);
      for (const key of ['landmarks', 'normalized', 'world']) nearList(hand[key], e[key], `hand ${i} ${key}`);
    });
    if (!c.pose) {
      assert.equal(frame.pose, null);
      return;
    }
    const pose = expectedPose(c.mirrored);
    nearList(frame.pose.normalized, pose.normalized, 'pose normalized');
    nearList(frame.pose.world, pose.world, 'pose world');
    nearList(frame.pose.visibility, pose.visibility, 'pose visibility');
  });
}

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Vector3 } from 'three';
import { solveArm, shoulderRoll } from '../src/poseSolver.mjs';

// A pose in tracker coordinates (x right, y down) with both arms in the given directions.
function pose(leftElbow, leftWrist, rightElbow, rightWrist) {
  const world = Array.from({ length: 33 }, () => [0, 0, 0]);
  world[11] = [0.2, -0.5, 0]; world[12] = [-0.2, -0.5, 0];
  world[13] = leftElbow; world[15] = leftWrist; world[14] = rightElbow; world[16] = rightWrist;
  world[19] = [leftWrist[0], leftWrist[1] + 0.08, 0]; world[17] = world[19];
  world[20] = [rightWrist[0], rightWrist[1] + 0.08, 0]; world[18] = world[20];
  return { world, visibility: Array(33).fill(0.9), normalized: world };
}

const rested = (side, q) => new Vector3(side === 'left' ? 1 : -1, 0, 0).applyQuaternion(q);

test('arms hanging down turn the T-pose arms to point down', () => {
  const p = pose([0.2, -0.2, 0], [0.2, 0.1, 0], [-0.2, -0.2, 0], [-0.2, 0.1, 0]);
  for (const side of ['left', 'right']) {
    const arm = solveArm(p, side);
    const dir = rested(side, arm.upper);
    assert.ok(dir.y < -0.99, `${side} upper arm points down: ${dir.toArray()}`);
    assert.ok(rested(side, arm.lower).distanceTo(rested(side, arm.lower.clone().identity())) < 1e-6, 'straight elbow');
  }
});

test('a forearm raised forward bends the elbow towards the camera', () => {
  // Upper arm out to the side, forearm towards the camera (tracker z negative).
  const p = pose([0.5, -0.5, 0], [0.5, -0.5, -0.3], [-0.5, -0.5, 0], [-0.5, -0.5, -0.3]);
  for (const side of ['left', 'right']) {
    const arm = solveArm(p, side);
    const forearm = rested(side, arm.lower).applyQuaternion(arm.upper);
    assert.ok(forearm.z > 0.99, `${side} forearm points to +z: ${forearm.toArray()}`);
  }
});

test('an arm the pose does not see is left alone, and a raised left shoulder tilts positive', () => {
  const p = pose([0.2, -0.2, 0], [0.2, 0.1, 0], [-0.2, -0.2, 0], [-0.2, 0.1, 0]);
  p.visibility[15] = 0.1;
  assert.equal(solveArm(p, 'left'), null);
  p.world[11] = [0.2, -0.55, 0];
  assert.ok(shoulderRoll(p) > 0);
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

// The avatar's arms replaying what the pose landmarker found in two recordings of real people
// (tests/data/footage/*-pose.jsonl, recorded from person-raised-hand.mp4 and person-seated.mp4 with
// kanvel-pose-recorder), and a fist held above her head with her hand tracked (support/raise.mjs):
// followed where she shows them, still where she holds them still, in both mirror settings (mirrored,
// her arm is the avatar's other arm).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { mirrored as mirroredFrame, onScreen, posedJoints, sampleAvatar } from './support/performer.mjs';
import { HOLDS, raiseRecording } from './support/raise.mjs';
import { easedArm, rigFromVRM, SIDES } from '../src/armRig.mjs';
import { ArmFollower } from '../src/armFollower.mjs';

const vrm = await sampleAvatar();
const rig = rigFromVRM(vrm);
const OPTIONS = { smoothingStrength: 0.15, limbEntryPercent: 100, limbReturnPercent: 100, poseWristSource: 'pose', poseEnabled: true };
const POSE = { left: { wrist: 15 }, right: { wrist: 16 } };

const recorded = (name) => readFileSync(new URL(`../../tests/data/footage/${name}-pose.jsonl`, import.meta.url), 'utf8').trim().split('\n').map((l) => JSON.parse(l))
  .map((line) => ({ leftMaybeLost: false, rightMaybeLost: false, imageWidth: 640, imageHeight: 480, hands: [],
    pose: line ? { normalized: line.n.map(([x, y, z]) => [x, y, z]), visibility: line.n.map((p) => p[3]), world: line.w } : null }));

// Per frame: her own (unmirrored) pose as `line`, and per avatar side its weight, joints and wrist on
// screen.
function replay(recording, { mirrored = false, fps = 30 } = {}) {
  const followers = { left: new ArmFollower('left'), right: new ArmFollower('right') };
  const frames = [];
  recording.forEach((raw, i) => {
    const t = i / fps;
    const frame = mirrored && raw.pose ? mirroredFrame(raw) : raw;
    const line = raw.pose ? { n: raw.pose.normalized } : null;
    const rotations = {};
    const shown = {};
    for (const side of SIDES) {
      followers[side].observe(frame, t, OPTIONS);
      shown[side] = followers[side].step(t, 1 / fps, OPTIONS);
      const r = easedArm(rig, side, shown[side].goal, shown[side].weight);
      Object.assign(rotations, { [`${side}Shoulder`]: r.shoulder, [`${side}UpperArm`]: r.upper, [`${side}LowerArm`]: r.lower, [`${side}Hand`]: r.hand });
    }
    const j = posedJoints(vrm, rotations);
    const entry = { line };
    for (const side of SIDES) entry[side] = { weight: shown[side].weight, wrist: j.at(`${side}Hand`), elbow: j.at(`${side}LowerArm`), shoulder: j.at(`${side}UpperArm`), screen: onScreen(j.at(`${side}Hand`), j.head.y) };
    frames.push(entry);
  });
  return frames;
}

// RMS (px of the 1080p output) of the avatar's `side` wrist about its own half-second mean, over the
// half seconds in which the arm followed throughout and the performer's wrist (`her` side's) moved
// less than 2 % of the picture; and how many such half seconds there were.
function stillness(frames, side, her = side) {
  let sum = 0;
  let n = 0;
  for (let i = 7; i < frames.length - 7; ++i) {
    const window = frames.slice(i - 7, i + 8);
    if (window.some((f) => !f.line || f[side].weight < 1)) continue;
    const wrists = window.map((f) => f.line.n[POSE[her].wrist]);
    if (![0, 1].every((k) => Math.max(...wrists.map((w) => w[k])) - Math.min(...wrists.map((w) => w[k])) < 0.02)) continue;
    const mean = [0, 1].map((k) => window.reduce((a, f) => a + f[side].screen[k], 0) / window.length);
    sum += (frames[i][side].screen[0] - mean[0]) ** 2 + (frames[i][side].screen[1] - mean[1]) ** 2;
    ++n;
  }
  return { rms: Math.sqrt(sum / Math.max(1, n)), windows: n };
}

const other = (side) => (side === 'left' ? 'right' : 'left');
const still = (frames, herSide, mirrored) => stillness(frames, mirrored ? other(herSide) : herSide, herSide);

test("her raised hand: the avatar's arm follows it throughout, its forearm up, and still within 5 px, both mirror settings", () => {
  for (const mirrored of [false, true]) {
    const frames = replay(recorded('person-raised-hand'), { mirrored });
    const side = mirrored ? 'left' : 'right';
    const followed = frames.filter((f) => f[side].weight === 1).length / frames.length;
    assert.ok(followed > 0.9, `followed ${followed}`);
    const last = frames.at(-1)[side];
    // Her forearm rises from the elbow towards her chin, across her chest.
    assert.ok(last.wrist.y > last.elbow.y + 0.06, `the forearm rises: wrist ${last.wrist.y.toFixed(3)}, elbow ${last.elbow.y.toFixed(3)}`);
    assert.ok((side === 'left' ? 1 : -1) * (last.wrist.x - last.elbow.x) < -0.08, 'towards the middle of the chest');
    const { rms, windows } = still(frames, 'right', mirrored);
    console.log(`raised hand${mirrored ? ', mirrored' : ''}: ${rms.toFixed(2)} px RMS over ${windows} still half seconds`);
    assert.ok(windows >= 10 && rms < 5, `${rms} px over ${windows}`);
  }
});

test("her arms down by her knees: the avatar's arms hang down and keep still within 5 px, both mirror settings", () => {
  for (const mirrored of [false, true]) {
    const frames = replay(recorded('person-seated'), { mirrored });
    for (const side of SIDES) {
      for (const f of frames) if (f[side].weight > 0) assert.ok(f[side].wrist.y < f[side].shoulder.y - 0.3, `${side} hangs`);
    }
    const { rms, windows } = still(frames, 'left', mirrored);
    console.log(`arms down, her left arm${mirrored ? ', mirrored' : ''}: ${rms.toFixed(2)} px RMS over ${windows} still half seconds`);
    assert.ok(windows >= 10 && rms < 5, `${rms} px over ${windows}`);
  }
});

// Her fist held above her head with the hand tracker holding her hand, the pose unsure of her wrist
// near the picture's top edge: over the time she holds it (from a third of a second after each raise
// to the next move), the avatar's wrist about its own half-second mean.
test("her fist held above her head, her hand tracked: still within 5 px, both mirror settings", () => {
  const { frames: recording, fps } = raiseRecording({ sure: 0.8 });
  const held = (t) => HOLDS.some(({ start, end }) => t >= start + 0.33 && t < end - 0.25);
  for (const mirrored of [false, true]) {
    const frames = replay(recording, { mirrored, fps });
    const side = mirrored ? 'left' : 'right';
    let sum = 0;
    let n = 0;
    for (let i = 7; i < frames.length - 7; ++i) {
      if (!held((i - 7) / fps) || !held((i + 7) / fps)) continue;
      const window = frames.slice(i - 7, i + 8);
      assert.ok(window.every((f) => f[side].weight === 1), `followed throughout, frame ${i}`);
      const mean = [0, 1].map((k) => window.reduce((a, f) => a + f[side].screen[k], 0) / window.length);
      sum += (frames[i][side].screen[0] - mean[0]) ** 2 + (frames[i][side].screen[1] - mean[1]) ** 2;
      ++n;
    }
    const rms = Math.sqrt(sum / Math.max(1, n));
    console.log(`fist above the head${mirrored ? ', mirrored' : ''}: ${rms.toFixed(2)} px RMS over ${n} frames held`);
    assert.ok(n >= 15 && rms < 5, `${rms} px over ${n}`);
  }
});

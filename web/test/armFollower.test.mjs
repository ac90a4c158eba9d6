// The arm over time, as the page runs it at 30 hands frames a second: how still a still hand stays in
// the 1080p output, how quickly a raised arm arrives, and how an arm leaves and comes back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { arm, gaussian, onScreen, performerFrame, posedJoints, sampleAvatar } from './support/performer.mjs';
import { easedArm, restArm, rigFromVRM } from '../src/armRig.mjs';
import { ArmFollower, TIMES } from '../src/armFollower.mjs';

const vrm = await sampleAvatar();
const rig = rigFromVRM(vrm);
const OPTIONS = { smoothingStrength: 0.15, limbEntryPercent: 100, limbReturnPercent: 100, poseWristSource: 'pose', poseEnabled: true };
const FPS = 30;

// Runs the right arm through `schedule(t)` (a placement, or null for an arm out of the picture), with
// MediaPipe-like noise; per frame: the avatar's wrist (body), its place on screen, the fingertip's.
function run(schedule, seconds, { options = OPTIONS, seed = 7, noise = true } = {}) {
  const follower = new ArmFollower('right');
  const random = gaussian(seed);
  const frames = [];
  for (let i = 0; i < seconds * FPS; ++i) {
    const t = i / FPS;
    const placement = schedule(t);
    const frame = performerFrame({ right: placement, noise: noise ? random : null });
    follower.observe(frame, t, options);
    const shown = follower.step(t, 1 / FPS, options);
    const r = easedArm(rig, 'right', shown.goal, shown.weight);
    const j = posedJoints(vrm, { rightShoulder: r.shoulder, rightUpperArm: r.upper, rightLowerArm: r.lower, rightHand: r.hand });
    const wrist = j.at('rightHand');
    frames.push({ t, weight: shown.weight, tracked: follower.tracked, wrist, screen: onScreen(wrist, j.head.y), tip: onScreen(j.at('rightMiddleDistal'), j.head.y) });
  }
  return frames;
}

// RMS distance (px) of a point on screen from its own mean over the half second around it.
function wander(frames, key, from) {
  let sum = 0;
  let n = 0;
  for (let i = from; i < frames.length - 7; ++i) {
    const window = frames.slice(i - 7, i + 8);
    const mean = [0, 1].map((k) => window.reduce((a, f) => a + f[key][k], 0) / window.length);
    sum += (frames[i][key][0] - mean[0]) ** 2 + (frames[i][key][1] - mean[1]) ** 2;
    ++n;
  }
  return Math.sqrt(sum / n);
}

const HOLDS = {
  'a thumbs-up held by the face, its pose wrist unsure': arm({ upper: [0.3, -0.8, 0.5], fore: [-0.2, 0.6, 0.8], gesture: 'thumbsUp', hand: { along: [0, 0.7, 0.7], thumbSide: [-0.3, 0.7, -0.6] }, visibility: { elbow: 0.9, wrist: 0.6 } }),
  'a fist raised above the head': arm({ upper: [0.45, 0.88, 0.1], fore: [0.05, 1, 0.05] }),
  'an arm held out to the camera, no hand tracked': arm({ upper: [0.2, -0.3, 0.9], fore: [0, 0.1, 1], handVisible: false }),
};

for (const [name, placement] of Object.entries(HOLDS)) {
  test(`${name}: the avatar's hand stays within 5 px of its own half-second mean at 1080p`, () => {
    const frames = run(() => placement, 5);
    assert.ok(frames.at(-1).weight === 1 && frames.at(-1).tracked, 'the arm follows');
    const wrist = wander(frames, 'screen', FPS);
    const tip = wander(frames, 'tip', FPS);
    console.log(`${name}: wrist ${wrist.toFixed(2)} px, fingertip ${tip.toFixed(2)} px RMS`);
    assert.ok(wrist < 5, `wrist wanders ${wrist.toFixed(2)} px`);
    assert.ok(tip < 5, `fingertip wanders ${tip.toFixed(2)} px`);
  });
}

test("a raised arm reaches 90 % of its new height within 150 ms of the performer's", () => {
  const low = HOLDS['a thumbs-up held by the face, its pose wrist unsure'];
  const high = HOLDS['a fist raised above the head'];
  const frames = run((t) => (t < 2 ? low : high), 3.5);
  const before = frames[Math.round(1.9 * FPS)].wrist.y;
  const after = frames.at(-1).wrist.y;
  assert.ok(after - before > 0.25, `the hand rises ${(after - before).toFixed(3)} m`);
  const arrived = frames.find((f) => f.t >= 2 && f.wrist.y - before >= 0.9 * (after - before));
  const ms = (arrived.t - 2) * 1000;
  console.log(`90 % of the rise after ${ms.toFixed(0)} ms`);
  assert.ok(ms <= 150, `${ms} ms`);
});

test('more smoothing is calmer and slower, less is quicker', () => {
  const still = HOLDS['a thumbs-up held by the face, its pose wrist unsure'];
  const calm = wander(run(() => still, 4, { options: { ...OPTIONS, smoothingStrength: 0.8 } }), 'screen', FPS);
  const raw = wander(run(() => still, 4, { options: { ...OPTIONS, smoothingStrength: 0 } }), 'screen', FPS);
  const normal = wander(run(() => still, 4), 'screen', FPS);
  assert.ok(calm < normal && normal < raw, `${calm} < ${normal} < ${raw}`);
});

test('an arm lost for a moment holds its pose; lost for longer it eases to rest, and comes back at once without a leap', () => {
  const placement = HOLDS['a fist raised above the head'];
  const hold = TIMES.hold;
  // Lost for a third of the hold time at 2 s, then for good at 3 s, found again at 5 s.
  const schedule = (t) => ((t >= 2 && t < 2 + hold / 3) || (t >= 3 && t < 5) ? null : placement);
  const frames = run(schedule, 6.5);
  const at = (t) => frames[Math.round(t * FPS)];
  assert.equal(at(2 + hold / 6).weight, 1, 'held through the short loss');
  assert.ok(at(2 + hold / 6).tracked, 'and still reported as following');
  assert.ok(Math.abs(at(2 + hold / 6).wrist.y - at(1.9).wrist.y) < 0.02, 'where it was');
  assert.equal(at(3 + hold * 0.8).weight, 1, 'still held at first after the real loss');
  assert.equal(at(4.9).weight, 0, 'at rest after the return time');
  const restY = at(4.9).wrist.y;
  // Back where her hand is once the camera has confirmed it and the arm has come in, a frame's
  // rounding allowed; quick, but never a leap: over the five frames it takes at 30 frames a second,
  // no frame carries the hand more than 45 % of the way up.
  const back = frames.find((f) => f.t >= 5 && f.weight === 1);
  assert.ok(back.t - 5 <= TIMES.confirm + TIMES.entry + 1.5 / FPS, `back after ${(back.t - 5).toFixed(3)} s`);
  const rise = frames.slice(Math.round(5 * FPS), Math.round(6 * FPS)).map((f) => f.wrist.y);
  const steps = rise.slice(1).map((y, i) => Math.abs(y - rise[i]));
  const way = at(6.4).wrist.y - restY;
  assert.ok(Math.max(...steps) < 0.45 * way, `largest step ${Math.max(...steps).toFixed(3)} of ${way.toFixed(3)}`);
  assert.ok(at(6.4).weight === 1, 'back');
});

test('a start with the arms out of the picture, a track lost and a hand found never fling the arm out sideways', () => {
  // Out of the picture, then a hand in front of the chest, then out again.
  const placement = HOLDS['a thumbs-up held by the face, its pose wrist unsure'];
  const frames = run((t) => (t >= 1 && t < 2.5 ? placement : null), 4.5);
  const shoulder = posedJoints(vrm, {}).at('rightUpperArm');
  for (const f of frames) {
    // Sideways: the hand well out beyond the shoulder at about its height (a T-pose or near it).
    const sideways = -(f.wrist.x - shoulder.x) > 0.25 && Math.abs(f.wrist.y - shoulder.y) < 0.15;
    assert.ok(!sideways, `at ${f.t.toFixed(2)} s the arm is out sideways: ${f.wrist.toArray()}`);
  }
  assert.equal(frames[10].weight, 0, 'at rest before the arm is seen');
});

test('an arm whose frames stop changing holds, since the host sends only changed frames; one whose frames stop altogether rests', () => {
  const follower = new ArmFollower('right');
  const frame = performerFrame({ right: HOLDS['a fist raised above the head'] });
  for (let i = 0; i < 15; ++i) follower.observe(frame, i / FPS, OPTIONS);
  let shown;
  // Rendering goes on at 30 frames a second with no new hands frame for a second.
  for (let i = 15; i < 45; ++i) shown = follower.step(i / FPS, 1 / FPS, OPTIONS);
  assert.equal(shown.weight, 1);
  for (let i = 45; i < 150; ++i) shown = follower.step(i / FPS, 1 / FPS, OPTIONS);
  assert.equal(shown.weight, 0, 'no frame for over three seconds');
});

// The page's arm path on recorded landmarks of real people, put on the sample avatar and read back
// through three.js: MediaPipe's own hands and poses on the selfie clip (tests/data/footage/golden),
// and the poses our pose landmarker found in the two performer clips and in the built-in sample clip
// (tests/data/footage/*-pose.jsonl, kanvel-pose-recorder; no hands: a record of the host's hands is
// not kept). Both mirror settings throughout: mirrored, her arm is the avatar's other arm.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { onScreen, sampleAvatar } from './support/performer.mjs';
import { goldenRecording, heightFigures, heights, other, poseRecording, replay, trackerRecording } from './support/recorded.mjs';
import { golden } from './support/performer.mjs';
import { SIDES } from '../src/armRig.mjs';
import { TIMES } from '../src/armFollower.mjs';

const vrm = await sampleAvatar();
const MIRRORS = [false, true];
const fixed = (v) => (Number.isFinite(v) ? v.toFixed(3) : '–');

function report(name, recording, sides) {
  const out = [];
  for (const mirror of MIRRORS) {
    const replayed = replay(vrm, recording, { mirror });
    for (const side of sides) {
      const f = heightFigures(heights(replayed, side, { mirror }), recording.fps, TIMES.confirm + TIMES.entry);
      console.log(`${name}, her ${side} arm${mirror ? ', mirrored' : ''}: held ${f.held} frames, height error mean ${fixed(f.meanError)} max ${fixed(f.maxError)} arm lengths; `
        + `r ${fixed(f.r)} over ${f.inView} frames in view (her height's spread ${fixed(f.spread)})`);
      out.push({ side, mirror, ...f });
    }
  }
  return out;
}

// Her hands before her chest, one of them cut off by the picture's lower edge much of the time.
test("the selfie clip: the avatar's hand height follows hers within 0.1 arm lengths held and with r ≥ 0.85", () => {
  for (const f of report('selfie clip', goldenRecording('selfie'), SIDES)) {
    const what = `her ${f.side} arm${f.mirror ? ', mirrored' : ''}`;
    assert.ok(f.held >= 25, `${what}: held for ${f.held} frames`);
    assert.ok(f.maxError <= 0.1, `${what}: ${f.maxError.toFixed(3)} arm lengths off while held`);
    assert.ok(f.r >= 0.85, `${what}: r ${f.r.toFixed(3)}`);
  }
});

// A still picture panned and zoomed: her heights hold still but for the pose's own noise, so the
// correlation says nothing there (it is printed); the held heights must agree.
for (const [name, sides] of [['person-raised-hand', ['right']], ['person-seated', SIDES]]) {
  test(`${name}: the avatar's hand height holds hers within 0.1 arm lengths`, () => {
    for (const f of report(name, poseRecording(`${name}-pose.jsonl`), sides)) {
      const what = `her ${f.side} arm${f.mirror ? ', mirrored' : ''}`;
      assert.ok(f.held >= 25, `${what}: held for ${f.held} frames`);
      assert.ok(f.maxError <= 0.1, `${what}: ${f.maxError.toFixed(3)} arm lengths off while held`);
      if (f.spread >= 0.05) assert.ok(f.r >= 0.85, `${what}: r ${f.r.toFixed(3)}`);
    }
  });
}

// The sample clip (Megamind.avi, played at 30 frames a second as the sample device plays it): the
// woman's left arm is never in the picture, though the pose model guesses its wrist on her chest now
// and then. The avatar's arm that copies it rests: its hand is in the picture in at most one frame in
// twenty, easing in and out included. (Her right hand, at her shoulder with the glass, may follow.)
// The host's hands are not recorded, so the pose alone plays, and then the pose with the stray hands
// a hand tracker gives now and then on such a clip: in a quarter of the seconds, one frame of a hand
// at the picture's lower edge below her left shoulder, and twice a loop her right hand, three frames
// long, given to her left side.
function sampleShown(recording) {
  return MIRRORS.map((mirror) => {
    const replayed = replay(vrm, recording, { mirror });
    const side = mirror ? other('left') : 'left';
    const shown = replayed.frames.filter((f) => [f[side].wrist, f[side].tip].some((p) => {
      const [x, y] = onScreen(p, f.head.y);
      return x >= 0 && x <= 1920 && y >= 0 && y <= 1080;
    })).length;
    // Either arm out sideways: the hand well out beyond its shoulder at about its height.
    const sideways = replayed.frames.filter((f) => SIDES.some((s) => f[s].weight > 0
      && (s === 'left' ? 1 : -1) * (f[s].wrist.x - f[s].shoulder.x) > 0.25 && Math.abs(f[s].wrist.y - f[s].shoulder.y) < 0.15)).length;
    return { mirror, side, shown, sideways, share: shown / replayed.frames.length, frames: replayed.frames.length };
  });
}

const STRAY = golden('ref_hands_selfie.json').frames[0].result.hands[0];
function strayHand(frame, [x, y], score = 0.9) {
  const [x0, y0] = STRAY.landmarks[0];
  const normalized = STRAY.landmarks.map(([px, py, pz]) => [px - x0 + x, py - y0 + y, pz]);
  return { score, isRight: false, hasWorld: true, landmarks: normalized.map(([a, b, c]) => [a * 224, b * 224, c * 224]), normalized, world: STRAY.world.map((p) => p.slice(0, 3)) };
}

function withStrayHands(recording) {
  const frames = recording.frames.map((frame, i) => {
    if (!frame.pose) return frame;
    const second = Math.floor(i / recording.fps);
    const n = frame.pose.normalized;
    if (second % 4 === 1 && i % recording.fps === 7) return { ...frame, hands: [strayHand(frame, [n[11][0], 0.97])] };
    const burst = i % 170;
    if (burst >= 40 && burst < 43 && frame.pose.visibility[16] >= 0.5) return { ...frame, hands: [strayHand(frame, n[16].slice(0, 2))] };
    return frame;
  });
  return { ...recording, frames };
}

// What the hand landmarker makes of the foreground man's hair and ear where the pose guesses her
// hidden left wrist: a hand held there frame after frame for a second and a half every four seconds,
// its handedness wavering between a half and 0.84.
const WAVERING = [0.55, 0.7, 0.84, 0.62, 0.78, 0.51, 0.8];
function withAHandInHisHair(recording) {
  const frames = recording.frames.map((frame, i) => {
    if (!frame.pose || i % (4 * recording.fps) >= 45) return frame;
    return { ...frame, hands: [strayHand(frame, frame.pose.normalized[15].slice(0, 2), WAVERING[i % WAVERING.length])] };
  });
  return { ...recording, frames };
}

test("the sample clip: the arm copying the woman's unseen left arm rests and no arm stands out sideways, both mirror settings", () => {
  const recording = poseRecording('sample-clip-pose.jsonl', { width: 720, height: 528, fps: 30 });
  for (const [name, played] of [['pose alone', recording], ['with stray hands', withStrayHands(recording)],
    ['with a hand in his hair', withAHandInHisHair(recording)],
    ['as the hand tracker published it', trackerRecording('sample-clip-hands.jsonl', { width: 720, height: 528, fps: 30 })]]) {
    for (const { mirror, side, shown, sideways, share, frames } of sampleShown(played)) {
      console.log(`sample clip, ${name}${mirror ? ', mirrored' : ''}: the avatar's ${side} hand in the picture in ${shown} of ${frames} frames (${(100 * share).toFixed(1)} %); an arm out sideways in ${sideways}`);
      assert.ok(share <= 0.05, `${name}${mirror ? ', mirrored' : ''}: ${(100 * share).toFixed(1)} % of the frames`);
      assert.equal(sideways, 0, `${name}${mirror ? ', mirrored' : ''}: an arm out sideways`);
    }
  }
});

// An arm that comes in, and arms that stay as they are: the page's arm path on a raise from out of the
// picture made from a real recording (support/raise.mjs), and on the recorded poses of two performers
// holding still, looped to half a minute. Both mirror settings throughout: mirrored, her arm is the
// avatar's other arm.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sampleAvatar } from './support/performer.mjs';
import { heights, pearson, poseRecording, replay, trackerRecording } from './support/recorded.mjs';
import { raiseRecording, RAISES } from './support/raise.mjs';
import { SIDES } from '../src/armRig.mjs';

const vrm = await sampleAvatar();
const MIRRORS = [false, true];
const setting = (mirror) => (mirror ? ', mirrored' : '');

// One raise of a replay: from its start to 0.6 s after its end, the frames with her wrist in the
// picture; when the tracker's first hand came; when the avatar's hand started up (0.05 of its arm's
// length above rest) and when each reached 90 % of its rise.
function raiseFigures(replayed, series, fps, { start, end }) {
  const from = Math.round(start * fps);
  const to = Math.round((end + 0.6) * fps);
  const frames = [];
  for (let i = from; i < to; ++i) if (series[i].inView) frames.push(i);
  const firstHand = replayed.frames.findIndex((f, i) => i >= from && f.raw.hands.length > 0);
  const started = series.findIndex((s, i) => i >= from && s.avatar > series[from].avatar + 0.05);
  const ninety = (key) => {
    const top = Math.max(...series.slice(from, to).map((s) => s[key]));
    return series.findIndex((s, i) => i >= from && s[key] >= series[from][key] + 0.9 * (top - series[from][key]));
  };
  return {
    r: pearson(frames.map((i) => series[i].hers), frames.map((i) => series[i].avatar)),
    inView: frames.length,
    startAfterHand: (started - firstHand) / fps,
    lagFrames: ninety('avatar') - ninety('hers'),
    top: { hers: Math.max(...series.slice(from, to).map((s) => s.hers)), avatar: Math.max(...series.slice(from, to).map((s) => s.avatar)) },
  };
}

// Her right arm swung up from below the picture to a fist above her head, twice (the second time after
// the arm was let go): with the pose sure of her wrist once it is inside the picture, and with the pose
// unsure of it, so that only the tracker's hand brings the arm in.
for (const [name, sure] of [['the pose sure of her wrist', 0.97], ['only her tracked hand', 0.8]]) {
  test(`a raise from out of the picture, ${name}: the arm comes in on her first hand and rises with hers`, () => {
    const recording = raiseRecording({ sure });
    for (const mirror of MIRRORS) {
      const replayed = replay(vrm, recording, { mirror });
      const series = heights(replayed, 'right', { mirror });
      RAISES.forEach((raise, k) => {
        const f = raiseFigures(replayed, series, recording.fps, raise);
        const what = `raise ${k + 1}${setting(mirror)}`;
        console.log(`${name}, ${what}: r ${f.r.toFixed(3)} over ${f.inView} frames in view; the avatar's hand starts ${(1000 * f.startAfterHand).toFixed(0)} ms after her first hand, `
          + `reaches 90 % of its rise ${f.lagFrames} frames after hers; top ${f.top.avatar.toFixed(2)} arm lengths above the shoulder (hers ${f.top.hers.toFixed(2)})`);
        assert.ok(f.r >= 0.85, `${what}: r ${f.r.toFixed(3)}`);
        assert.ok(f.startAfterHand <= 0.15 + 1e-9, `${what}: starts ${f.startAfterHand.toFixed(3)} s after her first hand`);
        assert.ok(f.lagFrames <= 3, `${what}: 90 % of the rise ${f.lagFrames} frames after hers`);
        assert.ok(Math.abs(f.top.avatar - f.top.hers) <= 0.1, `${what}: up to ${f.top.avatar.toFixed(2)} for her ${f.top.hers.toFixed(2)}`);
      });
    }
  });
}

// A still performer: her raised hand and her other arm folded, its hand at the picture's lower edge,
// where the pose's wrist wavers in and out of the picture and about every bar; and both her hands on
// her knees, their wrists' visibility wavering about the bar an arm needs to come in. Looped to 30 s,
// as the application plays a clip: each arm comes in or goes at most twice. The poses alone, and the
// raised hand's clip as the application's hand tracker published it, hands and pose.
const STILL = [
  ['person-raised-hand, the pose alone', () => poseRecording('person-raised-hand-pose.jsonl')],
  ['person-seated, the pose alone', () => poseRecording('person-seated-pose.jsonl')],
  ['person-raised-hand, as the hand tracker published it', () => trackerRecording('person-raised-hand-hands.jsonl')],
];
for (const [name, load] of STILL) {
  test(`${name}, held still for 30 s: each arm follows steadily or rests steadily`, () => {
    const recording = load();
    const looped = { ...recording, frames: Array.from({ length: 3 }, () => recording.frames).flat() };
    for (const mirror of MIRRORS) {
      const replayed = replay(vrm, looped, { mirror });
      for (const side of SIDES) {
        let changes = 0;
        let following = 0;
        replayed.frames.forEach((f, i) => {
          following += f[side].following ? 1 : 0;
          if (f[side].following !== (i > 0 ? replayed.frames[i - 1][side].following : false)) ++changes;
        });
        const what = `${name}, the avatar's ${side} arm${setting(mirror)}`;
        console.log(`${what}: ${changes} changes between following and rest in 30 s, following ${(100 * following / replayed.frames.length).toFixed(0)} % of the time`);
        assert.ok(changes <= 2, `${what}: ${changes} changes`);
      }
    }
  });
}

// Recorded performers replayed through the page's own arm path: hands frames built from recorded
// landmarks as the host builds them, fed to the page's followers at the recording's rate, solved and
// put on the sample avatar's bones, and read back by three.js's forward kinematics.
import { readFileSync } from 'node:fs';
import { armJoints, easedArm, rigFromVRM, SIDES } from '../../src/armRig.mjs';
import { ArmFollower } from '../../src/armFollower.mjs';
import { mirrored, posedJoints } from './performer.mjs';
import { inPicture, trackedHand } from '../../src/poseSolver.mjs';

const footage = (name) => new URL(`../../../tests/data/footage/${name}`, import.meta.url);
export const OPTIONS = { smoothingStrength: 0.15, limbEntryPercent: 100, limbReturnPercent: 100, poseWristSource: 'pose', poseEnabled: true, poseShoulderUpDown: true };
export const POSE_ARM = { left: { shoulder: 11, elbow: 13, wrist: 15 }, right: { shoulder: 12, elbow: 14, wrist: 16 } };
export const other = (side) => (side === 'left' ? 'right' : 'left');

// kanvel-pose-recorder's lines: the pose alone, no hands (a record of the host's hands is not kept).
export function poseRecording(name, { width = 640, height = 480, fps = 30 } = {}) {
  const lines = readFileSync(footage(name), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  return { fps, frames: lines.map((line) => ({ leftMaybeLost: false, rightMaybeLost: false, imageWidth: width, imageHeight: height, hands: [],
    pose: line ? { normalized: line.n.map(([x, y, z]) => [x, y, z]), visibility: line.n.map((p) => p[3]), world: line.w } : null })) };
}

// kanvel-hands-recorder's lines: what the application's hand tracker published on each frame of a
// clip, hands and pose, as the host hands them to the page unmirrored.
export function trackerRecording(name, { width = 640, height = 480, fps = 30 } = {}) {
  const lines = readFileSync(footage(name), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  return { fps, frames: lines.map((line) => {
    const lost = (right) => line.h.some((h) => h.r === right && h.l);
    return { leftMaybeLost: lost(false), rightMaybeLost: lost(true), imageWidth: width, imageHeight: height,
      hands: line.h.map((h) => ({ score: h.s, isRight: h.r, hasWorld: h.w.length >= 21, normalized: h.n, landmarks: h.n.map((q) => q.map((v) => v * 224)), world: h.w })),
      pose: line.p ? { normalized: line.p.n.map(([x, y, z]) => [x, y, z]), visibility: line.p.n.map((q) => q[3]), world: line.p.w } : null };
  }) };
}

// MediaPipe's own hands and pose on each frame of a clip (golden/ref_hands_*.json, ref_pose_*.json), as
// the hands frames the host sends unmirrored: each hand on the performer's own side (MediaPipe's
// labels assume a mirrored picture, so its "Left" is her right hand), left first; a hand found twice
// on one side (MediaPipe counts one hand twice now and then) is one hand.
export function goldenRecording(clip) {
  const hands = JSON.parse(readFileSync(footage(`golden/ref_hands_${clip}.json`)));
  const poses = JSON.parse(readFileSync(footage(`golden/ref_pose_${clip}.json`)));
  const fps = 1000 / hands.config.frameMs;
  const frames = poses.frames.map((p, i) => {
    const found = hands.frames[i].result ? hands.frames[i].result.hands : [];
    const bySide = {};
    for (const h of found) {
      const side = h.handedness.label === 'Left' ? 'right' : 'left';
      if (!bySide[side] || h.handedness.score > bySide[side].score) {
        bySide[side] = { score: h.handedness.score, isRight: side === 'right', hasWorld: true, landmarks: h.landmarks.map(([x, y, z]) => [x * 224, y * 224, z * 224]),
          normalized: h.landmarks.map(([x, y, z]) => [x, y, z]), world: h.world.map(([x, y, z]) => [x, y, z]) };
      }
    }
    const r = p.result;
    return { leftMaybeLost: false, rightMaybeLost: false, imageWidth: p.width, imageHeight: p.height, hands: SIDES.filter((s) => bySide[s]).map((s) => bySide[s]),
      pose: r ? { normalized: r.landmarks.map(([x, y, z]) => [x, y, z]), visibility: r.landmarks.map((l) => l[3] ?? 0), world: r.world } : null };
  });
  return { fps, frames };
}

const vrmRotations = (side, r) => ({ [`${side}Shoulder`]: r.shoulder, [`${side}UpperArm`]: r.upper, [`${side}LowerArm`]: r.lower, [`${side}Hand`]: r.hand });

// Plays a recording through the page's followers and solve; per frame and avatar side: the arm's
// weight, whether it follows, and its joints (body frame of the avatar, from three.js).
export function replay(vrm, recording, { mirror = false, options = OPTIONS } = {}) {
  const rig = rigFromVRM(vrm);
  const followers = { left: new ArmFollower('left'), right: new ArmFollower('right') };
  const out = [];
  recording.frames.forEach((raw, i) => {
    const t = i / recording.fps;
    const frame = mirror && raw.pose ? mirrored(raw) : raw;
    const rotations = {};
    const shown = {};
    for (const side of SIDES) {
      followers[side].observe(frame, t, options);
      shown[side] = followers[side].step(t, 1 / recording.fps, options);
      Object.assign(rotations, vrmRotations(side, easedArm(rig, side, shown[side].goal, shown[side].weight, { shoulderUpDown: options.poseShoulderUpDown })));
    }
    const j = posedJoints(vrm, rotations);
    const entry = { raw, frame, head: j.head };
    for (const side of SIDES) {
      entry[side] = { weight: shown[side].weight, following: followers[side].tracked, shoulder: j.at(`${side}UpperArm`), elbow: j.at(`${side}LowerArm`), wrist: j.at(`${side}Hand`),
        tip: j.at(`${side}MiddleDistal`) };
    }
    out.push(entry);
  });
  return { rig, frames: out };
}

const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
const median = (values) => { const s = values.slice().sort((a, b) => a - b); return s[s.length >> 1]; };

export function pearson(xs, ys) {
  const n = xs.length;
  const mx = xs.reduce((a, b) => a + b, 0) / n;
  const my = ys.reduce((a, b) => a + b, 0) / n;
  let sxy = 0;
  let sxx = 0;
  let syy = 0;
  for (let i = 0; i < n; ++i) {
    sxy += (xs[i] - mx) * (ys[i] - my);
    sxx += (xs[i] - mx) ** 2;
    syy += (ys[i] - my) ** 2;
  }
  return sxy / Math.sqrt(sxx * syy);
}

// Her wrist is in view where the pose sees it inside the picture (not on its very edge, where a hand
// cut off by the frame leaves the pose guessing) or the hand tracker holds her hand.
export function wristInView(frame, side) {
  const w = POSE_ARM[side].wrist;
  return ((frame.pose.visibility[w] ?? 0) >= 0.5 && inPicture(frame.pose.normalized[w], 0.03)) || !!trackedHand(frame, side);
}

// Per frame, the performer's `side` wrist above her shoulder in her own arm lengths (her world
// landmarks; her arm's length their median over the clip) and the avatar's hand above its shoulder in
// its own, on the avatar's side the mirror setting gives her arm.
export function heights(replayed, side, { mirror = false } = {}) {
  const P = POSE_ARM[side];
  const avatarSide = mirror ? other(side) : side;
  const arm = replayed.rig.arms[avatarSide];
  const avatarLength = arm.upperLength + arm.lowerLength;
  const posed = replayed.frames.filter((f) => f.raw.pose);
  const herLength = median(posed.map(({ raw: { pose: { world: w } } }) => distance(w[P.shoulder], w[P.elbow]) + distance(w[P.elbow], w[P.wrist])));
  return replayed.frames.map((f) => {
    if (!f.raw.pose) return null;
    const w = f.raw.pose.world;
    const a = f[avatarSide];
    return { hers: (w[P.shoulder][1] - w[P.wrist][1]) / herLength, avatar: (a.wrist.y - a.shoulder.y) / avatarLength, inView: wristInView(f.raw, side) };
  });
}

// How the avatar's hand height follows hers, over the frames with her wrist in view once the arm has
// had its entry time to come in from rest: the correlation; and over those of them in which she holds
// it (within 0.04 arm lengths over the half second around), the mean and largest difference.
export function heightFigures(series, fps, entry) {
  let since = null;
  const settled = series.map((s, i) => {
    if (!s || !s.inView) { since = null; return false; }
    if (since === null) since = i;
    return (i - since) / fps >= entry;
  });
  const half = Math.round(fps / 4);
  const errors = [];
  series.forEach((s, i) => {
    if (!settled[i] || i < half || i + half >= series.length) return;
    const window = series.slice(i - half, i + half + 1);
    if (window.some((w) => !w || !w.inView)) return;
    const h = window.map((w) => w.hers);
    if (Math.max(...h) - Math.min(...h) < 0.04) errors.push(Math.abs(s.avatar - s.hers));
  });
  const followed = series.filter((s, i) => settled[i]);
  const hers = followed.map((s) => s.hers);
  const mean = hers.reduce((a, b) => a + b, 0) / Math.max(1, hers.length);
  return {
    held: errors.length, meanError: errors.reduce((a, b) => a + b, 0) / Math.max(1, errors.length), maxError: Math.max(0, ...errors),
    inView: followed.length, r: followed.length > 2 ? pearson(hers, followed.map((s) => s.avatar)) : NaN,
    spread: Math.sqrt(hers.reduce((a, b) => a + (b - mean) ** 2, 0) / Math.max(1, hers.length)),
  };
}

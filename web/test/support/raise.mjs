// A raise from out of the picture, made from a real recording: the pose our pose landmarker found in
// person-raised-hand.mp4 (tests/data/footage/person-raised-hand-pose.jsonl), framed a little wider
// so that a fist above her head stays in the picture, with her right arm swung from hanging below the
// picture's lower edge up to a fist above her head, held there, lowered out of the picture and raised
// again. Everything but that arm is the recording's, frame by frame, noise and all; the arm's joints
// carry the recording's own noise of her raised wrist about her shoulder, and its hand is MediaPipe's own
// landmarks of her right hand in business-person.png (the still the clip was made from), turned with
// her forearm, with the hand landmarker's own noise (steadier than the pose's). The hand tracker's hand
// arrives as it does in the application: from the fourth frame after her wrist enters the picture on,
// while it stays inside.
import { readFileSync } from 'node:fs';
import { gaussian, golden, NOISE } from './performer.mjs';

const footage = (name) => new URL(`../../../tests/data/footage/${name}`, import.meta.url);
const WIDTH = 640;
const HEIGHT = 480;
// The wider framing: the picture scaled about its centre and moved down a little.
const SCALE = 0.78;
const SHIFT_Y = 0.09;
const UPPER = 0.27;  // her upper arm and forearm, metres
const FORE = 0.25;
const HAND_LAG = 4;  // frames from her wrist entering the picture to the tracker's first hand
const RIGHT = { shoulder: 12, elbow: 14, wrist: 16, pinky: 18, index: 20, thumb: 22 };

const smoothstep = (x) => { const t = Math.max(0, Math.min(1, x)); return t * t * (3 - 2 * t); };
const deg = (d) => (d * Math.PI) / 180;
// A direction of her right arm's bones (tracker axes: x right, y down, z away from the camera):
// `flex` raises it forwards from hanging straight down (90 degrees points it at the camera, 180
// straight up), `out` opens it sideways, away from her body (the picture's left).
function direction([flex, out]) {
  const c = Math.cos(out);
  return [-Math.sin(out), Math.cos(flex) * c, -Math.sin(flex) * c];
}

// Her arm over time (seconds): the upper arm's and the forearm's (flex, out) angles.
const HANGING = [[deg(4), deg(8)], [deg(6), deg(6)]];
const RAISED = [[deg(140), deg(40)], [deg(175), deg(-25)]];
export const PHASES = [  // [until (s), from, to]
  [0.6, HANGING, HANGING],
  [1.6, HANGING, RAISED],    // the first raise, a second long
  [3.2, RAISED, RAISED],     // her fist held above her head
  [4.0, RAISED, HANGING],    // lowered out of the picture
  [5.6, HANGING, HANGING],
  [6.5, HANGING, RAISED],    // and raised again, quicker
  [8.0, RAISED, RAISED],
];
export const RAISES = [{ start: 0.6, end: 1.6 }, { start: 5.6, end: 6.5 }];
export const HOLDS = [{ start: 1.6, end: 3.2 }, { start: 6.5, end: 8.0 }];  // her fist held above her head

const mix = (a, b, k) => a.map((v, i) => v + (b[i] - v) * k);
function armAngles(t) {
  let from = 0;
  for (const [until, a, b] of PHASES) {
    if (t < until) {
      const k = smoothstep((t - from) / (until - from));
      return [mix(a[0], b[0], k), mix(a[1], b[1], k)];
    }
    from = until;
  }
  return PHASES.at(-1)[2];
}

const frame = (p) => [0.5 + (p[0] - 0.5) * SCALE, 0.5 + (p[1] - 0.5) * SCALE + SHIFT_Y, p[2]];
const inside = (p) => p[0] >= 0 && p[0] <= 1 && p[1] >= 0 && p[1] <= 1;
// The visibility the pose model gives a joint near the picture's edge (the lesser of visibility and
// presence): sure well inside, a guess outside.
const visibilityAt = ([x, y], sure) => 0.3 + (sure - 0.3) * Math.max(0, Math.min(1, Math.min(x, 1 - x, y, 1 - y) / 0.12));

// Her right hand in business-person.png, in pixels about its wrist, with its world points.
function herHand() {
  const still = golden('ref_hands_stills.json').frames.find((f) => f.frame === 'business-person.png');
  const hand = still.result.hands.find((h) => h.handedness.label === 'Left');  // MediaPipe names her right hand "Left"
  const [w, h] = [still.width, still.height];
  const px = hand.landmarks.map(([x, y, z]) => [x * w, y * h, z * w]);
  return { px, world: hand.world.map((p) => p.slice(0, 3)), score: hand.handedness.score };
}

// Turns 2-vectors (x, y) by `angle`, keeping z.
const turned = ([x, y, z], c, s) => [x * c - y * s, x * s + y * c, z];

// `sure`: the visibility the pose gives her moving arm's joints well inside the picture; below the bar
// an arm at rest needs from the pose alone (0.85), only the tracked hand brings the arm in.
export function raiseRecording({ sure = 0.97 } = {}) {
  const lines = readFileSync(footage('person-raised-hand-pose.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  // Her raised wrist's own frame-to-frame noise: its place about her shoulder (which carries the clip's
  // pan and zoom) less its mean there.
  const offset = (l, key, k) => l[key][RIGHT.wrist][k] - l[key][RIGHT.shoulder][k];
  const mean = (key) => [0, 1, 2].map((k) => lines.reduce((a, l) => a + offset(l, key, k), 0) / lines.length);
  const wristMean = { n: mean('n'), w: mean('w') };
  const hand = herHand();
  const knuckle = hand.px[9].map((v, k) => v - hand.px[0][k]);
  const handAngle = Math.atan2(knuckle[1], knuckle[0]);
  const handPixels = Math.hypot(knuckle[0], knuckle[1]);
  const fps = 25;
  const count = Math.round(PHASES.at(-1)[0] * fps);
  const frames = [];
  let enteredAt = null;
  const random = gaussian(11);
  for (let i = 0; i < count; ++i) {
    const t = i / fps;
    const line = lines[i % lines.length];
    const normalized = line.n.map((p) => frame(p));
    const visibility = line.n.map((p) => p[3]);
    const world = line.w.map((p) => p.slice());
    // Pixels of the wider picture per metre of her world, from her shoulders.
    const [l, r] = [normalized[11], normalized[12]];
    const perMetre = Math.hypot((l[0] - r[0]) * WIDTH, (l[1] - r[1]) * HEIGHT) / Math.hypot(world[11][0] - world[12][0], world[11][1] - world[12][1]);
    const [up, fore] = armAngles(t).map(direction);
    const shoulderW = world[RIGHT.shoulder];
    const noiseN = [0, 1].map((k) => offset(line, 'n', k) - wristMean.n[k]);
    const noiseW = [0, 1, 2].map((k) => offset(line, 'w', k) - wristMean.w[k]);
    // A joint `offset` from her shoulder (metres): its world and picture points, with the pose's noise;
    // and where it is in the picture without that noise.
    const place = (index, offset) => {
      const w = offset.map((v, k) => shoulderW[k] + v + noiseW[k]);
      world[index] = w;
      const s = normalized[RIGHT.shoulder];
      const exact = [s[0] + (offset[0] * perMetre) / WIDTH, s[1] + (offset[1] * perMetre) / HEIGHT, line.n[index][2]];
      const n = [exact[0] + noiseN[0] * SCALE, exact[1] + noiseN[1] * SCALE, exact[2]];
      normalized[index] = n;
      visibility[index] = visibilityAt(n, sure);
      return exact;
    };
    const elbowAt = up.map((v) => v * UPPER);
    const wristAt = elbowAt.map((v, k) => v + FORE * fore[k]);
    place(RIGHT.elbow, elbowAt);
    const exactWrist = place(RIGHT.wrist, wristAt);
    const wrist = normalized[RIGHT.wrist];
    for (const [index, side] of [[RIGHT.pinky, -0.02], [RIGHT.index, 0.02], [RIGHT.thumb, 0.04]]) {
      place(index, [wristAt[0] + 0.07 * fore[0] - side * fore[1], wristAt[1] + 0.07 * fore[1] + side * fore[0], wristAt[2] + 0.07 * fore[2]]);
    }
    if (enteredAt === null && inside(wrist)) enteredAt = i;
    if (!inside(wrist)) enteredAt = null;
    const hands = [];
    if (enteredAt !== null && i >= enteredAt + HAND_LAG) {
      // Her hand turned so that it runs on along her forearm, at the picture's scale.
      const turn = Math.atan2(fore[1], fore[0]) - handAngle;
      const [c, s] = [Math.cos(turn), Math.sin(turn)];
      const size = (0.085 * perMetre) / handPixels;  // wrist to middle knuckle, about 8.5 cm
      const jitter = [random() * NOISE.hand, random() * NOISE.hand];
      const points = hand.px.map((p) => {
        const q = turned(p.map((v, k) => v - hand.px[0][k]), c, s);
        return [exactWrist[0] + jitter[0] + (q[0] * size) / WIDTH, exactWrist[1] + jitter[1] + (q[1] * size) / HEIGHT, (q[2] * size) / WIDTH];
      });
      if (inside(points[0])) {
        const worldTurn = turned([1, 0, 0], c, s);
        hands.push({ score: hand.score, isRight: true, hasWorld: true, normalized: points, landmarks: points.map((p) => p.map((v) => v * 224)),
          world: hand.world.map((p) => turned(p, worldTurn[0], worldTurn[1])) });
      }
    }
    frames.push({ leftMaybeLost: false, rightMaybeLost: false, imageWidth: WIDTH, imageHeight: HEIGHT, hands, pose: { normalized, visibility, world } });
  }
  return { fps, frames };
}

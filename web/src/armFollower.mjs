// One avatar arm's following of the performer's over time: the goals of successive hands frames
// filtered (still hands still, moving hands quick), the wrist's source changed by degrees, and the arm
// brought in quickly to where her hand is when the camera finds it, held for a moment when it loses
// it, then eased to rest.
import { Vector3 } from 'three';
import { VectorOneEuroFilter } from './oneEuro.mjs';
import { BARS, fingerPose, handShare, observeArm, trackedHand } from './poseSolver.mjs';

// At 100 %; "limbEntryPercent" and "limbReturnPercent" scale the speeds (200 % is twice as quick).
// An arm comes in quickly: her hand moves on while the camera confirms it, and an arm that crawled
// in from rest would meet her motion only at its end.
export const TIMES = { entry: 0.15, hold: 0.35, rest: 0.7, sourceChange: 0.25, fingersRest: 0.4, stale: 1.5, confirm: 0.1 };

// The handedness score a tracked hand needs on every frame of its first moment to bring an arm in.
const ENTRY_HAND_SCORE = 0.85;

// The filters' settings at the default smoothing (0.15). Goals are in arm lengths, so one setting
// fits every performer's size and distance from the camera.
const BASE_MIN_CUTOFF = 0.35;  // Hz, when still
const BETA = 0.7;                // cut-off added per arm length a second
const DERIVATIVE_CUTOFF = 1.0; // Hz
const DEPTH_CALM = 0.5;

export function filterSettings(smoothingStrength) {
  const s = Math.min(0.95, Math.max(0, Number.isFinite(Number(smoothingStrength)) ? Number(smoothingStrength) : 0.15));
  // 0 follows nearly raw, 0.15 is the default, 0.95 is very calm.
  const scale = Math.pow(1 - s, 2) / Math.pow(0.85, 2);
  return { minCutoff: BASE_MIN_CUTOFF * scale, beta: BETA * (0.5 + 0.5 * scale), derivativeCutoff: DERIVATIVE_CUTOFF };
}

const speedOf = (percent) => Math.max(0.05, (Number.isFinite(Number(percent)) ? Number(percent) : 100) / 100);
const approach = (value, goal, step) => (value < goal ? Math.min(goal, value + step) : Math.max(goal, value - step));
const vec = (v) => [v.x, v.y, v.z];
const fromArray = ([x, y, z]) => new Vector3(x, y, z);

// The arm's share of its goal for the linear weight `w`: rising, quick at first and slowing to the
// goal; falling, gentle at both ends. Where the way turns the weight takes the value on the new curve
// that shows what was shown, so the arm never jumps.
const CURVES = {
  rising: { shown: (w) => 1 - (1 - w) * (1 - w), weight: (e) => 1 - Math.sqrt(Math.max(0, 1 - e)) },
  falling: { shown: (w) => w * w * (3 - 2 * w), weight: (e) => 0.5 - Math.sin(Math.asin(Math.max(-1, Math.min(1, 1 - 2 * e))) / 3) },
};

export class ArmFollower {
  constructor(side) {
    this.side = side;
    this.filters = { plane: new VectorOneEuroFilter(), depth: new VectorOneEuroFilter(), pole: new VectorOneEuroFilter(), along: new VectorOneEuroFilter(),
      thumbSide: new VectorOneEuroFilter(), fingers: new VectorOneEuroFilter(), crown: new VectorOneEuroFilter() };
    this.reset();
  }

  // Back to rest at once, as when a model loads.
  reset() {
    for (const f of Object.values(this.filters)) f.reset();
    this.weight = 0;
    this.shown = 0;
    this.rising = false;
    this.fingerWeight = 0;
    this.handShare = 0;
    this.poleShare = 0;
    this.handOrientationShare = 0;
    this.goal = null;
    this.fingers = null;
    this.following = false;
    this.lostSince = null;
    this.foundSince = null;
    this.letGoAt = -Infinity;
    this.handLostSince = -Infinity;
    this.lastFrameAt = null;
  }

  // True while the arm follows the camera, held through short losses (the page's arm reports).
  get tracked() { return this.following; }

  // The camera shows an arm that is not followed: from rest its goal starts afresh, no filter
  // dragging it from where it was last.
  arriving(t) {
    if (this.weight === 0) this.forgetGoal();
    this.foundSince = t;
  }

  letGo(t) {
    this.following = false;
    this.lostSince = null;
    this.letGoAt = t;
  }

  // A hands frame at time `t` (seconds).
  observe(frame, t, options) {
    const dt = this.lastFrameAt === null ? 0 : Math.min(0.5, Math.max(0, t - this.lastFrameAt));
    this.lastFrameAt = t;
    const settings = filterSettings(options.smoothingStrength);
    for (const f of Object.values(this.filters)) f.configure(settings);
    // The pose's depth is its least sure coordinate and shows least in the picture: calmer still.
    this.filters.depth.configure({ ...settings, minCutoff: settings.minCutoff * DEPTH_CALM, beta: settings.beta * DEPTH_CALM });
    this.filters.crown.configure({ ...settings, minCutoff: settings.minCutoff * DEPTH_CALM, beta: settings.beta * DEPTH_CALM });
    const pose = options.poseEnabled ? frame.pose : null;
    const hand = trackedHand(frame, this.side);
    const shareGoal = pose ? handShare(pose, this.side, hand, options.poseWristSource) : 0;
    this.handShare = this.goal ? approach(this.handShare, shareGoal, dt / TIMES.sourceChange) : shareGoal;
    // The bar the pose's wrist must clear, by what the arm is doing: held by a lower bar than it
    // needed to come in, and, once a wrist let it go, back only on a plainly better reading (a
    // performer who holds still keeps a wrist that wavers about a bar where it is).
    const bar = this.following ? BARS.hold : (this.letGoAt > -Infinity ? BARS.return : BARS.enter);
    let seen = pose ? observeArm({ ...frame, pose }, this.side, { wristSource: options.poseWristSource, handWeight: hand ? this.handShare : 0, bar }) : null;
    // An arm at rest comes in only once the camera has shown it for a moment: a hand the tracker finds
    // for a frame or two where there is none (at the picture's edge, on the other hand) would
    // otherwise fling the arm in and hold it there, and the pose's own guess of that wrist after it.
    // A hand that brings an arm in must also be plainly a hand for that moment: the landmark model
    // finds hands in a cartoon's hair and ear with a handedness that wavers between half and nine
    // tenths, where a hand the camera shows is named with near certainty.
    if (!this.following) {
      if (seen && seen.fromHand && !(seen.handScore >= ENTRY_HAND_SCORE)) seen = null;
      if (!seen) {
        this.foundSince = null;
      } else {
        if (this.foundSince === null) this.arriving(t);
        // While the camera confirms it, an arm at rest already reads her hand, so that it comes in
        // with the filters up to her speed, heading for where her hand is now.
        if (this.weight === 0) this.take(seen, dt);
        if (t - this.foundSince < TIMES.confirm) seen = null;
      }
    }
    if (seen) {
      const taken = !this.following && this.weight === 0;  // read above, while confirmed
      this.following = true;
      this.foundSince = null;
      this.lostSince = null;
      if (!taken) this.take(seen, dt);
    } else if (this.following) {
      if (this.lostSince === null) this.lostSince = t;
      // Lost for longer than the hold: the arm is let go, and goes to rest.
      if (t - this.lostSince > TIMES.hold / speedOf(options.limbReturnPercent)) this.letGo(t);
    }
    const points = hand && hand.hasWorld ? fingerPose(hand.world, this.side) : null;
    if (points) {
      this.handLostSince = null;
      this.takeFingers(points, dt);
    } else if (this.handLostSince === null) {
      this.handLostSince = t;
    }
  }

  take(seen, dt) {
    const f = this.filters;
    const first = !this.goal;
    const at = seen.direction.clone().multiplyScalar(seen.reach);
    const wrist = [...f.plane.filter([at.x, at.y], dt), ...f.depth.filter([at.z], dt)];
    this.poleShare = first ? (seen.pole ? 1 : 0) : approach(this.poleShare, seen.pole ? 1 : 0, dt / TIMES.sourceChange);
    const pole = seen.pole ? f.pole.filter(vec(seen.pole), dt) : (f.pole.value || [0, -1, 0]);
    this.handOrientationShare = first ? (seen.hand ? 1 : 0) : approach(this.handOrientationShare, seen.hand ? 1 : 0, dt / TIMES.sourceChange);
    const along = seen.hand ? f.along.filter(vec(seen.hand.along), dt) : f.along.value;
    const thumbSide = seen.hand ? f.thumbSide.filter(vec(seen.hand.thumbSide), dt) : f.thumbSide.value;
    // Her crown moves only with her head, and its noise would shake a raised arm: as calm as depth.
    const crown = Number.isFinite(seen.crown) ? f.crown.filter([seen.crown], dt)[0] : (f.crown.value ? f.crown.value[0] : null);
    const w = fromArray(wrist);
    const reach = w.length();
    this.goal = {
      direction: reach > 1e-6 ? w.clone().divideScalar(reach) : seen.direction.clone(),
      reach,
      pole: fromArray(pole).normalize().multiplyScalar(this.poleShare),
      hand: along && thumbSide ? { along: fromArray(along), thumbSide: fromArray(thumbSide), weight: this.handOrientationShare } : null,
      tilt: seen.tilt,
      crown,
    };
  }

  takeFingers(points, dt) {
    const flat = [];
    for (const { curls, spread } of Object.values(points.fingers)) flat.push(...curls, spread);
    for (const d of points.thumb) flat.push(d.x, d.y, d.z);
    const smooth = this.filters.fingers.filter(flat, dt);
    const fingers = {};
    let i = 0;
    for (const name of Object.keys(points.fingers)) { fingers[name] = { curls: smooth.slice(i, i + 3), spread: smooth[i + 3] }; i += 4; }
    const thumb = [0, 1, 2].map((k) => new Vector3(smooth[i + 3 * k], smooth[i + 3 * k + 1], smooth[i + 3 * k + 2]).normalize());
    this.fingers = { fingers, thumb };
  }

  // Advances the easing by `dt` seconds at time `t`; what the arm shows: its goal (null at rest), how
  // far from rest it stands (0–1, eased) and the fingers' pose with their own share. An arm coming in
  // starts at speed and slows as it arrives (it catches up with a hand already on its way); one going
  // to rest starts and ends gently.
  step(t, dt, options) {
    const entry = speedOf(options.limbEntryPercent);
    const back = speedOf(options.limbReturnPercent);
    // Frames that did not change are not sent again, so only a frame that says so loses an arm; a
    // stream that stopped altogether does too.
    const stale = this.lastFrameAt === null || t - this.lastFrameAt > TIMES.stale;
    const lostTooLong = this.lostSince !== null && t - this.lostSince > TIMES.hold / back;
    if (this.following && (stale || lostTooLong)) this.letGo(t);
    const armHeld = !!(this.following && this.goal);
    if (armHeld !== this.rising) {
      this.rising = armHeld;
      this.weight = CURVES[armHeld ? 'rising' : 'falling'].weight(this.shown);
    }
    this.weight = armHeld ? Math.min(1, this.weight + (dt * entry) / TIMES.entry) : Math.max(0, this.weight - (dt * back) / TIMES.rest);
    this.shown = CURVES[armHeld ? 'rising' : 'falling'].shown(this.weight);
    if (this.weight === 0 && !armHeld && this.foundSince === null) this.forgetGoal();
    const handHeld = !stale && (this.handLostSince === null || t - this.handLostSince <= TIMES.hold / back) && this.fingers;
    this.fingerWeight = handHeld ? Math.min(1, this.fingerWeight + (dt * entry) / TIMES.entry) : Math.max(0, this.fingerWeight - (dt * back) / TIMES.fingersRest);
    return { goal: this.goal, weight: this.shown, fingers: this.fingers, fingerWeight: this.fingerWeight * this.shown };
  }

  // An arm that came to rest starts afresh when it is found again: no filter drags it from where it
  // was lost.
  forgetGoal() {
    this.goal = null;
    for (const k of ['plane', 'depth', 'pole', 'along', 'thumbSide', 'crown']) this.filters[k].reset();
  }
}

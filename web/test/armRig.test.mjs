// The arm solve on the sample avatar: performers' poses as the hands frames give them, the solve put on
// the avatar's bones, and where three.js's forward kinematics then puts its hands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Vector3 } from 'three';
import { arm, mirrored, performerFrame, posedJoints, sampleAvatar } from './support/performer.mjs';
import { armJoints, easedArm, keepOutOfBody, LIMITS, restArm, rigFromPositions, rigFromVRM, solveArm } from '../src/armRig.mjs';
import { observeArm } from '../src/poseSolver.mjs';

const vrm = await sampleAvatar();
const rig = rigFromVRM(vrm);
const cap = (side) => side[0].toUpperCase() + side.slice(1);
const other = (side) => (side === 'left' ? 'right' : 'left');
const out = (side) => (side === 'left' ? 1 : -1);
const HEAD_TOP = 0.22;  // the sample's skull, above its head bone

function rotationsOf(side, r) {
  return { [`${side}Shoulder`]: r.shoulder, [`${side}UpperArm`]: r.upper, [`${side}LowerArm`]: r.lower, [`${side}Hand`]: r.hand };
}

// The avatar's joints for the performer's `performerSide` arm placed as given, on the avatar's side
// the mirror setting puts it.
function solved(placement, performerSide, { mirror = false, camera = 'webcam' } = {}) {
  let frame = performerFrame({ [performerSide]: placement, camera });
  if (mirror) frame = mirrored(frame);
  const side = mirror ? other(performerSide) : performerSide;
  const goal = observeArm(frame, side);
  assert.ok(goal, `the ${side} arm is seen`);
  if (camera === 'webcam') assert.equal(observeArm(frame, other(side)), null, 'the other arm, hanging out of the picture, rests');
  const r = solveArm(rig, side, goal);
  const j = posedJoints(vrm, rotationsOf(side, r));
  return { side, shoulder: j.at(`${side}UpperArm`), elbow: j.at(`${side}LowerArm`), wrist: j.at(`${side}Hand`), tip: j.at(`${side}MiddleDistal`), head: j.head, j };
}

const REACHES = {
  'raised above the head': {
    placement: arm({ upper: [0.45, 0.88, 0.1], fore: [0.05, 1, 0.05], gesture: 'thumbsUp' }),
    check: (a) => {
      assert.ok(a.wrist.y > a.head.y + HEAD_TOP, `wrist ${a.wrist.y.toFixed(3)} above the head's top ${(a.head.y + HEAD_TOP).toFixed(3)}`);
      assert.ok(a.elbow.y > a.shoulder.y + 0.1, 'the upper arm is raised, not only the forearm');
    },
  },
  'reaching across the body': {
    placement: arm({ upper: [0.1, -0.5, 0.85], fore: [-1, 0.25, 0.25] }),
    check: (a) => {
      assert.ok(out(a.side) * a.wrist.x < 0.02, `the hand crosses towards the other side: ${a.wrist.x.toFixed(3)}`);
      assert.ok(a.wrist.z > rig.dimensions.halfDepth, 'in front of the chest, not through it');
    },
  },
  'pointing at the camera': {
    placement: arm({ upper: [0.1, -0.25, 1], fore: [0, 0.05, 1], gesture: 'thumbsUp', hand: { along: [0, 0, 1], thumbSide: [0, 1, 0] } }),
    check: (a) => {
      assert.ok(a.wrist.z > a.shoulder.z + 0.35, `the hand reaches forward: z ${a.wrist.z.toFixed(3)}`);
      assert.ok(a.tip.z > a.wrist.z + 0.03, 'the hand points on, towards the camera');
      const thumb = a.j.at(`${a.side}ThumbDistal`).sub(a.wrist);
      assert.ok(thumb.y > 0.02, `the thumb's side is up: ${thumb.toArray()}`);
    },
  },
  'hands on the hips': {
    placement: arm({ upper: [0.6, -0.75, -0.2], fore: [-0.55, -0.8, 0.2] }),
    camera: 'wide',
    check: (a) => {
      const hips = vrm.humanoid.getRawBoneNode('hips').getWorldPosition(new Vector3());
      assert.ok(Math.abs(a.wrist.y - hips.y) < 0.12, `wrist at the hips' height: ${a.wrist.y.toFixed(3)} vs ${hips.y.toFixed(3)}`);
      assert.ok(out(a.side) * a.wrist.x > rig.dimensions.halfWidth, 'at the side of the body');
      assert.ok(out(a.side) * a.elbow.x > out(a.side) * a.shoulder.x + 0.08, 'the elbow points out');
    },
  },
  'a thumbs-up in front of the face': {
    placement: arm({ upper: [0.35, -0.6, 0.7], fore: [-0.45, 0.75, 0.5], gesture: 'thumbsUp', hand: { along: [-0.3, 0.3, 0.9], thumbSide: [0, 1, 0] } }),
    check: (a) => {
      assert.ok(a.wrist.y > a.shoulder.y - 0.05, 'the hand is up by the face');
      const d = rig.dimensions;
      assert.ok(a.wrist.distanceTo(d.headCentre) > d.headRadius, 'not inside the head');
      assert.ok(a.tip.distanceTo(d.headCentre) > d.headRadius, 'the fingers not inside the head');
    },
  },
};

for (const [name, { placement, check, camera }] of Object.entries(REACHES)) {
  test(`${name}: the avatar's arm on the mirror's side does it, both performer's arms, both mirror settings`, () => {
    for (const performerSide of ['left', 'right']) {
      for (const mirror of [false, true]) check(solved(placement, performerSide, { mirror, camera }));
    }
  });
}

test("mirrored, the avatar is the performer's reflection: the same pose with x turned", () => {
  const placement = REACHES['pointing at the camera'].placement;
  const plain = solved(placement, 'right');
  const mirror = solved(placement, 'right', { mirror: true });
  assert.equal(mirror.side, 'left');
  for (const joint of ['wrist', 'elbow', 'tip']) {
    const p = plain[joint];
    assert.ok(new Vector3(-p.x, p.y, p.z).distanceTo(mirror[joint]) < 0.005, joint);
  }
});

test("the avatar keeps its own proportions: a performer's longer or shorter arms reach as far in their own terms", () => {
  const placement = REACHES['pointing at the camera'].placement;
  const frame = performerFrame({ right: placement });
  const goal = observeArm(frame, 'right');
  const a = rig.arms.right;
  const j = posedJoints(vrm, rotationsOf('right', solveArm(rig, 'right', goal)));
  const reach = j.at('rightHand').distanceTo(j.at('rightUpperArm')) / (a.upperLength + a.lowerLength);
  assert.ok(Math.abs(reach - goal.reach) < 0.03, `${reach} of the avatar's reach for ${goal.reach} of the performer's`);
  assert.ok(j.at('rightLowerArm').distanceTo(j.at('rightUpperArm')) - a.upperLength < 1e-4, 'bones keep their lengths');
});

// A sweep of goals over the whole sphere around the shoulder, elbows every way: none puts a hand in
// the avatar's torso or head, bends an elbow past its limit or backwards, or a shoulder behind the back.
test('no goal puts a hand through the torso or the head, or bends a joint past what a human can', () => {
  const d = rig.dimensions;
  const inTorso = (p) => Math.abs(p.x) < d.halfWidth && p.y < d.top && p.y > d.bottom && Math.abs(p.z - d.centreZ) < d.halfDepth;
  let count = 0;
  for (const side of ['left', 'right']) {
    for (let i = 0; i < 400; ++i) {
      const t = (i + 0.5) / 400;
      const phi = Math.acos(1 - 2 * t);
      const theta = Math.PI * (1 + Math.sqrt(5)) * i;
      const direction = new Vector3(Math.sin(phi) * Math.cos(theta), Math.cos(phi), Math.sin(phi) * Math.sin(theta));
      const pole = new Vector3(Math.cos(theta * 3), Math.sin(theta * 2), Math.cos(theta * 5)).normalize();
      const goal = { direction, reach: 0.2 + 0.8 * ((i * 7) % 10) / 10, pole, hand: null, tilt: 0 };
      const j = posedJoints(vrm, rotationsOf(side, solveArm(rig, side, goal)));
      const shoulder = j.at(`${side}UpperArm`);
      const elbow = j.at(`${side}LowerArm`);
      const wrist = j.at(`${side}Hand`);
      assert.ok(!inTorso(wrist), `${side} ${i}: wrist ${wrist.toArray()} in the torso`);
      assert.ok(wrist.distanceTo(d.headCentre) >= d.headRadius, `${side} ${i}: wrist in the head`);
      const bend = elbow.clone().sub(shoulder).angleTo(wrist.clone().sub(elbow));
      assert.ok(bend <= (150 * Math.PI) / 180 + 1e-3, `${side} ${i}: elbow bent ${bend}`);
      assert.ok(wrist.clone().sub(shoulder).normalize().z >= -0.36, `${side} ${i}: reaches behind the back`);
      ++count;
    }
  }
  assert.ok(keepOutOfBody(rig, 'left', new Vector3(0, 1.1, 0), 0.05).z > d.halfDepth, 'a point in the chest goes to its front');
  assert.ok(count > 0);
});

test('at rest the arms hang at the sides, not in the T-pose', () => {
  for (const side of ['left', 'right']) {
    const r = restArm(rig, side);
    const j = posedJoints(vrm, rotationsOf(side, r));
    const wrist = j.at(`${side}Hand`);
    const shoulder = j.at(`${side}UpperArm`);
    assert.ok(wrist.y < shoulder.y - 0.35, `${side} hangs down`);
    assert.ok(out(side) * (wrist.x - shoulder.x) > 0 && out(side) * (wrist.x - shoulder.x) < 0.2, `${side} close to the body`);
  }
});

test('a model whose file faces the other way is posed alike', () => {
  // A VRM 0.x humanoid faces −z with its left on −x in its own file.
  const positions = {};
  const turnedPositions = {};
  for (const name of ['hips', 'spine', 'chest', 'neck', 'head', 'leftShoulder', 'leftUpperArm', 'leftLowerArm', 'leftHand', 'rightShoulder', 'rightUpperArm', 'rightLowerArm', 'rightHand']) {
    const p = vrm.humanoid.getNormalizedBoneNode(name).getWorldPosition(new Vector3());
    positions[name] = p.toArray();
    turnedPositions[name] = [-p.x, p.y, -p.z];
  }
  const goal = { direction: new Vector3(0.3, 0.9, 0.3).normalize(), reach: 0.9, pole: null, hand: null, tilt: 0 };
  const plain = rigFromPositions(positions);
  const turned = rigFromPositions(turnedPositions);
  const a = armJoints(plain, 'left', solveArm(plain, 'left', goal));
  const b = armJoints(turned, 'left', solveArm(turned, 'left', goal));
  for (const joint of ['elbow', 'wrist']) assert.ok(a[joint].distanceTo(b[joint]) < 1e-6, joint);
  const solvedTurned = solveArm(turned, 'left', goal).upper;
  assert.ok(Math.abs(solvedTurned.x - solveArm(plain, 'left', goal).upper.x) > 1e-3 || Math.abs(solvedTurned.z - solveArm(plain, 'left', goal).upper.z) > 1e-3, 'the bone rotations themselves differ');
});

// An arm easing in from rest (or out to it) passes through poses between the two: each must keep the
// solve's limits, whatever the goal and the way its elbow points.
test('an arm on its way between rest and a goal keeps every limit of the solve, and starts and ends where they are', () => {
  const d = rig.dimensions;
  const inTorso = (p) => Math.abs(p.x) < d.halfWidth && p.y < d.top && p.y > d.bottom && Math.abs(p.z - d.centreZ) < d.halfDepth;
  const GOALS = {
    'straight behind the shoulder': [0, 0, -1],
    'behind and up, out': [0.5, 0.5, -1],
    'across the chest': [-1, -0.2, 0.3],
    'above the head': [-0.1, 1, 0.1],
  };
  const POLES = [null, [0, -1, 0], [0, 1, 0], [0, 0, 1]];
  for (const side of ['left', 'right']) {
    for (const [name, [x, y, z]] of Object.entries(GOALS)) {
      for (const pole of POLES) {
        const goal = { direction: new Vector3(out(side) * x, y, z).normalize(), reach: 0.8, pole: pole && new Vector3(...pole), hand: null, tilt: 0.1 };
        const what = `${side}, ${name}, elbow ${pole}`;
        const rest = armJoints(rig, side, restArm(rig, side));
        const start = armJoints(rig, side, easedArm(rig, side, goal, 0));
        const end = armJoints(rig, side, easedArm(rig, side, goal, 1));
        const solved = armJoints(rig, side, solveArm(rig, side, goal));
        assert.ok(start.wrist.distanceTo(rest.wrist) < 1e-6 && end.wrist.distanceTo(solved.wrist) < 1e-6, `${what}: the ends`);
        let previous = start.wrist;
        for (let i = 1; i < 30; ++i) {
          const weight = i / 30;
          const j = armJoints(rig, side, easedArm(rig, side, goal, weight));
          const direction = j.wrist.clone().sub(j.shoulder).normalize();
          assert.ok(direction.z >= LIMITS.behindBody - 1e-3, `${what} at ${weight.toFixed(2)}: z ${direction.z.toFixed(3)} behind the limit`);
          const bend = j.elbow.clone().sub(j.shoulder).angleTo(j.wrist.clone().sub(j.elbow));
          assert.ok(bend <= LIMITS.elbowMaxBend + 1e-3, `${what} at ${weight.toFixed(2)}: elbow bent ${bend}`);
          assert.ok(!inTorso(j.wrist) && j.wrist.distanceTo(d.headCentre) >= d.headRadius, `${what} at ${weight.toFixed(2)}: the hand in the body`);
          assert.ok(j.wrist.distanceTo(previous) < 0.12, `${what} at ${weight.toFixed(2)}: the hand jumps ${j.wrist.distanceTo(previous).toFixed(3)} m`);
          previous = j.wrist;
        }
      }
    }
  }
});

// Her arm (x outwards, y up, z towards the camera, from her shoulder) reaching the wrist `w`, the
// elbow out towards `hint`: the directions of her upper arm and forearm.
function reaching(w, hint) {
  const [U, F] = [0.27, 0.25];
  const W = new Vector3(...w);
  const d = Math.min(W.length(), U + F - 1e-3);
  const u = W.clone().normalize();
  const cosA = (U * U + d * d - F * F) / (2 * U * d);
  const v = new Vector3(...hint);
  v.addScaledVector(u, -v.dot(u)).normalize();
  const elbow = u.clone().multiplyScalar(U * cosA).addScaledVector(v, U * Math.sqrt(Math.max(0, 1 - cosA * cosA)));
  return { upper: elbow.clone().normalize().toArray(), fore: u.multiplyScalar(d).sub(elbow).normalize().toArray() };
}

function segmentToPoint(p, a, b) {
  const ab = b.clone().sub(a);
  const t = Math.max(0, Math.min(1, p.clone().sub(a).dot(ab) / ab.lengthSq()));
  return a.clone().addScaledVector(ab, t).distanceTo(p);
}

// Raises as a performer makes them, her wrist's way from her shoulder: up before her chest and beside
// her head to above it, her fist straight up beside the head, and up across her face to above it.
// Each with how much faster than hers the avatar's arm may move on the way: up across the face, it
// has a longer way round.
const RAISES = {
  'up beside the head': { quicker: 4, path: [[-0.05, -0.1, 0.25], [-0.08, 0.05, 0.18], [-0.08, 0.15, 0.1], [-0.08, 0.25, 0.08], [-0.08, 0.35, 0.05], [-0.1, 0.45, 0]] },
  'a fist straight up beside the head': { quicker: 4, path: [[0.05, -0.2, 0.2], [0.02, 0.1, 0.12], [0, 0.3, 0.08], [-0.02, 0.48, 0.05]] },
  'up across the face': { quicker: 8, path: [[-0.1, -0.1, 0.3], [-0.16, 0.1, 0.25], [-0.18, 0.25, 0.2], [-0.15, 0.4, 0.1], [-0.12, 0.48, 0.05]] },
};

// The forearm (elbow to wrist) and the hand (wrist to fingertips) keep out of the head, and neither
// hides the eyes from the page's camera, at every step of a raise.
test('a raised hand goes up beside the head: forearm and hand keep out of the face and never hide the eyes', () => {
  const d = rig.dimensions;
  const eyes = ['leftEye', 'rightEye'];
  let closest = Infinity;
  let hidden = Infinity;
  let steepest = 0;
  for (const [name, { quicker, path }] of Object.entries(RAISES)) {
    for (const hint of [[1, -0.3, -0.3], [1, 0, 0.3]]) {
      const last = {};
      for (let k = 0; k <= (path.length - 1) * 5; ++k) {
        const i = Math.min(path.length - 2, Math.floor(k / 5));
        const t = k / 5 - i;
        const w = path[i].map((v, n) => v + (path[i + 1][n] - v) * t);
        const reach = reaching(w, hint);
        const placement = arm({ ...reach, gesture: 'thumbsUp', hand: { along: [0, 1, 0.1], thumbSide: [-1, 0, 0.2] } });
        for (const performerSide of ['left', 'right']) {
          for (const mirror of [false, true]) {
            const a = solved(placement, performerSide, { mirror, camera: 'wide' });
            const what = `${name}, step ${k}, ${performerSide} arm${mirror ? ', mirrored' : ''}`;
            const centre = d.headCentre;
            const clearance = Math.min(segmentToPoint(centre, a.elbow, a.wrist), segmentToPoint(centre, a.wrist, a.tip)) - d.headRadius;
            closest = Math.min(closest, clearance);
            assert.ok(clearance > 0.02, `${what}: the arm ${clearance.toFixed(3)} m from the head`);
            // Elbow and hand get out of the way smoothly: sliding round the face they may move a few
            // times as quickly as her wrist or elbow does, never by a leap (a way out of the face that
            // flipped from below to above went 18 times as far).
            const before = last[`${performerSide}${mirror}`];
            if (before) {
              const herElbow = (r) => new Vector3(...r.upper).multiplyScalar(0.27);
              const hers = Math.max(new Vector3(...w).distanceTo(new Vector3(...before.w)), herElbow(reach).distanceTo(herElbow(before.reach)))
                * (rig.arms[a.side].upperLength + rig.arms[a.side].lowerLength) / 0.52;
              const step = Math.max(a.elbow.distanceTo(before.elbow), a.wrist.distanceTo(before.wrist)) / hers;
              steepest = Math.max(steepest, step);
              assert.ok(step < quicker, `${what}: the arm moves ${step.toFixed(1)} times as far as her arm`);
            }
            last[`${performerSide}${mirror}`] = { ...a, w, reach };
            // At the top of a raise straight up, her fist above her head: the avatar's above its own.
            if (name === 'a fist straight up beside the head' && k === (path.length - 1) * 5) {
              assert.ok(a.wrist.y > a.head.y + HEAD_TOP && a.tip.y > a.wrist.y, `${what}: wrist ${a.wrist.y.toFixed(3)}, fingertips ${a.tip.y.toFixed(3)}, the head's top ${(a.head.y + HEAD_TOP).toFixed(3)}`);
            }
            // The page's camera, 1.5 m before the head: the lines of sight to the eyes pass the arm.
            const camera = new Vector3(0, a.head.y - 0.06, 1.5);
            for (const eye of eyes) {
              const at = a.j.at(eye);
              for (const [p, q] of [[a.elbow, a.wrist], [a.wrist, a.tip]]) {
                // The segment's points in front of the eye, against the line of sight.
                for (let s = 0; s <= 10; ++s) {
                  const point = p.clone().lerp(q, s / 10);
                  if (point.z <= at.z) continue;
                  const sight = segmentToPoint(point, camera, at);
                  hidden = Math.min(hidden, sight);
                  assert.ok(sight > 0.03, `${what}: the ${eye} hidden by the arm (${sight.toFixed(3)} m from its line of sight)`);
                }
              }
            }
          }
        }
      }
    }
  }
  console.log(`raises: forearm and hand at least ${closest.toFixed(3)} m from the head ball, ${hidden.toFixed(3)} m from the eyes' lines of sight; elbow and wrist move at most ${steepest.toFixed(1)} times as far as her wrist or elbow a step`);
});

// A model whose arms are short for its head (as many are: a large head on a small body), its arms 0.85
// of the sample's and its head 4 cm higher: her fist held above her head (the raise from below the picture, at its
// top) is above the model's head too, both her arms and both mirror settings, forearm and hand clear
// of the head; the same share of its reach alone left that fist beside the head.
test("a fist held above her head is above the avatar's head, also on a model whose arms are short for its head", async () => {
  const { raiseRecording } = await import('./support/raise.mjs');
  const held = raiseRecording().frames[70];
  const positions = {};
  const names = ['hips', 'spine', 'chest', 'neck', 'head'];
  for (const side of ['left', 'right']) {
    names.push(`${side}Shoulder`, `${side}UpperArm`, `${side}LowerArm`, `${side}Hand`, `${side}MiddleProximal`);
  }
  vrm.humanoid.resetNormalizedPose();
  vrm.scene.updateMatrixWorld(true);
  for (const name of names) positions[name] = vrm.humanoid.getNormalizedBoneNode(name).getWorldPosition(new Vector3());
  const shortened = {};
  for (const [name, p] of Object.entries(positions)) {
    const side = ['left', 'right'].find((s) => name.startsWith(s));
    const shoulder = side && positions[`${side}UpperArm`];
    let moved = side && !name.endsWith('Shoulder') && !name.endsWith('UpperArm') ? shoulder.clone().lerp(p, 0.85) : p;
    if (name === 'head' || name === 'neck') moved = p.clone().add(new Vector3(0, 0.04, 0));
    shortened[name] = moved.toArray();
  }
  const rigs = { 'the sample': rigFromVRM(vrm), 'short arms': rigFromPositions(shortened) };
  for (const [model, r] of Object.entries(rigs)) {
    const d = r.dimensions;
    const crown = d.headCentre.y + d.headRadius;
    for (const mirror of [false, true]) {
      // Her right arm is raised; mirrored, it is the avatar's left.
      const frame = mirror ? mirrored(held) : held;
      const side = mirror ? 'left' : 'right';
      const goal = observeArm(frame, side);
      assert.ok(goal && goal.crown > 0, `${model}: her crown is seen`);
      const j = armJoints(r, side, solveArm(r, side, goal));
      const what = `${model}${mirror ? ', mirrored' : ''}`;
      assert.ok(j.wrist.y > crown, `${what}: wrist ${j.wrist.y.toFixed(3)} above the head's top ${crown.toFixed(3)}`);
      assert.ok(j.fingertips.y > crown + 0.05, `${what}: the hand's top ${j.fingertips.y.toFixed(3)} well above the head's`);
      const clear = Math.min(segmentToPoint(d.headCentre, j.elbow, j.wrist), segmentToPoint(d.headCentre, j.wrist, j.fingertips)) - d.headRadius;
      assert.ok(clear > 0.02, `${what}: forearm and hand ${clear.toFixed(3)} m from the head`);
      if (model === 'short arms') {
        const plain = armJoints(r, side, solveArm(r, side, { ...goal, crown: null }));
        assert.ok(plain.wrist.y < crown, `${what}: without her crown the fist stays beside the head (${plain.wrist.y.toFixed(3)} for ${crown.toFixed(3)})`);
      }
    }
  }
});

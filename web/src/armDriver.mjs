// The avatar's arms and fingers from the hands frames: each arm's follower (armFollower.mjs) takes the
// frames, and every animation step poses the bones between the model's rest and the solve
// (armRig.mjs) by the arm's weight, the fingers by theirs.
import { Quaternion } from 'three';
import { RELAXED_FINGERS, SIDES, easedArm, restArm, rigFromVRM, solveArm, solveFingers } from './armRig.mjs';
import { ArmFollower } from './armFollower.mjs';

const IDENTITY = new Quaternion();
const ARM_BONES = [['shoulder', 'Shoulder'], ['upper', 'UpperArm'], ['lower', 'LowerArm'], ['hand', 'Hand']];

export class ArmDriver {
  constructor() {
    this.followers = { left: new ArmFollower('left'), right: new ArmFollower('right') };
    this.rig = null;
    this.rest = null;
    this.hands = null;
    this.bones = null;
    this.solved = { left: {}, right: {} };
  }

  // A new model: its rig, and what an arm and its fingers go back to, which depends on the rig alone
  // (made once per model); both arms at rest at once.
  useModel(vrm) {
    this.rig = rigFromVRM(vrm);
    this.rest = Object.fromEntries(SIDES.map((side) => [side, { arm: restArm(this.rig, side), fingers: solveFingers(this.rig, side, RELAXED_FINGERS) }]));
    // The bones each animation step poses, looked up once: a model's nodes stay for its life.
    const node = (name) => vrm.humanoid.getNormalizedBoneNode(name);
    this.bones = Object.fromEntries(SIDES.map((side) => {
      const arm = this.rig.arms[side];
      return [side, {
        arm: ARM_BONES.map(([part, name]) => [part, node(`${side}${name}`)]),
        fingers: arm ? Object.values(arm.fingers).flatMap(({ bones }) => bones.map((name) => [name, node(name)])) : [],
      }];
    }));
    for (const side of SIDES) {
      this.followers[side].reset();
      this.solved[side] = {};
    }
  }

  // The solves of the goal and of the fingers the follower shows. A follower makes a new goal (and
  // new fingers) for each hands frame it takes, and animation steps come at least as often as those:
  // a step that shows the same goal reuses its solve instead of making it again.
  armSolve(side, goal, shoulderUpDown) {
    const last = this.solved[side];
    if (last.goal !== goal || last.shoulderUpDown !== shoulderUpDown) {
      last.goal = goal;
      last.shoulderUpDown = shoulderUpDown;
      last.arm = solveArm(this.rig, side, goal, { shoulderUpDown });
    }
    return last.arm;
  }

  fingerSolve(side, fingers) {
    const last = this.solved[side];
    if (last.fingerPose !== fingers) {
      last.fingerPose = fingers;
      last.fingers = solveFingers(this.rig, side, fingers);
    }
    return last.fingers;
  }

  // Which arms follow the camera now.
  get tracked() { return { left: !!this.followers.left.tracked, right: !!this.followers.right.tracked }; }

  observe(frame, options) {
    this.hands = frame;
    const t = performance.now() / 1000;
    const observed = { ...options, poseEnabled: options.poseTorsoEnabled !== false };
    for (const side of SIDES) this.followers[side].observe(frame, t, observed);
  }

  // Advances the followers by `dt` seconds at time `t` and poses the model's arm and finger bones.
  pose(t, dt, options) {
    const rig = this.rig;
    if (!rig) return;
    const shoulderUpDown = options.poseShoulderUpDown !== false;
    for (const side of SIDES) {
      if (!rig.arms[side]) continue;
      const shown = this.followers[side].step(t, dt, options);
      // A fully shown arm is its goal's solve, kept while the goal stands; an arm easing in or out is
      // solved on its way, so that every step keeps the solver's limits.
      const posed = shown.goal && shown.weight >= 1
        ? this.armSolve(side, shown.goal, shoulderUpDown)
        : easedArm(this.rig, side, shown.goal, shown.weight, { shoulderUpDown, rest: this.rest[side].arm });
      for (const [part, bone] of this.bones[side].arm) bone?.quaternion.copy(posed[part]);
      const relaxed = this.rest[side].fingers;
      const followed = shown.fingers && shown.fingerWeight > 0 ? this.fingerSolve(side, shown.fingers) : null;
      for (const [name, b] of this.bones[side].fingers) {
        if (!b) continue;
        b.quaternion.copy(relaxed[name] || IDENTITY);
        if (followed && followed[name]) b.quaternion.slerp(followed[name], shown.fingerWeight);
      }
    }
  }
}

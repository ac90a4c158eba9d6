// The avatar's face from the tracking frames: its expressions (perfect sync or the presets, with the
// emotion rules' presets over them), where its eyes look, and its head and neck turned towards the
// tracked head, eased by the smoothing setting.
import { Quaternion } from 'three';
import { detectPerfectSync, eyeDirection, expressionKey, mapFaceToExpressions, namesByKey, perfectSyncTable } from './expressionMapping.mjs';
import { EmotionEngine } from './emotionEngine.mjs';
import { headRotation } from './poseSolver.mjs';

const IDENTITY = new Quaternion();

// What the face needs of a model: its expression names and how the tracked shapes map onto them.
// Read before the model goes on stage, since a malformed model fails here.
export function expressionsOf(vrm) {
  const names = vrm.expressionManager ? vrm.expressionManager.expressions.map((e) => e.expressionName) : [];
  const syncTable = perfectSyncTable(names);
  return { names, syncTable, perfectSync: !!syncTable || detectPerfectSync(names) };
}

export class FaceDriver {
  constructor() {
    this.emotions = new EmotionEngine();
    this.face = null;
    this.lastFaceTime = 0;
    this.emotion = {};
    this.expressionNames = [];
    this.syncTable = null;
    this.perfectSync = false;
    this.applied = {};
    this.byKey = new Map();
    this.headNeutralInverse = new Quaternion();
    this.headTarget = new Quaternion();
    this.headCurrent = new Quaternion();
    this.headGoal = new Quaternion();
  }

  // A new model: nothing of the last one's expressions is left to reset, the head starts at rest.
  useModel({ names, syncTable, perfectSync }) {
    this.expressionNames = names;
    this.syncTable = syncTable;
    this.perfectSync = perfectSync;
    this.byKey = namesByKey(names);
    this.applied = {};
    this.headCurrent.identity();
  }

  // The straight-ahead head is the one tracked now.
  resetFront() { this.headNeutralInverse.copy(this.headTarget).invert(); }

  // One tracking frame; the model (if any) shows it at once, not on the next animation frame, so that
  // a hidden page still reflects the frame.
  apply(face, vrm) {
    this.face = face;
    const now = performance.now();
    const dt = this.lastFaceTime > 0 ? Math.min(0.05, Math.max(0.001, (now - this.lastFaceTime) / 1000)) : 0.1;
    this.lastFaceTime = now;
    this.emotion = this.emotions.tick(face.weights, dt);
    if (!vrm || !vrm.expressionManager) return;
    // Thirty times a second: walked in place, without arrays of names or entries per frame.
    const mapped = mapFaceToExpressions(face.weights, this.expressionNames, this.syncTable, this.byKey);
    for (const preset in this.emotion) {
      const name = this.byKey.get(expressionKey(preset));
      if (name !== undefined) mapped[name] = Math.max(mapped[name] ?? 0, this.emotion[preset]);
    }
    const manager = vrm.expressionManager;
    const applied = this.applied;
    for (const name in applied) {
      if (name in mapped) continue;
      manager.setValue(name, 0);
      applied[name] = 0;
    }
    for (const name in mapped) {
      manager.setValue(name, mapped[name]);
      applied[name] = mapped[name];
    }
    manager.update();
    if (face.tracked || face.holding) {
      this.headTarget.copy(headRotation(face.head));
    } else {
      this.headTarget.copy(this.headNeutralInverse).invert();
    }
    if (vrm.lookAt) {
      const eyes = eyeDirection(face.weights);
      vrm.lookAt.yaw = eyes.yaw;
      vrm.lookAt.pitch = eyes.pitch;
    }
  }

  // Eases the head towards the tracked one by `dt` seconds; the neck takes a third of the turn.
  poseHead(vrm, dt, smoothingStrength) {
    const bone = (name) => vrm.humanoid.getNormalizedBoneNode(name);
    const follow = 1 - Math.pow(Math.min(0.95, Math.max(0, Number(smoothingStrength) || 0)), dt * 10);
    this.headCurrent.slerp(this.headGoal.copy(this.headNeutralInverse).multiply(this.headTarget), follow);
    const neck = bone('neck');
    const head = bone('head');
    if (neck && head) { neck.quaternion.slerpQuaternions(IDENTITY, this.headCurrent, 0.35); head.quaternion.slerpQuaternions(IDENTITY, this.headCurrent, 0.65); } else if (head) head.quaternion.copy(this.headCurrent);
  }
}

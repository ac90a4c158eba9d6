// The parts of the debug dump that are read off the model: what the picture shows, where the
// requested weights are only what was asked.
import { Vector3 } from 'three';
import { SIDES } from './armRig.mjs';

export function roundWeights(map) {
  return Object.fromEntries(Object.entries(map).map(([k, v]) => [k, Math.round(v * 1e6) / 1e6]));
}

// The expression weights the model's manager holds for each of its expressions.
export function expressionWeights(vrm, names) {
  const out = {};
  if (vrm && vrm.expressionManager) for (const name of names) out[name] = vrm.expressionManager.getValue(name) ?? 0;
  return roundWeights(out);
}

// The morph weights the model's meshes actually carry after the expressions were applied (only
// those not at rest).
export function morphTargetWeights(vrm) {
  const out = {};
  if (!vrm) return out;
  vrm.scene.traverse((o) => {
    if (!o.morphTargetInfluences || !o.morphTargetDictionary) return;
    for (const [name, i] of Object.entries(o.morphTargetDictionary)) {
      const v = o.morphTargetInfluences[i];
      if (Math.abs(v) > 1e-6) (out[o.name || 'mesh'] ||= {})[name] = Math.round(v * 1e6) / 1e6;
    }
  });
  return out;
}

// Where the avatar's head and arm joints stand in the scene (metres).
export function jointPlaces(vrm) {
  if (!vrm) return null;
  vrm.scene.updateMatrixWorld(true);
  const at = (name) => { const b = vrm.humanoid.getNormalizedBoneNode(name); return b ? b.getWorldPosition(new Vector3()).toArray().map((v) => Math.round(v * 1e4) / 1e4) : null; };
  const out = { head: at('head') };
  for (const side of SIDES) {
    out[side] = { shoulder: at(`${side}UpperArm`), elbow: at(`${side}LowerArm`), wrist: at(`${side}Hand`), fingertip: at(`${side}MiddleDistal`), indexTip: at(`${side}IndexDistal`), thumbTip: at(`${side}ThumbDistal`) };
  }
  return out;
}

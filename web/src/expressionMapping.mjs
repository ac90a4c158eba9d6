// Face weights to the model's expressions. A model that carries all 52 face names as expressions
// ("perfect sync") gets them one to one; any other model gets the VRM presets blended from them.
import { ARKIT_NAMES } from './arkit.mjs';

const clamp01 = (v) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);
const mean = (...values) => values.reduce((a, b) => a + b, 0) / values.length;

// Model expression names arrive as "cheekPuff", "CheekPuff" or "BlendShape.CheekPuff": keyed by the
// lower-cased name after the last dot.
export function expressionKey(name) {
  const lower = String(name).toLowerCase();
  const dot = lower.lastIndexOf('.');
  return dot >= 0 ? lower.slice(dot + 1) : lower;
}

// Same rule as the host applies to the names the page reports.
export function detectPerfectSync(names) {
  return names.some((n) => {
    const lower = String(n).toLowerCase();
    return lower === 'cheekpuff' || lower === 'blendshape.cheekpuff' || lower.endsWith('.cheekpuff');
  });
}

// Resolves each face name to the model's own spelling; perfect sync needs every one of the 52.
export function perfectSyncTable(modelNames) {
  const byKey = new Map();
  for (const name of modelNames) if (!byKey.has(expressionKey(name))) byKey.set(expressionKey(name), name);
  const table = {};
  for (const arkit of ARKIT_NAMES) {
    const found = byKey.get(arkit.toLowerCase());
    if (found === undefined) return null;
    table[arkit] = found;
  }
  return table;
}

// The VRM presets from face weights. Mouth shapes follow the vowels' lip and jaw shapes; the look
// presets are left to the eye bones, so they stay at 0 here.
export function presetWeights(w) {
  const g = (name) => clamp01(w[name] ?? 0);
  const jaw = g('jawOpen');
  const funnel = g('mouthFunnel');
  const pucker = g('mouthPucker');
  const stretch = mean(g('mouthStretchLeft'), g('mouthStretchRight'));
  const smile = mean(g('mouthSmileLeft'), g('mouthSmileRight'));
  const lowerDown = mean(g('mouthLowerDownLeft'), g('mouthLowerDownRight'));
  const rounded = Math.max(funnel, pucker);
  const blinkLeft = g('eyeBlinkLeft');
  const blinkRight = g('eyeBlinkRight');
  const both = Math.min(blinkLeft, blinkRight);
  return {
    blink: both,
    blinkLeft: blinkLeft - both,
    blinkRight: blinkRight - both,
    aa: clamp01(jaw * (1 - rounded) * (1 - stretch * 0.5)),
    oh: clamp01(funnel * Math.min(1, jaw * 2)),
    ou: clamp01(pucker * (1 - jaw)),
    ee: clamp01(Math.max(stretch, smile * 0.6) * Math.min(1, lowerDown + jaw + 0.2) * (1 - rounded)),
    ih: clamp01(Math.max(stretch, smile) * (1 - jaw) * (1 - rounded) * 0.6),
  };
}

// The model's expression names by their key (see expressionKey).
export const namesByKey = (modelNames) => new Map(modelNames.map((n) => [expressionKey(n), n]));

// Weights to set on the model for one face frame: perfect sync names when the table is given, else
// the presets the model has. `byKey` (namesByKey of the model's names), when given, saves making it
// again for every frame.
export function mapFaceToExpressions(weights, modelNames, syncTable, byKey = null) {
  const out = {};
  if (syncTable) {
    for (const arkit of ARKIT_NAMES) out[syncTable[arkit]] = clamp01(weights[arkit] ?? 0);
    return out;
  }
  const have = byKey || namesByKey(modelNames);
  const presets = presetWeights(weights);
  for (const preset in presets) {
    const name = have.get(preset.toLowerCase());
    if (name !== undefined) out[name] = presets[preset];
  }
  return out;
}

// Eye direction in degrees (positive yaw: towards the avatar's left; positive pitch: up).
export function eyeDirection(w, maxYaw = 25, maxPitch = 18) {
  const g = (name) => clamp01(w[name] ?? 0);
  const towardsLeft = mean(g('eyeLookOutLeft'), g('eyeLookInRight'));
  const towardsRight = mean(g('eyeLookInLeft'), g('eyeLookOutRight'));
  const up = mean(g('eyeLookUpLeft'), g('eyeLookUpRight'));
  const down = mean(g('eyeLookDownLeft'), g('eyeLookDownRight'));
  return { yaw: (towardsLeft - towardsRight) * maxYaw, pitch: (up - down) * maxPitch };
}

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EmotionEngine, termScore } from '../src/emotionEngine.mjs';

const browUp = { id: 'b', shape: 'browUp', channels: ['browInnerUp', 'browOuterUpLeft', 'browOuterUpRight'], aggregateMax: true };
const smile = { id: 's', shape: 'mouthSmile', channels: ['mouthSmileLeft', 'mouthSmileRight'], aggregateMax: false };
const rule = (id, targetPreset, terms, extra = {}) => ({
  id, targetPreset, enabled: true, activateThreshold: 0.35, isBinary: false, enterDurationSec: 0.2, exitDurationSec: 0.2, terms, ...extra,
});

test('term scores: mean of channels, aggregate max for brows, percent values scaled', () => {
  assert.ok(Math.abs(termScore(browUp, { browInnerUp: 0.2, browOuterUpLeft: 0.8, browOuterUpRight: 0.6 }) - 0.7) < 1e-9);
  assert.ok(Math.abs(termScore(browUp, { browInnerUp: 0.9, browOuterUpLeft: 0.1, browOuterUpRight: 0.1 }) - 0.9) < 1e-9);
  assert.ok(Math.abs(termScore(smile, { mouthSmileLeft: 85, mouthSmileRight: 1.2 }) - 0.925) < 1e-9);
  assert.equal(termScore(smile, {}), 0);
});

test('a rule ramps in over its enter time, holds above its release level and ramps out', () => {
  const engine = new EmotionEngine();
  engine.setPatterns({ enabled: true, rules: [rule('h', 'happy', [smile])] });
  const on = { mouthSmileLeft: 0.5, mouthSmileRight: 0.5 };
  assert.ok(Math.abs(engine.tick(on, 0.05).happy - 0.25) < 1e-9);
  assert.ok(Math.abs(engine.tick(on, 0.05).happy - 0.5) < 1e-9);
  const justBelow = { mouthSmileLeft: 0.34, mouthSmileRight: 0.34 };  // below 0.35 but above 0.33
  assert.ok(Math.abs(engine.tick(justBelow, 0.05).happy - 0.75) < 1e-9);
  assert.ok(Math.abs(engine.tick({}, 0.1).happy - 0.25) < 1e-9);
  assert.deepEqual(engine.tick({}, 0.1), {});
});

test('only the first active rule keeps a weight; a disabled pattern drives nothing', () => {
  const engine = new EmotionEngine();
  engine.setPatterns({ enabled: true, rules: [rule('a', 'angry', [smile]), rule('h', 'happy', [smile])] });
  const out = engine.tick({ mouthSmileLeft: 1, mouthSmileRight: 1 }, 0.05);
  assert.deepEqual(Object.keys(out), ['angry']);
  engine.setPatterns({ enabled: false, rules: [rule('h', 'happy', [smile])] });
  assert.deepEqual(engine.tick({ mouthSmileLeft: 1, mouthSmileRight: 1 }, 0.05), {});
});

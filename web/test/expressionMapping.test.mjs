import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ARKIT_NAMES } from '../src/arkit.mjs';
import {
  detectPerfectSync, perfectSyncTable, mapFaceToExpressions, presetWeights, eyeDirection,
} from '../src/expressionMapping.mjs';

const presets = ['blink', 'blinkLeft', 'blinkRight', 'aa', 'ih', 'ou', 'ee', 'oh', 'happy', 'lookUp'];

test('perfect sync needs all 52 face names, in any spelling the models use', () => {
  const prefixed = ARKIT_NAMES.map((n) => `BlendShape.${n[0].toUpperCase()}${n.slice(1)}`);
  const table = perfectSyncTable([...presets, ...prefixed]);
  assert.equal(table.eyeBlinkLeft, 'BlendShape.EyeBlinkLeft');
  assert.equal(perfectSyncTable([...presets, ...ARKIT_NAMES.slice(1)]), null);
  assert.equal(perfectSyncTable(presets), null);
});

test('the cheekPuff rule of the host decides the reported perfect sync', () => {
  const cases = [
    [['cheekPuff'], true], [['BlendShape.CheekPuff'], true], [['Face.CHEEKPUFF'], true],
    [['CheekPuff_L'], false], [['blink', 'aa'], false], [[], false],
  ];
  for (const [names, expected] of cases) assert.equal(detectPerfectSync(names), expected, names.join());
});

test('a perfect-sync model gets every face weight under its own name, clamped', () => {
  const table = perfectSyncTable(ARKIT_NAMES.map((n) => n.toUpperCase()));
  const out = mapFaceToExpressions({ eyeBlinkLeft: 1, jawOpen: 1.4, mouthLeft: -0.2, cheekPuff: Number.NaN }, [], table);
  assert.equal(out.EYEBLINKLEFT, 1);
  assert.equal(out.JAWOPEN, 1);
  assert.equal(out.MOUTHLEFT, 0);
  assert.equal(out.CHEEKPUFF, 0);
  assert.equal(out.EYEBLINKRIGHT, 0);
  assert.equal(Object.keys(out).length, 52);
});

test('a preset model: one closed eye drives only its own blink, both eyes drive blink', () => {
  const cases = [
    [{ eyeBlinkLeft: 1 }, { blink: 0, blinkLeft: 1, blinkRight: 0 }],
    [{ eyeBlinkLeft: 1, eyeBlinkRight: 1 }, { blink: 1, blinkLeft: 0, blinkRight: 0 }],
    [{ eyeBlinkLeft: 0.8, eyeBlinkRight: 0.3 }, { blink: 0.3, blinkLeft: 0.5, blinkRight: 0 }],
  ];
  for (const [weights, expected] of cases) {
    const out = mapFaceToExpressions(weights, ['Blink', 'blinkLeft', 'blinkRight', 'aa'], null);
    assert.ok(Math.abs(out.Blink - expected.blink) < 1e-9);
    assert.ok(Math.abs(out.blinkLeft - expected.blinkLeft) < 1e-9);
    assert.ok(Math.abs(out.blinkRight - expected.blinkRight) < 1e-9);
    assert.equal(out.aa, 0);
  }
});

test('mouth shapes pick the vowel they look like', () => {
  const strongest = (w) => {
    const p = presetWeights(w);
    return ['aa', 'ih', 'ou', 'ee', 'oh'].reduce((best, k) => (p[k] > p[best] ? k : best), 'aa');
  };
  assert.equal(strongest({ jawOpen: 0.9 }), 'aa');
  assert.equal(strongest({ mouthPucker: 0.9 }), 'ou');
  assert.equal(strongest({ mouthFunnel: 0.9, jawOpen: 0.5 }), 'oh');
  assert.equal(strongest({ mouthStretchLeft: 0.8, mouthStretchRight: 0.8, jawOpen: 0.3 }), 'ee');
  assert.equal(strongest({ mouthSmileLeft: 0.7, mouthSmileRight: 0.7 }), 'ih');
  assert.deepEqual(Object.values(presetWeights({})).every((v) => v === 0), true);
});

test('eye direction: looking to the left is positive yaw, up is positive pitch', () => {
  const left = eyeDirection({ eyeLookOutLeft: 1, eyeLookInRight: 1 });
  const down = eyeDirection({ eyeLookDownLeft: 1, eyeLookDownRight: 1 });
  assert.ok(left.yaw > 0 && left.pitch === 0);
  assert.ok(down.pitch < 0 && down.yaw === 0);
});

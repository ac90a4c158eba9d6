// The bundled sample as three-vrm itself reads it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { VRMLoaderPlugin } from '@pixiv/three-vrm';
import { buildSampleVRM } from '../tools/make-sample-vrm.mjs';
import { ARKIT_NAMES } from '../src/arkit.mjs';
import { perfectSyncTable, detectPerfectSync } from '../src/expressionMapping.mjs';

function load(bytes) {
  const loader = new GLTFLoader();
  loader.register((parser) => new VRMLoaderPlugin(parser));
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  return new Promise((resolve, reject) => loader.parse(buffer, '', resolve, reject));
}

const gltf = await load(buildSampleVRM());
const vrm = gltf.userData.vrm;
const names = vrm.expressionManager.expressions.map((e) => e.expressionName);

test('the sample is a VRM 1.0 humanoid with eyes, arms and hands, under permissive terms of our own', () => {
  assert.equal(vrm.meta.metaVersion, '1');
  assert.deepEqual(vrm.meta.authors, ['The kanvel authors']);
  assert.equal(vrm.meta.avatarPermission, 'everyone');
  assert.equal(vrm.meta.commercialUsage, 'corporation');
  assert.equal(vrm.meta.allowRedistribution, true);
  for (const bone of ['hips', 'spine', 'chest', 'neck', 'head', 'leftEye', 'rightEye', 'leftUpperArm', 'leftLowerArm',
    'leftHand', 'rightUpperArm', 'rightLowerArm', 'rightHand', 'leftUpperLeg', 'leftFoot', 'rightFoot']) {
    assert.ok(vrm.humanoid.getRawBoneNode(bone), bone);
  }
});

test('the sample has the VRM presets and reads as perfect sync', () => {
  for (const preset of ['blink', 'blinkLeft', 'blinkRight', 'aa', 'ih', 'ou', 'ee', 'oh', 'happy', 'angry', 'sad',
    'relaxed', 'surprised', 'lookUp', 'lookDown', 'lookLeft', 'lookRight']) {
    assert.ok(names.includes(preset), preset);
  }
  assert.ok(perfectSyncTable(names));
  assert.ok(detectPerfectSync(names));
});

test('every face expression moves the face, and eyeBlinkLeft closes only the left eye', () => {
  const face = gltf.scene.getObjectByName('Face');
  const mesh = face.isMesh ? face : face.children.find((c) => c.isMesh);
  const position = mesh.geometry.attributes.position;
  const targets = mesh.geometry.morphAttributes.position;
  const moved = (index) => {
    let count = 0;
    for (let i = 0; i < position.count; ++i) if (targets[index].getY(i) !== 0 || targets[index].getX(i) !== 0 || targets[index].getZ(i) !== 0) ++count;
    return count;
  };
  const silent = ARKIT_NAMES.filter((n, i) => moved(i) === 0);
  assert.deepEqual(silent.filter((n) => !n.startsWith('eyeLook')), []);
  vrm.expressionManager.setValue('eyeBlinkLeft', 1);
  vrm.expressionManager.update();
  const blink = ARKIT_NAMES.indexOf('eyeBlinkLeft');
  assert.equal(mesh.morphTargetInfluences[blink], 1);
  assert.equal(mesh.morphTargetInfluences[ARKIT_NAMES.indexOf('eyeBlinkRight')], 0);
  for (let i = 0; i < position.count; ++i) {
    if (targets[blink].getY(i) !== 0) assert.ok(position.getX(i) > 0, 'the left eye is on the +x side');
  }
});

test('the generator is deterministic', () => {
  assert.ok(buildSampleVRM().equals(buildSampleVRM()));
});

// Writes the bundled sample avatar: a small VRM 1.0 humanoid of boxes whose head carries the VRM
// presets and the 52 face names as expressions (so it reads as perfect sync). The GLB is assembled
// by hand so that the output is byte-for-byte the same on every run.
//
//   node tools/make-sample-vrm.mjs <output.vrm>
import { writeFileSync, mkdirSync, renameSync } from 'node:fs';
import path from 'node:path';
import { ARKIT_NAMES } from '../src/arkit.mjs';

const COLORS = {
  skin: [0.96, 0.80, 0.69], shirt: [0.27, 0.40, 0.70], trousers: [0.20, 0.21, 0.27], shoe: [0.12, 0.10, 0.10],
  sclera: [0.97, 0.97, 0.97], pupil: [0.10, 0.12, 0.20], brow: [0.30, 0.20, 0.14], mouth: [0.65, 0.20, 0.22],
  tongue: [0.90, 0.45, 0.50], nose: [0.90, 0.70, 0.60],
};

// ---- geometry -------------------------------------------------------------------------------
class Geometry {
  constructor() { this.positions = []; this.normals = []; this.colors = []; this.indices = []; this.tags = []; }
  vertex(p, n, color, tag) {
    this.positions.push(p); this.normals.push(n); this.colors.push(color); this.tags.push(tag);
    return this.positions.length - 1;
  }
  // A flat polygon facing +z, fanned from its first corner (corners counter-clockwise seen from the front).
  polygon(corners, z, color, tags) {
    const ids = corners.map(([x, y], i) => this.vertex([x, y, z], [0, 0, 1], color, tags[i]));
    for (let i = 1; i + 1 < ids.length; ++i) this.indices.push(ids[0], ids[i], ids[i + 1]);
  }
  box(center, size, color, tag = 'box') {
    const h = size.map((s) => s / 2);
    const faces = [  // normal, u, v with u × v = normal
      [[1, 0, 0], [0, 0, -1], [0, 1, 0]], [[-1, 0, 0], [0, 0, 1], [0, 1, 0]],
      [[0, 1, 0], [1, 0, 0], [0, 0, -1]], [[0, -1, 0], [1, 0, 0], [0, 0, 1]],
      [[0, 0, 1], [1, 0, 0], [0, 1, 0]], [[0, 0, -1], [-1, 0, 0], [0, 1, 0]],
    ];
    for (const [n, u, v] of faces) {
      const corner = (su, sv) => [0, 1, 2].map((k) => center[k] + (n[k] + su * u[k] + sv * v[k]) * h[k]);
      const base = this.positions.length;
      for (const [su, sv] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
        const p = corner(su, sv);
        this.vertex(p, n, color, `${tag}:${p[0] > center[0] ? '+x' : '-x'}:${p[1] > center[1] ? '+y' : '-y'}`);
      }
      this.indices.push(base, base + 1, base + 2, base, base + 2, base + 3);
    }
  }
  // A box turned by `yaw` radians about the vertical through its centre.
  turnedBox(center, size, color, yaw) {
    const first = this.positions.length;
    this.box([0, 0, 0], size, color);
    const c = Math.cos(yaw);
    const s = Math.sin(yaw);
    const turn = ([x, y, z]) => [c * x + s * z, y, -s * x + c * z];
    for (let i = first; i < this.positions.length; ++i) {
      const [x, y, z] = turn(this.positions[i]);
      this.positions[i] = [x + center[0], y + center[1], z + center[2]];
      this.normals[i] = turn(this.normals[i]);
    }
  }
}

function boxGeometry(center, size, color) {
  const g = new Geometry();
  g.box(center, size, color);
  return g;
}

// The head, in the head bone's space: the face is the box's front at z = 0.1. The avatar's left is +x.
const FACE_Z = 0.1;
const EYE_Y = 0.12;
const EYE_X = 0.045;
function headGeometry() {
  const g = new Geometry();
  g.box([0, 0.1, 0], [0.2, 0.22, 0.2], COLORS.skin, 'skull');
  for (const [side, sx] of [['L', 1], ['R', -1]]) {
    const x0 = sx * EYE_X;
    // Corner tags say top or bottom and inner (towards the nose) or outer.
    const quad = (cx, cy, w, hgt, z, color, tag) => {
      const corners = [[cx - w / 2, cy - hgt / 2], [cx + w / 2, cy - hgt / 2], [cx + w / 2, cy + hgt / 2], [cx - w / 2, cy + hgt / 2]];
      g.polygon(corners, z, color, corners.map(([x], i) => `${tag}:${i < 2 ? 'b' : 't'}${Math.abs(x) < Math.abs(cx) ? 'i' : 'o'}`));
    };
    quad(x0, EYE_Y, 0.05, 0.035, FACE_Z + 0.0005, COLORS.sclera, `sclera${side}`);
    quad(x0, 0.162, 0.05, 0.008, FACE_Z + 0.0005, COLORS.brow, `brow${side}`);
    // The eyelid sits collapsed on the eye's top edge in front of the pupil; blinking pulls it down.
    quad(x0, EYE_Y + 0.0205, 0.058, 0, FACE_Z + 0.0125, COLORS.skin, `lid${side}`);
  }
  g.polygon([[0.012, 0.085], [-0.012, 0.085], [0, 0.1]], FACE_Z + 0.0005, COLORS.nose, ['noseL', 'noseR', 'noseTop']);
  g.polygon([[0.03, 0.055], [0.015, 0.059], [-0.015, 0.059], [-0.03, 0.055], [-0.015, 0.051], [0.015, 0.051]],
    FACE_Z + 0.0006, COLORS.mouth, ['cornerL', 'topL', 'topR', 'cornerR', 'bottomR', 'bottomL']);
  g.polygon([[0.012, 0.055], [-0.012, 0.055], [-0.012, 0.055], [0.012, 0.055]], FACE_Z + 0.0008, COLORS.tongue,
    ['tongueBL', 'tongueBR', 'tongueTR', 'tongueTL']);
  return g;
}

// Each face shape moves tagged vertices; tags follow the avatar's sides (L = +x).
function faceMorphs() {
  const m = {};
  const set = (name, moves) => { m[name] = moves; };
  for (const [S, sx] of [['Left', 1], ['Right', -1]]) {
    const s = S[0];
    set(`eyeBlink${S}`, [[`lid${s}:bi`, 0, -0.039], [`lid${s}:bo`, 0, -0.039]]);
    set(`eyeSquint${S}`, [[`lid${s}:bi`, 0, -0.012], [`lid${s}:bo`, 0, -0.014]]);
    set(`eyeWide${S}`, [[`sclera${s}:ti`, 0, 0.007], [`sclera${s}:to`, 0, 0.007], [`brow${s}:bi`, 0, 0.006], [`brow${s}:bo`, 0, 0.006], [`brow${s}:ti`, 0, 0.006], [`brow${s}:to`, 0, 0.006]]);
    for (const dir of ['In', 'Out', 'Up', 'Down']) set(`eyeLook${dir}${S}`, []);  // the eye bones carry the gaze
    set(`browDown${S}`, ['bi', 'bo', 'ti', 'to'].map((c) => [`brow${s}:${c}`, 0, -0.01]));
    set(`browOuterUp${S}`, [[`brow${s}:bo`, 0, 0.012], [`brow${s}:to`, 0, 0.012]]);
    set(`noseSneer${S}`, [[`nose${s}`, 0, 0.004]]);
    set(`cheekSquint${S}`, [[`lid${s}:bi`, 0, -0.006], [`lid${s}:bo`, 0, -0.006]]);
    set(`mouthSmile${S}`, [[`corner${s}`, sx * 0.004, 0.009]]);
    set(`mouthFrown${S}`, [[`corner${s}`, 0, -0.008]]);
    set(`mouthStretch${S}`, [[`corner${s}`, sx * 0.01, 0]]);
    set(`mouthDimple${S}`, [[`corner${s}`, sx * 0.004, 0.002]]);
    set(`mouthLowerDown${S}`, [[`bottom${s}`, 0, -0.008]]);
    set(`mouthUpperUp${S}`, [[`top${s}`, 0, 0.006]]);
    set(`mouthPress${S}`, [[`top${s}`, 0, -0.002], [`bottom${s}`, 0, 0.002]]);
    set(`jaw${S}`, ['cornerL', 'cornerR', 'bottomL', 'bottomR', 'topL', 'topR'].map((t) => [t, sx * 0.01, 0]));
  }
  set('browInnerUp', [['browL:bi', 0, 0.012], ['browL:ti', 0, 0.012], ['browR:bi', 0, 0.012], ['browR:ti', 0, 0.012]]);
  set('cheekPuff', [['skull:+x:-y', 0.015, 0], ['skull:-x:-y', -0.015, 0]]);
  const mouthAll = ['cornerL', 'cornerR', 'bottomL', 'bottomR', 'topL', 'topR'];
  set('mouthLeft', mouthAll.map((t) => [t, 0.015, 0]));
  set('mouthRight', mouthAll.map((t) => [t, -0.015, 0]));
  set('mouthClose', [['bottomL', 0, 0.003], ['bottomR', 0, 0.003]]);
  set('mouthFunnel', [['cornerL', -0.01, 0], ['cornerR', 0.01, 0], ['topL', 0, 0.005], ['topR', 0, 0.005], ['bottomL', 0, -0.01], ['bottomR', 0, -0.01]]);
  set('mouthPucker', [['cornerL', -0.016, 0], ['cornerR', 0.016, 0], ['topL', -0.004, 0], ['topR', 0.004, 0], ['bottomL', -0.004, 0], ['bottomR', 0.004, 0]]);
  set('mouthRollLower', [['bottomL', 0, 0.003], ['bottomR', 0, 0.003]]);
  set('mouthRollUpper', [['topL', 0, -0.003], ['topR', 0, -0.003]]);
  set('mouthShrugLower', [['bottomL', 0, 0.004], ['bottomR', 0, 0.004]]);
  set('mouthShrugUpper', [['topL', 0, 0.003], ['topR', 0, 0.003]]);
  set('jawForward', mouthAll.map((t) => [t, 0, 0, 0.004]));
  set('jawOpen', [['bottomL', 0, -0.03], ['bottomR', 0, -0.03], ['cornerL', 0, -0.012], ['cornerR', 0, -0.012],
    ['tongueBL', 0, -0.026], ['tongueBR', 0, -0.026]]);
  set('tongueOut', [['tongueBL', 0, -0.04], ['tongueBR', 0, -0.04], ['tongueTL', 0, -0.008], ['tongueTR', 0, -0.008]]);
  return m;
}

// VRM presets as blends of the face shapes.
const PRESETS = {
  happy: { mouthSmileLeft: 1, mouthSmileRight: 1, cheekSquintLeft: 1, cheekSquintRight: 1 },
  angry: { browDownLeft: 1, browDownRight: 1, mouthFrownLeft: 0.6, mouthFrownRight: 0.6 },
  sad: { browInnerUp: 1, mouthFrownLeft: 1, mouthFrownRight: 1 },
  relaxed: { mouthSmileLeft: 0.5, mouthSmileRight: 0.5, eyeSquintLeft: 0.6, eyeSquintRight: 0.6 },
  surprised: { eyeWideLeft: 1, eyeWideRight: 1, browInnerUp: 1, jawOpen: 0.5 },
  aa: { jawOpen: 1 },
  ih: { mouthStretchLeft: 0.6, mouthStretchRight: 0.6, jawOpen: 0.15 },
  ou: { mouthPucker: 1, jawOpen: 0.1 },
  ee: { mouthStretchLeft: 1, mouthStretchRight: 1, jawOpen: 0.25 },
  oh: { mouthFunnel: 1, jawOpen: 0.5 },
  blink: { eyeBlinkLeft: 1, eyeBlinkRight: 1 },
  blinkLeft: { eyeBlinkLeft: 1 },
  blinkRight: { eyeBlinkRight: 1 },
  lookUp: { eyeLookUpLeft: 1, eyeLookUpRight: 1 },
  lookDown: { eyeLookDownLeft: 1, eyeLookDownRight: 1 },
  lookLeft: { eyeLookOutLeft: 1, eyeLookInRight: 1 },
  lookRight: { eyeLookInLeft: 1, eyeLookOutRight: 1 },
  neutral: {},
};

// The hands: a palm with four fingers of three segments each along the arm, and a thumb turned
// forwards from the palm's side near the wrist, as a relaxed hand rests in a T-pose.
const PALM = [0.07, 0.026, 0.07];
const FINGER_ROWS = [['Index', 0.024, 1], ['Middle', 0.008, 1.08], ['Ring', -0.008, 1], ['Little', -0.024, 0.8]];
const SEGMENTS = [0.026, 0.018, 0.016];
const THUMB_YAW = (40 * Math.PI) / 180;  // from the hand's axis towards its front
const THUMB = { at: [0.012, -0.004, 0.028], lengths: [0.026, 0.02, 0.018] };
function fingerBones(side, sx) {
  const hand = `${side}Hand`;
  const bones = [];
  for (const [finger, z, scale] of FINGER_ROWS) {
    const names = ['Proximal', 'Intermediate', 'Distal'].map((s) => `${side}${finger}${s}`);
    bones.push([names[0], hand, [sx * PALM[0], 0, z]]);
    bones.push([names[1], names[0], [sx * SEGMENTS[0] * scale, 0, 0]]);
    bones.push([names[2], names[1], [sx * SEGMENTS[1] * scale, 0, 0]]);
  }
  const along = (l) => [sx * l * Math.cos(THUMB_YAW), 0, l * Math.sin(THUMB_YAW)];
  bones.push([`${side}ThumbMetacarpal`, hand, [sx * THUMB.at[0], THUMB.at[1], THUMB.at[2]]]);
  bones.push([`${side}ThumbProximal`, `${side}ThumbMetacarpal`, along(THUMB.lengths[0])]);
  bones.push([`${side}ThumbDistal`, `${side}ThumbProximal`, along(THUMB.lengths[1])]);
  return bones;
}

function handParts(side, sx, S) {
  const list = [[`${side}Hand`, `Palm${S}`, boxGeometry([sx * PALM[0] / 2, 0, 0], PALM, COLORS.skin)]];
  for (const [finger, , scale] of FINGER_ROWS) {
    ['Proximal', 'Intermediate', 'Distal'].forEach((segment, i) => {
      const l = SEGMENTS[i] * scale;
      list.push([`${side}${finger}${segment}`, `${finger}${segment}${S}`, boxGeometry([sx * l / 2, 0, 0], [l, 0.014, 0.014], COLORS.skin)]);
    });
  }
  ['Metacarpal', 'Proximal', 'Distal'].forEach((segment, i) => {
    const l = THUMB.lengths[i];
    const g = new Geometry();
    g.turnedBox([sx * (l / 2) * Math.cos(THUMB_YAW), 0, (l / 2) * Math.sin(THUMB_YAW)], [l, 0.016, 0.016], COLORS.skin, sx * THUMB_YAW);
    list.push([`${side}Thumb${segment}`, `Thumb${segment}${S}`, g]);
  });
  return list;
}

// ---- skeleton -------------------------------------------------------------------------------
// [bone, parent, translation from the parent]; T-pose, facing +z, rest rotations identity.
const BONES = [
  ['hips', null, [0, 0.85, 0]], ['spine', 'hips', [0, 0.1, 0]], ['chest', 'spine', [0, 0.15, 0]],
  ['neck', 'chest', [0, 0.2, 0]], ['head', 'neck', [0, 0.08, 0]],
  ['leftEye', 'head', [EYE_X, EYE_Y, 0.06]], ['rightEye', 'head', [-EYE_X, EYE_Y, 0.06]],
  ['leftShoulder', 'chest', [0.04, 0.15, 0]], ['leftUpperArm', 'leftShoulder', [0.08, 0, 0]],
  ['leftLowerArm', 'leftUpperArm', [0.25, 0, 0]], ['leftHand', 'leftLowerArm', [0.22, 0, 0]],
  ['rightShoulder', 'chest', [-0.04, 0.15, 0]], ['rightUpperArm', 'rightShoulder', [-0.08, 0, 0]],
  ['rightLowerArm', 'rightUpperArm', [-0.25, 0, 0]], ['rightHand', 'rightLowerArm', [-0.22, 0, 0]],
  ['leftUpperLeg', 'hips', [0.09, -0.05, 0]], ['leftLowerLeg', 'leftUpperLeg', [0, -0.38, 0]],
  ['leftFoot', 'leftLowerLeg', [0, -0.38, 0]],
  ['rightUpperLeg', 'hips', [-0.09, -0.05, 0]], ['rightLowerLeg', 'rightUpperLeg', [0, -0.38, 0]],
  ['rightFoot', 'rightLowerLeg', [0, -0.38, 0]],
  ...fingerBones('left', 1), ...fingerBones('right', -1),
];

// Rigid parts: [bone, mesh name, geometry].
function parts() {
  const list = [
    ['hips', 'Pelvis', boxGeometry([0, 0, 0], [0.26, 0.14, 0.16], COLORS.trousers)],
    ['spine', 'Torso', boxGeometry([0, 0.19, 0], [0.28, 0.36, 0.16], COLORS.shirt)],
    ['neck', 'Neck', boxGeometry([0, 0.04, 0], [0.07, 0.09, 0.07], COLORS.skin)],
  ];
  for (const [side, sx] of [['left', 1], ['right', -1]]) {
    const S = side === 'left' ? 'L' : 'R';
    list.push(
      [`${side}Shoulder`, `Shoulder${S}`, boxGeometry([sx * 0.04, 0, 0], [0.1, 0.08, 0.1], COLORS.shirt)],
      [`${side}UpperArm`, `UpperArm${S}`, boxGeometry([sx * 0.125, 0, 0], [0.25, 0.075, 0.075], COLORS.shirt)],
      [`${side}LowerArm`, `LowerArm${S}`, boxGeometry([sx * 0.11, 0, 0], [0.22, 0.06, 0.06], COLORS.skin)],
      ...handParts(side, sx, S),
      [`${side}UpperLeg`, `UpperLeg${S}`, boxGeometry([0, -0.19, 0], [0.11, 0.38, 0.11], COLORS.trousers)],
      [`${side}LowerLeg`, `LowerLeg${S}`, boxGeometry([0, -0.19, 0], [0.09, 0.38, 0.09], COLORS.trousers)],
      [`${side}Foot`, `Foot${S}`, boxGeometry([0, -0.025, 0.04], [0.09, 0.05, 0.18], COLORS.shoe)],
    );
    const pupil = new Geometry();
    pupil.polygon([[-0.009, -0.01], [0.009, -0.01], [0.009, 0.01], [-0.009, 0.01]], 0.0415, COLORS.pupil, ['', '', '', '']);
    list.push([`${side}Eye`, `Pupil${S}`, pupil]);
  }
  return list;
}

// ---- glTF assembly --------------------------------------------------------------------------
export class Writer {
  constructor() { this.chunks = []; this.length = 0; this.bufferViews = []; this.accessors = []; }
  add(typed, target) {
    const pad = (4 - (this.length % 4)) % 4;
    if (pad) { this.chunks.push(new Uint8Array(pad)); this.length += pad; }
    const bytes = new Uint8Array(typed.buffer, typed.byteOffset, typed.byteLength);
    this.bufferViews.push({ buffer: 0, byteOffset: this.length, byteLength: bytes.byteLength, ...(target ? { target } : {}) });
    this.chunks.push(bytes); this.length += bytes.byteLength;
    return this.bufferViews.length - 1;
  }
  vec3(list, withBounds) {
    const data = new Float32Array(list.flat());
    const accessor = { bufferView: this.add(data, 34962), componentType: 5126, count: list.length, type: 'VEC3' };
    if (withBounds) {
      accessor.min = [0, 1, 2].map((k) => Math.min(...list.map((p) => Math.fround(p[k]))));
      accessor.max = [0, 1, 2].map((k) => Math.max(...list.map((p) => Math.fround(p[k]))));
    }
    this.accessors.push(accessor);
    return this.accessors.length - 1;
  }
  indices(list) {
    this.accessors.push({ bufferView: this.add(new Uint16Array(list), 34963), componentType: 5123, count: list.length, type: 'SCALAR' });
    return this.accessors.length - 1;
  }
  binary() {
    const out = new Uint8Array(Math.ceil(this.length / 4) * 4);
    let at = 0;
    for (const c of this.chunks) { out.set(c, at); at += c.byteLength; }
    return out;
  }
}

// The sample's glTF description, its accessors and views written into `w`; the binary chunk is
// `w.binary()` once everything is added (other tools add parts of their own first).
export function buildSampleGLTF(w) {
  const nodes = [];
  const meshes = [];
  const boneIndex = {};
  nodes.push({ name: 'Root', children: [] });
  for (const [bone, parent, t] of BONES) {
    boneIndex[bone] = nodes.length;
    nodes.push({ name: bone, translation: t, children: [] });
    (parent ? nodes[boneIndex[parent]] : nodes[0]).children.push(boneIndex[bone]);
  }
  const addMesh = (bone, name, g, morphs) => {
    const primitive = {
      attributes: { POSITION: w.vec3(g.positions, true), NORMAL: w.vec3(g.normals), COLOR_0: w.vec3(g.colors) },
      indices: w.indices(g.indices), material: 0, mode: 4,
    };
    const mesh = { name, primitives: [primitive] };
    if (morphs) {
      primitive.targets = morphs.map(([, moves]) => {
        const delta = g.positions.map(() => [0, 0, 0]);
        for (const [tag, dx, dy, dz = 0] of moves) {
          let hit = false;
          g.tags.forEach((t, i) => { if (t === tag) { delta[i] = [dx, dy, dz]; hit = true; } });
          if (!hit) throw new Error(`morph moves no vertex tagged ${tag}`);
        }
        return { POSITION: w.vec3(delta, true) };
      });
      mesh.weights = morphs.map(() => 0);
      mesh.extras = { targetNames: morphs.map(([n]) => n) };
    }
    meshes.push(mesh);
    const node = nodes.length;
    nodes.push({ name, mesh: meshes.length - 1 });
    nodes[boneIndex[bone]].children.push(node);
    return node;
  };
  for (const [bone, name, g] of parts()) addMesh(bone, name, g);
  const morphTable = faceMorphs();
  const morphs = ARKIT_NAMES.map((n) => [n, morphTable[n]]);
  if (morphs.some(([, moves]) => moves === undefined)) throw new Error('a face name has no shape');
  const faceNode = addMesh('head', 'Face', headGeometry(), morphs);
  const bind = (weights) => Object.entries(weights).map(([name, weight]) => ({ node: faceNode, index: ARKIT_NAMES.indexOf(name), weight }));
  const expression = (weights) => ({ morphTargetBinds: bind(weights), isBinary: false, overrideBlink: 'none', overrideLookAt: 'none', overrideMouth: 'none' });

  for (const n of nodes) if (n.children && n.children.length === 0) delete n.children;
  const humanBones = Object.fromEntries(BONES.map(([bone]) => [bone, { node: boneIndex[bone] }]));
  const identityRange = { inputMaxValue: 30, outputScale: 30 };
  const gltf = {
    asset: { version: '2.0', generator: 'kanvel make-sample-vrm' },
    extensionsUsed: ['VRMC_vrm'],
    scene: 0,
    scenes: [{ name: 'Scene', nodes: [0] }],
    nodes,
    meshes,
    materials: [{ name: 'Body', pbrMetallicRoughness: { baseColorFactor: [1, 1, 1, 1], metallicFactor: 0, roughnessFactor: 0.85 } }],
    accessors: w.accessors,
    bufferViews: w.bufferViews,
    buffers: [{ byteLength: 0 }],
    extensions: {
      VRMC_vrm: {
        specVersion: '1.0',
        meta: {
          name: 'Kanvel Sample', version: '1.0', authors: ['The kanvel authors'],
          copyrightInformation: 'Copyright the kanvel authors', licenseUrl: 'https://vrm.dev/licenses/1.0/',
          avatarPermission: 'everyone', allowExcessivelyViolentUsage: true, allowExcessivelySexualUsage: false,
          commercialUsage: 'corporation', allowPoliticalOrReligiousUsage: true, allowAntisocialOrHateUsage: false,
          creditNotation: 'unnecessary', allowRedistribution: true, modification: 'allowModificationRedistribution',
        },
        humanoid: { humanBones },
        lookAt: {
          type: 'bone', offsetFromHeadBone: [0, EYE_Y, 0.1],
          rangeMapHorizontalInner: identityRange, rangeMapHorizontalOuter: identityRange,
          rangeMapVerticalDown: identityRange, rangeMapVerticalUp: identityRange,
        },
        expressions: {
          preset: Object.fromEntries(Object.entries(PRESETS).map(([name, weights]) => [name, expression(weights)])),
          custom: Object.fromEntries(ARKIT_NAMES.map((name) => [name, expression({ [name]: 1 })])),
        },
      },
    },
  };
  return gltf;
}

// The container of `gltf` and everything written into `w`.
export function finishVRM(gltf, w) {
  const bin = w.binary();
  gltf.buffers[0].byteLength = bin.byteLength;
  return glb(gltf, bin);
}

export function buildSampleVRM() {
  const w = new Writer();
  return finishVRM(buildSampleGLTF(w), w);
}

function glb(json, bin) {
  let text = Buffer.from(JSON.stringify(json), 'utf8');
  const pad = (4 - (text.length % 4)) % 4;
  text = Buffer.concat([text, Buffer.alloc(pad, 0x20)]);
  const total = 12 + 8 + text.length + 8 + bin.byteLength;
  const out = Buffer.alloc(total);
  out.writeUInt32LE(0x46546c67, 0); out.writeUInt32LE(2, 4); out.writeUInt32LE(total, 8);
  out.writeUInt32LE(text.length, 12); out.writeUInt32LE(0x4e4f534a, 16); text.copy(out, 20);
  const at = 20 + text.length;
  out.writeUInt32LE(bin.byteLength, at); out.writeUInt32LE(0x004e4942, at + 4); Buffer.from(bin).copy(out, at + 8);
  return out;
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  const target = process.argv[2];
  if (!target) { console.error('usage: make-sample-vrm.mjs <output.vrm>'); process.exit(2); }
  mkdirSync(path.dirname(target), { recursive: true });
  writeFileSync(`${target}.tmp`, buildSampleVRM());
  renameSync(`${target}.tmp`, target);
}

// Avatar files for the tests and benchmarks that need more than the sample, all built on it: a model
// of the size VRoid Studio writes, the hostile shapes that took the page's process past 2 GB while
// their files stayed small, and the sample textured from a data address written over several lines.
//
//   node tools/make-test-vrm.mjs <kind> <output.vrm> [name=value ...]
//
//   realistic   vertices=100000 morphs=50 hairChains=20 chainJoints=9 textures=3 textureSide=2048
//               (about 65 MB; textures=3 textureSide=4096 makes one of about 210 MB)
//   accessors   meshes=2000 vertices=100000: each mesh its own accessor over one shared view
//   morphs      meshes=10000 morphs=8 vertices=1000: each mesh a geometry of its own with morph targets
//   nodes       nodes=600000: empty nodes below the root
//   dataTexture the sample, every part sampling one green texture from a line-broken data address
import { writeFileSync, mkdirSync, renameSync } from 'node:fs';
import path from 'node:path';
import { deflateSync } from 'node:zlib';
import { Writer, buildSampleGLTF, finishVRM } from './make-sample-vrm.mjs';

const ARRAY_BUFFER = 34962;
const ELEMENT_ARRAY_BUFFER = 34963;
const FLOAT = 5126;
const UNSIGNED_SHORT = 5123;
const UNSIGNED_INT = 5125;

// ---- pictures -------------------------------------------------------------------------------
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
// An RGBA picture of `width` × `height` whose pixel (x, y) is `pixel(x, y)` ([r, g, b, a]).
export function png(width, height, pixel) {
  const rows = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; ++y) {
    const row = y * (width * 4 + 1);
    for (let x = 0; x < width; ++x) rows.set(pixel(x, y), row + 1 + x * 4);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(rows, { level: 1 })), pngChunk('IEND', Buffer.alloc(0))]);
}
// Noise does not compress: the file is as large as the decoded picture, as photographic skins nearly are.
function noisePNG(side, seed) {
  let state = seed >>> 0 || 1;
  const next = () => { state ^= state << 13; state ^= state >>> 17; state ^= state << 5; return state >>> 0; };
  return png(side, side, () => { const v = next(); return [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, 255]; });
}

// ---- writing helpers ------------------------------------------------------------------------
function accessor(w, typed, type, componentType, count, target, extra = {}) {
  w.accessors.push({ bufferView: w.add(typed, target), componentType, count, type, ...extra });
  return w.accessors.length - 1;
}
function bounds(positions) {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < positions.length; i += 3) {
    for (let k = 0; k < 3; ++k) { min[k] = Math.min(min[k], positions[i + k]); max[k] = Math.max(max[k], positions[i + k]); }
  }
  return { min: min.map(Math.fround), max: max.map(Math.fround) };
}
function nodeIndex(gltf, name) {
  const index = gltf.nodes.findIndex((n) => n.name === name);
  if (index < 0) throw new Error(`the sample has no node ${name}`);
  return index;
}
function addChild(gltf, parent, node) {
  gltf.nodes.push(node);
  const index = gltf.nodes.length - 1;
  (gltf.nodes[parent].children ||= []).push(index);
  return index;
}
function worldPosition(gltf, index) {
  const parentOf = new Map();
  gltf.nodes.forEach((n, i) => (n.children || []).forEach((c) => parentOf.set(c, i)));
  const p = [0, 0, 0];
  for (let at = index; at !== undefined; at = parentOf.get(at)) {
    const t = gltf.nodes[at].translation || [0, 0, 0];
    for (let k = 0; k < 3; ++k) p[k] += t[k];
  }
  return p;
}
// Bones with identity rest rotations: the inverse bind matrix only undoes the bone's position.
function inverseBindMatrices(gltf, joints) {
  const m = new Float32Array(joints.length * 16);
  joints.forEach((joint, i) => {
    const p = worldPosition(gltf, joint);
    m.set([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p[0], -p[1], -p[2], 1], i * 16);
  });
  return m;
}

// A tube around the y axis from `top` down to `bottom`: `rings` × `segments` vertices, each weighted
// to the joint of `choices` ({joint: index in the skin, height}) whose height it is nearest.
function tube(center, radius, top, bottom, rings, segments, choices) {
  const count = rings * segments;
  const positions = new Float32Array(count * 3);
  const normals = new Float32Array(count * 3);
  const uvs = new Float32Array(count * 2);
  const joints = new Uint16Array(count * 4);
  const weights = new Float32Array(count * 4);
  for (let r = 0; r < rings; ++r) {
    const y = top + (bottom - top) * (r / Math.max(1, rings - 1));
    let nearest = choices[0];
    for (const c of choices) if (Math.abs(c.height - y) < Math.abs(nearest.height - y)) nearest = c;
    for (let s = 0; s < segments; ++s) {
      const a = (2 * Math.PI * s) / segments;
      const i = r * segments + s;
      positions.set([center[0] + radius * Math.cos(a), y, center[2] + radius * Math.sin(a)], i * 3);
      normals.set([Math.cos(a), 0, Math.sin(a)], i * 3);
      uvs.set([s / segments, r / Math.max(1, rings - 1)], i * 2);
      joints[i * 4] = nearest.joint;
      weights[i * 4] = 1;
    }
  }
  const indices = new Uint32Array((rings - 1) * segments * 6);
  let at = 0;
  for (let r = 0; r + 1 < rings; ++r) {
    for (let s = 0; s < segments; ++s) {
      const a = r * segments + s;
      const b = r * segments + ((s + 1) % segments);
      indices.set([a, a + segments, b, b, a + segments, b + segments], at);
      at += 6;
    }
  }
  return { positions, normals, uvs, joints, weights, indices, count };
}

function addSkinnedMesh(gltf, w, name, geometry, material, skin, parent, morphs = []) {
  const primitive = {
    attributes: {
      POSITION: accessor(w, geometry.positions, 'VEC3', FLOAT, geometry.count, ARRAY_BUFFER, bounds(geometry.positions)),
      NORMAL: accessor(w, geometry.normals, 'VEC3', FLOAT, geometry.count, ARRAY_BUFFER),
      TEXCOORD_0: accessor(w, geometry.uvs, 'VEC2', FLOAT, geometry.count, ARRAY_BUFFER),
      JOINTS_0: accessor(w, geometry.joints, 'VEC4', UNSIGNED_SHORT, geometry.count, ARRAY_BUFFER),
      WEIGHTS_0: accessor(w, geometry.weights, 'VEC4', FLOAT, geometry.count, ARRAY_BUFFER),
    },
    indices: accessor(w, geometry.indices, 'SCALAR', UNSIGNED_INT, geometry.indices.length, ELEMENT_ARRAY_BUFFER),
    material, mode: 4,
  };
  const mesh = { name, primitives: [primitive] };
  if (morphs.length > 0) {
    primitive.targets = morphs.map((m) => ({
      POSITION: accessor(w, m.positions, 'VEC3', FLOAT, geometry.count, undefined, bounds(m.positions)),
      NORMAL: accessor(w, m.normals, 'VEC3', FLOAT, geometry.count),
    }));
    mesh.weights = morphs.map(() => 0);
    mesh.extras = { targetNames: morphs.map((m) => m.name) };
  }
  gltf.meshes.push(mesh);
  return addChild(gltf, parent, { name, mesh: gltf.meshes.length - 1, skin });
}

function texturedMaterial(gltf, w, name, picture) {
  gltf.images ||= [];
  gltf.textures ||= [];
  gltf.images.push({ bufferView: w.add(picture), mimeType: 'image/png' });
  gltf.textures.push({ source: gltf.images.length - 1 });
  gltf.materials.push({ name, pbrMetallicRoughness: { baseColorTexture: { index: gltf.textures.length - 1 }, metallicFactor: 0, roughnessFactor: 0.9 } });
  return gltf.materials.length - 1;
}

// ---- the kinds ------------------------------------------------------------------------------
// As VRoid Studio's models are made: an outfit and a face of many vertices, the face with dense
// morph targets of positions and normals, hair in chains of joints moved by spring bones, and
// photographic textures.
function realistic(o) {
  const w = new Writer();
  const gltf = buildSampleGLTF(w);
  const vertices = Number(o.vertices ?? 100000);
  const morphCount = Number(o.morphs ?? 50);
  const chains = Number(o.hairChains ?? 20);
  const chainJoints = Number(o.chainJoints ?? 9);
  const textureCount = Number(o.textures ?? 3);
  const side = Number(o.textureSide ?? 2048);
  const materials = [];
  for (let t = 0; t < Math.max(1, textureCount); ++t) materials.push(texturedMaterial(gltf, w, `Skin${t}`, noisePNG(side, 17 + t)));
  const material = (i) => materials[i % materials.length];

  const root = nodeIndex(gltf, 'Root');
  const body = ['hips', 'spine', 'chest', 'leftUpperLeg', 'rightUpperLeg', 'leftLowerLeg', 'rightLowerLeg'].map((n) => nodeIndex(gltf, n));
  const head = nodeIndex(gltf, 'head');
  const headAt = worldPosition(gltf, head);

  // Hair: chains of joints hanging from the head, each with a strand skinned to it.
  const hairJoints = [];
  const springs = [];
  for (let c = 0; c < chains; ++c) {
    const a = (2 * Math.PI * c) / chains;
    let parent = head;
    const chain = [];
    for (let j = 0; j < chainJoints; ++j) {
      const t = j === 0 ? [0.09 * Math.cos(a), 0.2, 0.09 * Math.sin(a)] : [0, -0.045, 0];
      parent = addChild(gltf, parent, { name: `hair${c}_${j}`, translation: t });
      chain.push(parent);
    }
    hairJoints.push(...chain);
    springs.push({ name: `hair${c}`, joints: chain.map((node) => ({ node, hitRadius: 0.01, stiffness: 1, gravityPower: 0.2, gravityDir: [0, -1, 0], dragForce: 0.4 })) });
  }
  const skinJoints = [...body, head, ...hairJoints];
  gltf.skins = [{ joints: skinJoints, inverseBindMatrices: accessor(w, inverseBindMatrices(gltf, skinJoints), 'MAT4', FLOAT, skinJoints.length) }];
  const skin = 0;
  const choices = (nodes) => nodes.map((node) => ({ joint: skinJoints.indexOf(node), height: worldPosition(gltf, node)[1] }));
  const bodyChoices = choices([...body, head]);

  // The face: a dense patch in front of the head, its morph targets moving every vertex.
  const faceVertices = Math.max(64, Math.round(vertices * 0.1));
  const faceRings = Math.max(2, Math.round(Math.sqrt(faceVertices)));
  const face = tube([headAt[0], 0, headAt[2] + 0.02], 0.105, headAt[1] + 0.2, headAt[1], faceRings, faceRings, choices([head]));
  const morphs = Array.from({ length: morphCount }, (_, m) => {
    const positions = new Float32Array(face.count * 3);
    const normals = new Float32Array(face.count * 3);
    for (let i = 0; i < face.count; ++i) { positions[i * 3 + 2] = 0.002 * Math.sin(i * 0.01 + m); normals[i * 3] = 0.01 * Math.cos(i * 0.02 + m); }
    return { name: `face${m}`, positions, normals };
  });
  addSkinnedMesh(gltf, w, 'FaceDetail', face, material(0), skin, root, morphs);

  // The outfit: a tube from the chest to the knees, the rest of the vertices.
  const hairVertices = Math.round(vertices * 0.2);
  const outfitVertices = Math.max(64, vertices - faceVertices - hairVertices);
  const segments = 256;
  const hips = worldPosition(gltf, body[0]);
  addSkinnedMesh(gltf, w, 'Outfit', tube([0, 0, 0], 0.17, hips[1] + 0.45, hips[1] - 0.45, Math.max(2, Math.round(outfitVertices / segments)), segments, bodyChoices),
    material(1), skin, root);

  // Hair strands, one mesh for all of them as VRoid writes it.
  const strandRings = Math.max(2, Math.round(hairVertices / chains / 8));
  for (let c = 0; c < chains; ++c) {
    const a = (2 * Math.PI * c) / chains;
    const chain = hairJoints.slice(c * chainJoints, (c + 1) * chainJoints);
    const strand = tube([headAt[0] + 0.09 * Math.cos(a), 0, headAt[2] + 0.09 * Math.sin(a)], 0.012, headAt[1] + 0.2, headAt[1] + 0.2 - 0.045 * chainJoints, strandRings, 8, choices(chain));
    addSkinnedMesh(gltf, w, `Hair${c}`, strand, material(2), skin, root);
  }
  gltf.extensionsUsed.push('VRMC_springBone');
  gltf.extensions.VRMC_springBone = { specVersion: '1.0', springs };
  gltf.asset.generator = 'kanvel make-test-vrm realistic';
  return finishVRM(gltf, w);
}

function emptyView(w, bytes) {
  return w.add(new Uint8Array(bytes), ARRAY_BUFFER);
}

function accessorsOverOneView(o) {
  const w = new Writer();
  const gltf = buildSampleGLTF(w);
  const meshes = Number(o.meshes ?? 2000);
  const vertices = Number(o.vertices ?? 100000);
  const view = emptyView(w, vertices * 12);
  const root = nodeIndex(gltf, 'Root');
  for (let m = 0; m < meshes; ++m) {
    w.accessors.push({ bufferView: view, componentType: FLOAT, count: vertices, type: 'VEC3', min: [0, 0, 0], max: [0, 0, 0] });
    gltf.meshes.push({ primitives: [{ attributes: { POSITION: w.accessors.length - 1 }, mode: 4 }] });
    addChild(gltf, root, { mesh: gltf.meshes.length - 1 });
  }
  return finishVRM(gltf, w);
}

function meshesWithMorphs(o) {
  const w = new Writer();
  const gltf = buildSampleGLTF(w);
  const meshes = Number(o.meshes ?? 10000);
  const morphs = Number(o.morphs ?? 8);
  const vertices = Number(o.vertices ?? 1000);
  const positions = emptyView(w, vertices * 12);
  const deltas = emptyView(w, vertices * 12);
  const root = nodeIndex(gltf, 'Root');
  const vec3 = (bufferView) => w.accessors.push({ bufferView, componentType: FLOAT, count: vertices, type: 'VEC3', min: [0, 0, 0], max: [0, 0, 0] }) - 1;
  // The targets are shared; a position of its own makes each mesh a geometry of its own in the page.
  const targets = Array.from({ length: morphs }, () => ({ POSITION: vec3(deltas) }));
  for (let m = 0; m < meshes; ++m) {
    gltf.meshes.push({ primitives: [{ attributes: { POSITION: vec3(positions) }, targets, mode: 4 }], weights: targets.map(() => 0) });
    addChild(gltf, root, { mesh: gltf.meshes.length - 1 });
  }
  return finishVRM(gltf, w);
}

function emptyNodes(o) {
  const w = new Writer();
  const gltf = buildSampleGLTF(w);
  const count = Number(o.nodes ?? 600000);
  const root = nodeIndex(gltf, 'Root');
  const first = gltf.nodes.length;
  const children = gltf.nodes[root].children;
  for (let n = 0; n < count; ++n) { gltf.nodes.push({}); children.push(first + n); }
  return finishVRM(gltf, w);
}

// Every part samples the middle of one green picture, so the avatar shows green where its texture
// is applied and its vertex colours where it is not. The address is written as a wrapping encoder
// writes it: base64 in lines, with a space after the mark.
function dataTexture() {
  const w = new Writer();
  const gltf = buildSampleGLTF(w);
  const picture = png(4, 4, () => [0, 255, 0, 255]).toString('base64');
  const lines = picture.match(/.{1,16}/g).join('\r\n');
  gltf.images = [{ uri: `data:image/png; base64,\n${lines}\n` }];
  gltf.textures = [{ source: 0 }];
  gltf.materials[0].pbrMetallicRoughness.baseColorTexture = { index: 0 };
  for (const mesh of gltf.meshes) {
    for (const primitive of mesh.primitives) {
      const count = gltf.accessors[primitive.attributes.POSITION].count;
      primitive.attributes.TEXCOORD_0 = accessor(w, new Float32Array(count * 2).fill(0.5), 'VEC2', FLOAT, count, ARRAY_BUFFER);
    }
  }
  return finishVRM(gltf, w);
}

const KINDS = { realistic, accessors: accessorsOverOneView, morphs: meshesWithMorphs, nodes: emptyNodes, dataTexture };

export function buildTestVRM(kind, options = {}) {
  const build = KINDS[kind];
  if (!build) throw new Error(`no kind ${kind}; kinds: ${Object.keys(KINDS).join(', ')}`);
  return build(options);
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  const [kind, target, ...rest] = process.argv.slice(2);
  if (!kind || !target) { console.error('usage: make-test-vrm.mjs <kind> <output.vrm> [name=value ...]'); process.exit(2); }
  const options = Object.fromEntries(rest.map((a) => a.split('=')));
  mkdirSync(path.dirname(path.resolve(target)), { recursive: true });
  writeFileSync(`${target}.tmp`, buildTestVRM(kind, options));
  renameSync(`${target}.tmp`, target);
}

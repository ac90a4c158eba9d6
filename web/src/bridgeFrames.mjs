// Decoders of the two binary frames the host leaves on the bridge route. Both are little-endian and
// fixed-layout; a frame of the wrong magic, version or length decodes to null so that a truncated
// read never moves the avatar with garbage.
import { ARKIT_NAMES } from './arkit.mjs';

export const TRACKING_FRAME_BYTES = 280;
const HAND_RECORD_BYTES = 764;
const HANDS_HEADER_BYTES = 20;
const POSE_BLOCK_BYTES = 928;
const POSE_POINTS = 33;
const HAND_POINTS = 21;

function viewOf(bytes) {
  if (bytes instanceof ArrayBuffer) return new DataView(bytes);
  if (ArrayBuffer.isView(bytes)) return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return null;
}

function magicIs(view, text) {
  for (let i = 0; i < 4; ++i) if (view.getUint8(i) !== text.charCodeAt(i)) return false;
  return true;
}

function floats(view, offset, count) {
  const out = new Array(count);
  for (let i = 0; i < count; ++i) out[i] = view.getFloat32(offset + 4 * i, true);
  return out;
}

// `count` points of three floats, `stride` floats apart.
function points(view, offset, count, stride = 3) {
  const out = new Array(count);
  for (let i = 0; i < count; ++i) out[i] = floats(view, offset + 4 * stride * i, 3);
  return out;
}

// Every `stride`-th float from the one at `offset`.
function column(view, offset, count, stride) {
  const out = new Array(count);
  for (let i = 0; i < count; ++i) out[i] = view.getFloat32(offset + 4 * stride * i, true);
  return out;
}

export function decodeTracking(bytes) {
  const view = viewOf(bytes);
  if (!view || view.byteLength !== TRACKING_FRAME_BYTES || !magicIs(view, 'VRMT')) return null;
  if (view.getUint16(4, true) !== 1) return null;
  const count = view.getUint16(68, true);
  if (count !== ARKIT_NAMES.length) return null;
  const flags = view.getUint16(6, true);
  const [x, y, z, w] = floats(view, 8, 4);
  const [rx, ry, rw, rh] = floats(view, 40, 4);
  const weights = {};
  for (let i = 0; i < ARKIT_NAMES.length; ++i) weights[ARKIT_NAMES[i]] = view.getFloat32(72 + 4 * i, true);
  return {
    tracked: (flags & 1) !== 0,
    holding: (flags & 2) !== 0,
    head: { x, y, z, w },
    translation: floats(view, 24, 3),
    faceArea: view.getFloat32(36, true),
    faceRect: (flags & 4) !== 0 ? { x: rx, y: ry, width: rw, height: rh } : null,
    cameraFovYDegrees: view.getFloat32(56, true),
    cameraFx: view.getFloat32(60, true),
    cameraFy: view.getFloat32(64, true),
    weights,
  };
}

export function decodeHands(bytes) {
  const view = viewOf(bytes);
  if (!view || view.byteLength < HANDS_HEADER_BYTES || !magicIs(view, 'VRMH')) return null;
  if (view.getUint16(4, true) !== 3) return null;
  const flags = view.getUint16(6, true);
  const handCount = view.getUint16(16, true);
  const hasPose = (flags & 4) !== 0;
  const expected = HANDS_HEADER_BYTES + HAND_RECORD_BYTES * handCount + (hasPose ? POSE_BLOCK_BYTES : 0);
  if (view.byteLength !== expected) return null;
  const hands = [];
  for (let h = 0; h < handCount; ++h) {
    const at = HANDS_HEADER_BYTES + HAND_RECORD_BYTES * h;
    hands.push({
      score: view.getFloat32(at, true),
      isRight: view.getUint8(at + 4) === 1,
      hasWorld: view.getUint8(at + 5) === 1,
      landmarks: points(view, at + 8, HAND_POINTS, 3),
      normalized: points(view, at + 260, HAND_POINTS, 3),
      world: points(view, at + 512, HAND_POINTS, 3),
    });
  }
  let pose = null;
  if (hasPose) {
    const at = HANDS_HEADER_BYTES + HAND_RECORD_BYTES * handCount;
    if (view.getUint16(at, true) !== POSE_POINTS) return null;
    // Each normalised point is followed by its visibility.
    pose = {
      normalized: points(view, at + 4, POSE_POINTS, 4),
      visibility: column(view, at + 16, POSE_POINTS, 4),
      world: points(view, at + 532, POSE_POINTS, 3),
    };
  }
  return {
    leftMaybeLost: (flags & 1) !== 0,
    rightMaybeLost: (flags & 2) !== 0,
    imageWidth: view.getInt32(8, true),
    imageHeight: view.getInt32(12, true),
    hands,
    pose,
  };
}

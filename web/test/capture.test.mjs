import { test } from 'node:test';
import assert from 'node:assert/strict';
import { packCaptureFrame, unpremultiplyInPlace, uploadURL } from '../src/capture.mjs';

test('un-premultiply restores straight colour and leaves opaque and empty pixels alone', () => {
  const px = new Uint8Array([
    64, 32, 0, 128,   // half-covered orange-ish
    10, 20, 30, 255,  // opaque
    0, 0, 0, 0,       // empty
    3, 3, 3, 2,       // rounding would exceed 255 without the cap
  ]);
  unpremultiplyInPlace(px);
  assert.deepEqual([...px], [128, 64, 0, 128, 10, 20, 30, 255, 0, 0, 0, 0, 255, 255, 255, 2]);
});

// A 2 × 3 picture whose rows are coloured top, middle, bottom.
const rowValue = { top: 10, middle: 20, bottom: 30 };
function picture(order) {
  const px = new Uint8Array(2 * 3 * 4);
  order.forEach((name, r) => { for (let c = 0; c < 2; ++c) px.set([rowValue[name], 0, 0, 255], (r * 2 + c) * 4); });
  return px;
}

test('frames leave bottom row first, whether the source was read bottom-up or top-down', () => {
  const expected = [...picture(['bottom', 'middle', 'top'])];
  const fromGL = packCaptureFrame({ pixels: picture(['bottom', 'middle', 'top']), width: 2, height: 3, topDown: false });
  const from2D = packCaptureFrame({ pixels: picture(['top', 'middle', 'bottom']), width: 2, height: 3, topDown: true });
  assert.deepEqual([...fromGL], expected);
  assert.deepEqual([...from2D], expected);
});

test('a full frame is 8,294,400 bytes and a mismatched buffer is refused', () => {
  const frame = packCaptureFrame({ pixels: new Uint8Array(1920 * 1080 * 4), width: 1920, height: 1080, topDown: false, premultiplied: true });
  assert.equal(frame.byteLength, 8294400);
  assert.throws(() => packCaptureFrame({ pixels: new Uint8Array(10), width: 2, height: 2 }), RangeError);
  assert.equal(uploadURL(1920, 1080), 'oculet-vrm://vcam/frame?w=1920&h=1080');
});

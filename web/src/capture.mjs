// Rendered frames for the upload route: straight-alpha RGBA, rows bottom-up (the order WebGL's
// readPixels gives, and the order the route expects before its vertical flip).

// Colour blended over a transparent clear is stored premultiplied; the route wants straight alpha.
export function unpremultiplyInPlace(rgba) {
  for (let i = 0; i < rgba.length; i += 4) {
    const a = rgba[i + 3];
    if (a === 0 || a === 255) continue;
    const scale = 255 / a;
    rgba[i] = Math.min(255, Math.round(rgba[i] * scale));
    rgba[i + 1] = Math.min(255, Math.round(rgba[i + 1] * scale));
    rgba[i + 2] = Math.min(255, Math.round(rgba[i + 2] * scale));
  }
  return rgba;
}

export function flipRowsInPlace(rgba, width, height) {
  const stride = width * 4;
  const row = new Uint8Array(stride);
  for (let top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    const a = top * stride;
    const b = bottom * stride;
    row.set(rgba.subarray(a, a + stride));
    rgba.copyWithin(a, b, b + stride);
    rgba.set(row, b);
  }
  return rgba;
}

// pixels: width × height × 4 bytes; topDown says whether its first row is the top of the picture.
export function packCaptureFrame({ pixels, width, height, topDown, premultiplied }) {
  if (pixels.length !== width * height * 4) throw new RangeError('pixel buffer does not match the frame size');
  if (topDown) flipRowsInPlace(pixels, width, height);
  if (premultiplied) unpremultiplyInPlace(pixels);
  return pixels;
}

export function uploadURL(width, height) {
  return `oculet-vrm://vcam/frame?w=${width}&h=${height}`;
}

// Mean milliseconds per capture stage over the last frames, for the debug dump and the benchmark:
// where a frame's time goes is not visible from the frame rate alone.
export class StageTimings {
  constructor(window = 60) { this.window = window; this.samples = {}; }
  add(stage, ms) {
    const list = (this.samples[stage] ||= []);
    list.push(ms);
    if (list.length > this.window) list.shift();
  }
  means() {
    return Object.fromEntries(Object.entries(this.samples).map(([stage, list]) =>
      [stage, Math.round((list.reduce((a, b) => a + b, 0) / list.length) * 100) / 100]));
  }
}

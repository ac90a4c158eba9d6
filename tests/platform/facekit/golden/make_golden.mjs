// Writes tests/data/facekit/golden-frames.json: what MediaPipe's face landmarker pipeline gives on a
// few frames of the sample clip, computed here from the models and their contract
// (../shared/models/mediapipe-models.md) without any of the engine's code: the whole frame fitted
// into the detector's square, the 896 anchors decoded and merged, the largest face's box levelled
// along its eyes and scaled 1.5, the mesh cut from it, and the blendshapes read from 146 of the
// mesh's points. The frame reaches the models as the camera hands it to the engine: NV12 (BT.601,
// full range), each chroma sample the mean of its 2 x 2 pixels.
//
// Usage (see tests/README.md): node make_golden.mjs <node_modules with onnxruntime-node> <output.json>
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const [modulesFolder, output] = process.argv.slice(2);
if (!modulesFolder || !output) throw new Error("usage: make_golden.mjs <node_modules folder> <output.json>");
const ort = createRequire(path.join(modulesFolder, "x.js"))("onnxruntime-node");
const here = path.dirname(fileURLToPath(import.meta.url));
const models = path.join(here, "..", "..", "..", "..", "resources", "models");
const clip = "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";
const frames = [10, 60, 130, 205];
const W = 720, H = 528;

// One decoded frame as BGR bytes.
function picture(index) {
  return execFileSync("ffmpeg", ["-loglevel", "error", "-i", clip, "-vf", `select=eq(n\\,${index})`, "-frames:v", "1", "-f", "rawvideo",
                                 "-pix_fmt", "bgr24", "-"], { maxBuffer: 1 << 24 });
}

const clamp8 = (v) => Math.min(255, Math.max(0, Math.round(v)));

// Luma and the half-size Cb, Cr planes.
function nv12(bgr) {
  const y = new Float64Array(W * H), cb = new Float64Array(W * H), cr = new Float64Array(W * H);
  for (let i = 0; i < W * H; ++i) {
    const b = bgr[3 * i], g = bgr[3 * i + 1], r = bgr[3 * i + 2];
    const luma = 0.299 * r + 0.587 * g + 0.114 * b;
    y[i] = clamp8(luma);
    cr[i] = clamp8((r - luma) * 0.713 + 128);
    cb[i] = clamp8((b - luma) * 0.564 + 128);
  }
  const cw = W / 2, ch = H / 2, u = new Float64Array(cw * ch), v = new Float64Array(cw * ch);
  for (let j = 0; j < ch; ++j)
    for (let i = 0; i < cw; ++i) {
      let sb = 0, sr = 0;
      for (const [dx, dy] of [[0, 0], [1, 0], [0, 1], [1, 1]]) sb += cb[(2 * j + dy) * W + 2 * i + dx], sr += cr[(2 * j + dy) * W + 2 * i + dx];
      u[j * cw + i] = clamp8(sb / 4), v[j * cw + i] = clamp8(sr / 4);
    }
  return { y, u, v, cw, ch };
}

// Bilinear, pixel centres on whole coordinates; outside: `outside` or the edge repeated.
function sample(plane, width, height, x, y, outside) {
  const x0 = Math.floor(x), y0 = Math.floor(y), fx = x - x0, fy = y - y0;
  const at = (i, j) => {
    if (outside !== undefined && (i < 0 || j < 0 || i >= width || j >= height)) return outside;
    return plane[Math.min(height - 1, Math.max(0, j)) * width + Math.min(width - 1, Math.max(0, i))];
  };
  return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) + (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

// The region {cx, cy, w, h, rot} (normalised, rot clockwise on screen) as side x side RGB floats:
// output pixel (u, v) samples centre + R(rot) (w (u/S - 0.5), h (v/S - 0.5)).
function crop(frame, region, side, black, signed) {
  const out = new Float32Array(side * side * 3);
  const c = Math.cos(region.rot), s = Math.sin(region.rot), lx = region.w * W, ly = region.h * H;
  for (let v = 0; v < side; ++v)
    for (let u = 0; u < side; ++u) {
      const dx = lx * (u / side - 0.5), dy = ly * (v / side - 0.5);
      const x = region.cx * W + c * dx - s * dy, y = region.cy * H + s * dx + c * dy;
      const luma = sample(frame.y, W, H, x, y, black ? 0 : undefined);
      const cbv = sample(frame.u, frame.cw, frame.ch, (x - 0.5) / 2, (y - 0.5) / 2, black ? 128 : undefined) - 128;
      const crv = sample(frame.v, frame.cw, frame.ch, (x - 0.5) / 2, (y - 0.5) / 2, black ? 128 : undefined) - 128;
      const rgb = [luma + 1.403 * crv, luma - 0.714 * crv - 0.344 * cbv, luma + 1.773 * cbv].map(clamp8);
      for (let k = 0; k < 3; ++k) out[(v * side + u) * 3 + k] = signed ? rgb[k] / 127.5 - 1 : rgb[k] / 255;
    }
  return out;
}

const normalizeRadians = (a) => a - 2 * Math.PI * Math.floor((a + Math.PI) / (2 * Math.PI));
const rotation = (x0, y0, x1, y1) => normalizeRadians(-Math.atan2(-(y1 - y0) * H, (x1 - x0) * W));
function squareLong(r, scale) {
  const side = Math.max(r.w * W, r.h * H) * scale;
  return { ...r, w: side / W, h: side / H };
}

function anchors() {
  const list = [];
  for (const [grid, perCell] of [[16, 2], [8, 6]])
    for (let y = 0; y < grid; ++y)
      for (let x = 0; x < grid; ++x)
        for (let k = 0; k < perCell; ++k) list.push([(x + 0.5) / grid, (y + 0.5) / grid]);
  return list;
}

function iou(a, b) {
  const l = Math.max(a.xmin, b.xmin), r = Math.min(a.xmin + a.w, b.xmin + b.w), t = Math.max(a.ymin, b.ymin), d = Math.min(a.ymin + a.h, b.ymin + b.h);
  if (r <= l || d <= t) return 0;
  const shared = (r - l) * (d - t);
  return shared / (a.w * a.h + b.w * b.h - shared);
}

async function detect(session, frame) {
  const side = Math.max(W, H);
  const box = { cx: 0.5, cy: 0.5, w: side / W, h: side / H, rot: 0 };
  const input = new ort.Tensor("float32", crop(frame, box, 128, true, true), [1, 128, 128, 3]);
  const out = await session.run({ input });
  const reg = out.regressors.data, logits = out.classificators.data, a = anchors();
  let candidates = [];
  for (let i = 0; i < 896; ++i) {
    const score = 1 / (1 + Math.exp(-Math.min(100, Math.max(-100, logits[i]))));
    if (score < 0.5) continue;
    const r = reg.subarray(16 * i, 16 * i + 16), cx = r[0] / 128 + a[i][0], cy = r[1] / 128 + a[i][1], w = r[2] / 128, h = r[3] / 128;
    const keypoints = [];
    for (let k = 0; k < 6; ++k) keypoints.push([r[4 + 2 * k] / 128 + a[i][0], r[5 + 2 * k] / 128 + a[i][1]]);
    candidates.push({ score, xmin: cx - w / 2, ymin: cy - h / 2, w, h, keypoints });
  }
  candidates.sort((p, q) => q.score - p.score);
  const merged = [];
  while (candidates.length) {
    const best = candidates[0];
    const cluster = candidates.filter((c) => c === best || iou(best, c) > 0.3);
    candidates = candidates.filter((c) => !cluster.includes(c));
    const weight = cluster.reduce((s, c) => s + c.score, 0);
    const mean = (f) => cluster.reduce((s, c) => s + f(c) * c.score, 0) / weight;
    const xmin = mean((c) => c.xmin), ymin = mean((c) => c.ymin), xmax = mean((c) => c.xmin + c.w), ymax = mean((c) => c.ymin + c.h);
    const keypoints = best.keypoints.map((_, k) => [mean((c) => c.keypoints[k][0]), mean((c) => c.keypoints[k][1])]);
    merged.push({ score: best.score, xmin, ymin, w: xmax - xmin, h: ymax - ymin, keypoints });
  }
  // Out of the letterbox, back to the frame.
  const fx = (v) => 0.5 + (v - 0.5) * box.w, fy = (v) => 0.5 + (v - 0.5) * box.h;
  return merged.map((d) => ({ score: d.score, xmin: fx(d.xmin), ymin: fy(d.ymin), w: d.w * box.w, h: d.h * box.h,
                              keypoints: d.keypoints.map(([x, y]) => [fx(x), fy(y)]) }));
}

const subset = [0, 1, 4, 5, 6, 7, 8, 10, 13, 14, 17, 21, 33, 37, 39, 40, 46, 52, 53, 54, 55, 58, 61, 63, 65, 66, 67, 70, 78, 80, 81, 82, 84,
  87, 88, 91, 93, 95, 103, 105, 107, 109, 127, 132, 133, 136, 144, 145, 146, 148, 149, 150, 152, 153, 154, 155, 157, 158, 159, 160, 161, 162,
  163, 168, 172, 173, 176, 178, 181, 185, 191, 195, 197, 234, 246, 249, 251, 263, 267, 269, 270, 276, 282, 283, 284, 285, 288, 291, 293, 295,
  296, 297, 300, 308, 310, 311, 312, 314, 317, 318, 321, 323, 324, 332, 334, 336, 338, 356, 361, 362, 365, 373, 374, 375, 377, 378, 379, 380,
  381, 382, 384, 385, 386, 387, 388, 389, 390, 397, 398, 400, 402, 405, 409, 415, 454, 466, 468, 469, 470, 471, 472, 473, 474, 475, 476, 477];

const detector = await ort.InferenceSession.create(path.join(models, "face_detector.onnx"));
const mesh = await ort.InferenceSession.create(path.join(models, "face_landmarks_detector.onnx"));
const blendshapes = await ort.InferenceSession.create(path.join(models, "face_blendshapes.onnx"));
const round = (v, digits) => Number(v.toFixed(digits));
const result = { clip: path.basename(clip), width: W, height: H, frames: [] };
for (const index of frames) {
  const frame = nv12(picture(index));
  const faces = await detect(detector, frame);
  const face = faces.reduce((a, b) => (b.w * b.h > a.w * a.h ? b : a));
  const region = squareLong({ cx: face.xmin + face.w / 2, cy: face.ymin + face.h / 2, w: face.w, h: face.h,
                              rot: rotation(face.keypoints[0][0], face.keypoints[0][1], face.keypoints[1][0], face.keypoints[1][1]) }, 1.5);
  const meshOut = await mesh.run({ input_12: new ort.Tensor("float32", crop(frame, region, 256, false, false), [1, 256, 256, 3]) });
  const numbers = meshOut.Identity.data, presence = 1 / (1 + Math.exp(-meshOut.Identity_1.data[0]));
  const c = Math.cos(region.rot), s = Math.sin(region.rot), points = [];
  for (let i = 0; i < 478; ++i) {
    const dx = numbers[3 * i] / 256 - 0.5, dy = numbers[3 * i + 1] / 256 - 0.5;
    points.push([(region.cx + (c * dx - s * dy) * region.w) * W, (region.cy + (s * dx + c * dy) * region.h) * H]);
  }
  const input = new Float32Array(146 * 2);
  subset.forEach((p, i) => { input[2 * i] = points[p][0], input[2 * i + 1] = points[p][1]; });
  const scores = (await blendshapes.run({ "serving_default_input_points:0": new ort.Tensor("float32", input, [1, 146, 2]) }))["StatefulPartitionedCall:0"].data;
  result.frames.push({
    index,
    faces: faces.length,
    face: { score: round(face.score, 4), box: [face.xmin, face.ymin, face.w, face.h].map((v) => round(v, 5)), keypoints: face.keypoints.map(([x, y]) => [round(x, 5), round(y, 5)]) },
    region: [region.cx, region.cy, region.w, region.h, region.rot].map((v) => round(v, 5)),
    presence: round(presence, 4),
    points: points.map(([x, y]) => [round(x, 2), round(y, 2)]),
    blendshapes: Array.from(scores, (v) => round(v, 4)),
  });
}
writeFileSync(output, JSON.stringify(result, null, 1) + "\n");

// The avatar's frames for the outputs (the virtual camera, frame sharing): rendered on a timer of
// their own, read back without stalling the page, and handed to the host through its shared-memory
// channel or the upload route. While it runs, its ticks also draw the view.
import * as THREE from 'three';
import { StageTimings, packCaptureFrame, uploadURL } from './capture.mjs';
import { AsyncReadback } from './readback.mjs';
import { downscaleSpread, planStageFrame } from './stagePlan.mjs';

// Frames in the pipeline at once (waiting for their readback, or for the host's answer): on the
// upload route the engine takes about as long to carry one 8 MB body to the host as the page takes
// to render the next, so overlapping them is what reaches the frame rate there. More would only queue
// in front of the outputs, which keep one frame each.
const MAX_FRAMES_IN_FLIGHT = 3;
// The scene pass of a capture frame: 8-bit sRGB storage keeps the dark tones a linear 8-bit target
// would band, at half the bytes of a half-float one; no multisampling, which on a software renderer
// costs as much as the rest of the frame at 1080p.
const CAPTURE_SCENE_TARGET = { type: THREE.UnsignedByteType, colorSpace: THREE.SRGBColorSpace, samples: 0 };
const SRGB_ENCODE = 'vec3 encode(vec3 c) { return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c)); }';
// `region` picks the part of the scene render a pass reads: its corner and size in texture units.
const QUAD_VERTEX = 'varying vec2 vUv; void main() { vUv = uv; gl_Position = vec4(position.xy, 0.0, 1.0); }';
// Premultiplied colour in (colour blended over a transparent clear is premultiplied; sampling the
// sRGB target gives it back linear); sRGB with straight alpha out, which is what the routing takes,
// so no pass over the bytes is needed.
const ENCODE_FRAGMENT = `uniform sampler2D source; uniform vec4 region; varying vec2 vUv; ${SRGB_ENCODE}
    void main() { vec4 p = texture2D(source, region.xy + vUv * region.zw); vec3 straight = p.a > 0.0 ? clamp(p.rgb / p.a, 0.0, 1.0) : vec3(0.0);
      gl_FragColor = vec4(encode(straight), p.a); }`;
// The view drawn from the shared render: four bilinear taps `spread` apart (in texture units) give
// each view pixel the mean of the render pixels under it, in linear light; out as the canvas holds
// colour, sRGB and premultiplied, which is what drawing the scene on it straight gave. `flip` turns
// it upside down, so that a picture read back from it comes out top row first.
const PRESENT_FRAGMENT = `uniform sampler2D source; uniform vec4 region; uniform vec2 spread; uniform float flip; varying vec2 vUv; ${SRGB_ENCODE}
    void main() { vec2 at = region.xy + vec2(vUv.x, mix(vUv.y, 1.0 - vUv.y, flip)) * region.zw;
      vec4 p = 0.25 * (texture2D(source, at - spread) + texture2D(source, at + spread)
        + texture2D(source, at + vec2(spread.x, -spread.y)) + texture2D(source, at + vec2(-spread.x, spread.y)));
      vec3 straight = p.a > 0.0 ? clamp(p.rgb / p.a, 0.0, 1.0) : vec3(0.0);
      gl_FragColor = vec4(encode(straight) * p.a, p.a); }`;

function quadPass(geometry, uniforms, fragmentShader) {
  const material = new THREE.ShaderMaterial({
    uniforms, vertexShader: QUAD_VERTEX, fragmentShader, depthTest: false, depthWrite: false, blending: THREE.NoBlending,
  });
  const scene = new THREE.Scene();
  scene.add(new THREE.Mesh(geometry, material));
  return { material, scene };
}

// The view's pictures for the host. On a software renderer the engine's compositor costs about as
// much for each frame it shows as drawing the scene did; the host shows a picture it is handed at a
// fraction of that. Read back like the frames (never waiting on a fence), a quarter of their bytes.
class ViewPictures {
  constructor(renderer, frameSink, readbackSupported) {
    this.renderer = renderer;
    this.gl = renderer.getContext();
    this.frameSink = frameSink;
    this.readback = frameSink && typeof frameSink.show === 'function' && readbackSupported ? new AsyncReadback(this.gl, { slots: 2 }) : null;
    this.renderTarget = null;
    this.pixels = null;
    this.shownByHost = false;
  }

  available() { return this.readback !== null; }

  target(width, height) {
    if (!this.renderTarget) this.renderTarget = new THREE.WebGLRenderTarget(width, height, { type: THREE.UnsignedByteType });
    else if (this.renderTarget.width !== width || this.renderTarget.height !== height) this.renderTarget.setSize(width, height);
    return this.renderTarget;
  }

  // Answers whether a readback started: when the host is behind it keeps the picture it has.
  read(width, height) {
    if (!this.readback.hasFreeSlot()) return false;
    this.readback.start(this.renderer.properties.get(this.renderTarget).__webglFramebuffer, width, height);
    this.renderer.resetState();
    return true;
  }

  collect() {
    if (!this.readback) return;
    this.readback.collect((w, h) => {
      if (!this.pixels || this.pixels.length !== w * h * 4) this.pixels = new Uint8Array(w * h * 4);
      return this.pixels;
    }, (pixels, w, h) => {
      if (!this.frameSink.show(pixels, w, h) || this.shownByHost) return;
      this.shownByHost = true;
      this.clearCanvas();
    });
  }

  // What the canvas showed before would show through where the pictures are transparent.
  clearCanvas() {
    const gl = this.gl;
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    this.renderer.resetState();
  }

  get pending() { return this.readback ? this.readback.pending : 0; }

  // The canvas shows the view again: the host stops showing pictures.
  drawnOnCanvas() {
    if (!this.shownByHost) return;
    this.shownByHost = false;
    this.frameSink.hide();
  }
}

export class StageCapture {
  // stage: { renderer, scene, camera, backdrop }; advance(now) moves the avatar on to `now`;
  // viewDrawn(now) counts a frame drawn on the view.
  constructor({ renderer, scene, camera, backdrop, advance, viewDrawn }) {
    Object.assign(this, { renderer, scene, camera, backdrop, advance, viewDrawn });
    this.settings = { enabled: false, maxFps: 30, width: 1920, height: 1080 };
    this.capturedFrames = 0;
    this.timings = new StageTimings();
    this.targets = null;
    this.lastPlan = { shared: false };
    this.uploadsInFlight = 0;
    this.timer = null;
    this.nextAt = 0;
    this.poll = null;
    this.drawingBuffer = new THREE.Vector2();
    const gl = renderer.getContext();
    this.readback = AsyncReadback.supported(gl) ? new AsyncReadback(gl, { slots: 2 }) : null;
    // The host's shared-memory channel, when its web-process extension is loaded: the frame is copied
    // once into a slot the host reads, where an upload's 8 MB body is copied between the engine's
    // processes several times. Without it frames take the upload route.
    this.frameSink = window.KanvelFrameSink || null;
    this.viewPictures = new ViewPictures(renderer, this.frameSink, !!this.readback);
    this.quadCamera = new THREE.OrthographicCamera(-1, 1, 1, -1, 0, 1);
    const quad = new THREE.PlaneGeometry(2, 2);
    this.encode = quadPass(quad, { source: { value: null }, region: { value: new THREE.Vector4(0, 0, 1, 1) } }, ENCODE_FRAGMENT);
    this.present = quadPass(quad, { source: { value: null }, region: { value: new THREE.Vector4(0, 0, 1, 1) }, spread: { value: new THREE.Vector2() }, flip: { value: 0 } }, PRESENT_FRAGMENT);
  }

  get enabled() { return this.settings.enabled; }

  // What the debug dump tells of the capture.
  report() {
    return {
      framesPosted: this.capturedFrames, readback: this.readback ? 'async' : 'sync', transport: this.frameSink ? 'shared-memory' : 'upload',
      view: this.lastPlan.shared ? 'shared' : 'separate', viewPictures: this.viewPictures.shownByHost, stageMilliseconds: this.timings.means(),
    };
  }

  // Capture runs on its own timer: a web view that is hidden or minimised while it feeds the virtual
  // camera gets few or no animation frames, but the outputs still want their frame rate. Animation
  // frames (`loop`) draw the view only while nothing is captured.
  configure(settings, loop) {
    this.settings = settings;
    this.renderer.setAnimationLoop(settings.enabled ? null : loop);
    this.schedule();
  }

  // Ticks keep to a fixed grid, so a slow frame does not push every later one back. While it runs,
  // its ticks also draw the view (from the same render where the plan allows), so the view shows the
  // frames the outputs get and the scene is not drawn again for animation frames in between.
  schedule() {
    if (this.timer !== null || !this.settings.enabled) return;
    const now = performance.now();
    this.nextAt = Math.max(this.nextAt + 1000 / Math.max(1, this.settings.maxFps), now);
    this.timer = setTimeout(() => this.tick(), this.nextAt - now);
  }

  tick() {
    this.timer = null;
    const c = this.settings;
    if (!c.enabled) return;
    this.collectReadbacks();
    this.viewPictures.collect();
    this.advance(performance.now());
    const frame = this.renderFrame(c);
    const waiting = this.framesInFlight() + (this.readback ? this.readback.pending : 0);
    // With the outputs behind, this tick's frame is only shown: they keep one frame each.
    if (waiting < MAX_FRAMES_IN_FLIGHT && (!this.readback || this.readback.hasFreeSlot())) this.readFrame(frame, c);
    this.presentView(frame);
    this.schedule();
  }

  framesInFlight() { return this.frameSink ? this.frameSink.busy() : this.uploadsInFlight; }

  viewPixels() {
    const size = this.renderer.getDrawingBufferSize(this.drawingBuffer);
    return { width: size.x, height: size.y };
  }

  // scene: the render (as wide as the plan says); encoded: the frame, when its alpha must be made
  // straight; pixels: the frame's bytes for the routing.
  ensureTargets(renderWidth, renderHeight, width, height) {
    let t = this.targets;
    if (!t || t.width !== width || t.height !== height) {
      if (t) { t.scene.dispose(); t.encoded.dispose(); }
      t = this.targets = {
        width, height,
        scene: new THREE.WebGLRenderTarget(renderWidth, renderHeight, CAPTURE_SCENE_TARGET),
        encoded: new THREE.WebGLRenderTarget(width, height, { type: THREE.UnsignedByteType }),
        pixels: new Uint8Array(width * height * 4),
      };
    } else if (t.scene.width !== renderWidth || t.scene.height !== renderHeight) {
      t.scene.setSize(renderWidth, renderHeight);
    }
    return t;
  }

  // Renders the scene at `width` × `height` with the view's camera into the scene target.
  renderScene(t, width, height) {
    const { camera, backdrop, renderer } = this;
    const viewAspect = camera.aspect;
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
    backdrop.fit(camera.aspect);
    renderer.setRenderTarget(t.scene);
    renderer.render(this.scene, camera);
    camera.aspect = viewAspect;
    camera.updateProjectionMatrix();
    backdrop.fit(camera.aspect);
  }

  // Draws one capture tick: the scene, the frame for the routing (its framebuffer and the corner to
  // read it from, rows bottom-up as GL stores them, straight alpha) and the view. Only an opaque
  // background's sRGB-stored scene render already holds the bytes the routing takes.
  renderFrame(c) {
    const renderer = this.renderer;
    const plan = planStageFrame({ view: this.viewPixels(), capture: c, backgroundMode: this.backdrop.background.mode });
    this.lastPlan = plan;
    const render = plan.shared ? plan.render : c;
    const t = this.ensureTargets(render.width, render.height, c.width, c.height);
    const t0 = performance.now();
    this.renderScene(t, render.width, render.height);
    const at = plan.shared ? plan.captureRect : { x: 0, y: 0 };
    let source = { target: t.scene, x: at.x, y: at.y };
    if (!this.backdrop.opaque) {
      const { uniforms } = this.encode.material;
      uniforms.source.value = t.scene.texture;
      uniforms.region.value.set(at.x / render.width, at.y / render.height, c.width / render.width, c.height / render.height);
      renderer.setRenderTarget(t.encoded);
      renderer.render(this.encode.scene, this.quadCamera);
      source = { target: t.encoded, x: 0, y: 0 };
    }
    renderer.setRenderTarget(null);
    this.timings.add('render', performance.now() - t0);
    return { t, plan, source };
  }

  // The view, while capturing. From the shared render it goes to the host as a picture the view shows
  // (see ViewPictures); without the channel, or when the plan has no room for it, it is drawn on the
  // canvas, from the shared render or on its own.
  presentView(frame) {
    const { renderer, viewPictures } = this;
    const t0 = performance.now();
    const { plan, t } = frame;
    if (plan.shared) {
      const view = this.viewPixels();
      const r = plan.viewRect;
      const { uniforms } = this.present.material;
      uniforms.source.value = t.scene.texture;
      uniforms.region.value.set(r.x / plan.render.width, r.y / plan.render.height, r.width / plan.render.width, r.height / plan.render.height);
      const spread = downscaleSpread(r.height / view.height);
      uniforms.spread.value.set(spread / plan.render.width, spread / plan.render.height);
      const toHost = viewPictures.available();
      uniforms.flip.value = toHost ? 1 : 0;
      const autoClear = renderer.autoClear;
      renderer.autoClear = false;  // the quad covers the whole view
      renderer.setRenderTarget(toHost ? viewPictures.target(view.width, view.height) : null);
      renderer.render(this.present.scene, this.quadCamera);
      renderer.autoClear = autoClear;
      renderer.setRenderTarget(null);
      if (toHost) { if (viewPictures.read(view.width, view.height)) this.pollSoon(); } else viewPictures.drawnOnCanvas();
    } else {
      renderer.setRenderTarget(null);
      renderer.render(this.scene, this.camera);
      viewPictures.drawnOnCanvas();
    }
    this.timings.add('view', performance.now() - t0);
    this.viewDrawn(performance.now());
  }

  upload(pixels, width, height) {
    const body = packCaptureFrame({ pixels, width, height, topDown: false });
    if (this.frameSink) {
      const sent = performance.now();
      if (this.frameSink.post(body, width, height)) this.capturedFrames += 1;
      this.timings.add('upload', performance.now() - sent);
      return;
    }
    this.uploadsInFlight += 1;
    const sent = performance.now();
    // fetch copies the body when it is called, so the one pixel buffer is free again at once.
    fetch(uploadURL(width, height), { method: 'POST', body, headers: { 'Content-Type': 'application/octet-stream' } })
      .then((response) => { if (response.ok) this.capturedFrames += 1; this.timings.add('upload', performance.now() - sent); })
      .catch(() => {})
      .finally(() => { this.uploadsInFlight -= 1; });
  }

  collectReadbacks() {
    if (!this.readback) return;
    const t0 = performance.now();
    let got = false;
    // A frame read before the capture size changed keeps its old size: it gets a buffer of that size.
    const bufferFor = (w, h) => (this.targets.pixels.length === w * h * 4 ? this.targets.pixels : new Uint8Array(w * h * 4));
    this.readback.collect(bufferFor, (pixels, w, h) => { got = true; this.upload(pixels, w, h); });
    if (got) this.timings.add('readback', performance.now() - t0);
  }

  pollSoon() {
    if (this.poll === null) this.poll = setTimeout(() => this.pollReadbacks(), 4);
  }

  pollReadbacks() {
    this.poll = null;
    this.collectReadbacks();
    this.viewPictures.collect();
    if (this.readback.pending + this.viewPictures.pending > 0) this.pollSoon();
  }

  readFrame(frame, c) {
    const { renderer } = this;
    const { t, source } = frame;
    if (this.readback) {
      this.readback.start(renderer.properties.get(source.target).__webglFramebuffer, c.width, c.height, source.x, source.y);
      renderer.resetState();  // the readback bound framebuffers behind three.js's state cache
      this.pollSoon();
      return;
    }
    const t0 = performance.now();
    renderer.readRenderTargetPixels(source.target, source.x, source.y, c.width, c.height, t.pixels);
    this.timings.add('readback', performance.now() - t0);
    this.upload(t.pixels, c.width, c.height);
  }
}

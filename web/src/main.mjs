// The avatar page: draws the VRM the host asks for, drives it from the bridge frames the host leaves
// on the scheme, and answers through the host's script-message handlers. In a plain browser the
// handlers are absent and every message is dropped, so the page also runs on its own for checks.
import * as THREE from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { VRMLoaderPlugin, VRMUtils } from '@pixiv/three-vrm';
import { decodeTracking, decodeHands } from './bridgeFrames.mjs';
import { ARKIT_NAMES } from './arkit.mjs';
import { detectPerfectSync, eyeDirection, expressionKey, mapFaceToExpressions, perfectSyncTable } from './expressionMapping.mjs';
import { EmotionEngine } from './emotionEngine.mjs';
import { StageTimings, packCaptureFrame, uploadURL } from './capture.mjs';
import { AsyncReadback } from './readback.mjs';
import { downscaleSpread, planStageFrame } from './stagePlan.mjs';
import { DataAddressPlugin } from './dataAddress.mjs';
import { headRotation } from './poseSolver.mjs';
import { RELAXED_FINGERS, SIDES, easedArm, restArm, rigFromVRM, solveFingers } from './armRig.mjs';
import { ArmFollower } from './armFollower.mjs';

const BRIDGE_URL = { tracking: 'oculet-vrm://bridge/tracking', hands: 'oculet-vrm://bridge/hands' };
const DEFAULT_BACKGROUND = [0x3a4660, 0x181c26];  // top, bottom
const SAMPLE_PATH = 'models/sample.vrm';

function post(name, body) {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[name];
  if (!handler) return false;
  try { handler.postMessage(body); return true; } catch (e) { return false; }
}
const hostPresent = () => !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vrmBridge);

// ---- scene ----------------------------------------------------------------------------------
const canvas = document.getElementById('avatar') || document.body.appendChild(document.createElement('canvas'));
const renderer = new THREE.WebGLRenderer({ canvas, antialias: true, alpha: true, premultipliedAlpha: true });
renderer.setPixelRatio(window.devicePixelRatio || 1);
renderer.outputColorSpace = THREE.SRGBColorSpace;
const scene = new THREE.Scene();
const camera = new THREE.PerspectiveCamera(30, 16 / 9, 0.05, 30);
const cameraTarget = new THREE.Vector3(0, 1.32, 0);
camera.position.set(0, 1.36, 1.5);
camera.lookAt(cameraTarget);
const keyLight = new THREE.DirectionalLight(0xffffff, 2.2);
keyLight.position.set(1, 2, 3);
scene.add(keyLight, new THREE.AmbientLight(0xffffff, 1.1));

const state = {
  viewport: { width: window.innerWidth || 1280, height: window.innerHeight || 720 },
  mirror: true,
  options: { limbReturnPercent: 100, limbEntryPercent: 100, smoothingStrength: 0.15, poseTorsoEnabled: true, poseShoulderUpDown: true, poseWristSource: 'pose' },
  background: { mode: 'default' },
  capture: { enabled: false, maxFps: 30, width: 1920, height: 1080 },
  modelPath: null, modelReady: false, loadToken: 0, pendingConsent: null,
  vrm: null, expressionNames: [], syncTable: null, perfectSync: false,
  face: null, hands: null, lastFaceTime: 0, appliedExpressions: {}, emotion: {},
  headNeutralInverse: new THREE.Quaternion(), headTarget: new THREE.Quaternion(), headCurrent: new THREE.Quaternion(),
  rig: null, rest: null, arms: { left: new ArmFollower('left'), right: new ArmFollower('right') },
  frames: 0, fps: 0, fpsWindowStart: performance.now(), captureInFlight: false, lastCaptureTime: 0, capturedFrames: 0,
};
const emotions = new EmotionEngine();

// ---- background -----------------------------------------------------------------------------
let backgroundTexture = null;
let backgroundImageAspect = 1;
// The default backdrop, a vertical gradient, drawn from its vertices' colours: a texture sampled over
// every pixel of a 1080p frame cost a software renderer more than the avatar did. The rows sit where
// the centres of a two-texel texture would (a quarter and three quarters up), so it is flat below and
// above them and blends in linear light between, as such a texture looked.
function gradientBackdrop([top, bottom]) {
  const rows = [[-1, bottom], [-0.5, bottom], [0.5, top], [1, top]];
  const positions = [];
  const shades = [];
  for (const [y, hex] of rows) {
    const c = new THREE.Color().setHex(hex);  // sRGB in, linear out
    positions.push(-1, y, 0, 1, y, 0);
    shades.push(c.r, c.g, c.b, c.r, c.g, c.b);
  }
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.Float32BufferAttribute(positions, 3));
  geometry.setAttribute('shade', new THREE.Float32BufferAttribute(shades, 3));
  geometry.setIndex([0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4, 4, 5, 7, 4, 7, 6]);
  const material = new THREE.ShaderMaterial({
    vertexShader: 'attribute vec3 shade; varying vec3 vShade; void main() { vShade = shade; gl_Position = vec4(position.xy, 1.0, 1.0); }',
    fragmentShader: 'varying vec3 vShade; void main() { gl_FragColor = linearToOutputTexel(vec4(vShade, 1.0)); }',
    depthTest: false, depthWrite: false,
  });
  const mesh = new THREE.Mesh(geometry, material);
  mesh.frustumCulled = false;
  mesh.renderOrder = -Infinity;  // before everything else, as a background is
  return mesh;
}
const defaultBackdrop = gradientBackdrop(DEFAULT_BACKGROUND);
scene.add(defaultBackdrop);

function parseColor(text) {
  const m = /^#?([0-9a-f]{6})([0-9a-f]{2})?$/i.exec(String(text || '').trim());
  if (!m) return { color: new THREE.Color(0x1e1e1e), alpha: 1 };
  return { color: new THREE.Color(`#${m[1]}`), alpha: m[2] ? parseInt(m[2], 16) / 255 : 1 };
}

// Covers the view with the image the way CSS "cover" would, for the aspect being drawn.
function fitBackground(aspect) {
  if (!backgroundTexture) return;
  const ratio = aspect / backgroundImageAspect;
  backgroundTexture.matrixAutoUpdate = true;
  if (ratio > 1) { backgroundTexture.repeat.set(1, 1 / ratio); backgroundTexture.offset.set(0, (1 - 1 / ratio) / 2); } else { backgroundTexture.repeat.set(ratio, 1); backgroundTexture.offset.set((1 - ratio) / 2, 0); }
}

function applyBackground() {
  const { mode, color, url } = state.background;
  canvas.style.background = 'transparent';
  if (mode === 'transparent') {
    scene.background = null;
    defaultBackdrop.visible = false;
    renderer.setClearColor(0x000000, 0);
  } else if (mode === 'color') {
    const c = parseColor(color);
    scene.background = null;
    defaultBackdrop.visible = false;
    renderer.setClearColor(c.color, c.alpha);
  } else if (mode === 'image' && url) {
    renderer.setClearColor(0x000000, 1);
    new THREE.TextureLoader().load(url, (texture) => {
      if (state.background.url !== url || state.background.mode !== 'image') { texture.dispose(); return; }
      texture.colorSpace = THREE.SRGBColorSpace;
      backgroundImageAspect = texture.image.width / Math.max(1, texture.image.height);
      if (backgroundTexture) backgroundTexture.dispose();
      backgroundTexture = texture;
      scene.background = texture;
      defaultBackdrop.visible = false;
      fitBackground(camera.aspect);
    }, undefined, () => { if (state.background.url === url && state.background.mode === 'image') defaultBackdrop.visible = true; });
  } else {
    scene.background = null;
    defaultBackdrop.visible = true;
    renderer.setClearColor(0x000000, 1);
  }
}

// ---- model ----------------------------------------------------------------------------------
const loader = new GLTFLoader();
loader.register((parser) => new DataAddressPlugin(parser));
loader.register((parser) => new VRMLoaderPlugin(parser));

function rawMeta(gltf) {
  const ext = (gltf.parser && gltf.parser.json && gltf.parser.json.extensions) || {};
  return (ext.VRMC_vrm && ext.VRMC_vrm.meta) || (ext.VRM && ext.VRM.meta) || {};
}

// The user's own files carry their author's terms; the bundled sample is ours.
const needsConsent = (path) => hostPresent() && String(path).startsWith('user/');

function disposeVRM(vrm) {
  if (!vrm) return;
  scene.remove(vrm.scene);
  VRMUtils.deepDispose(vrm.scene);
}

function frameCameraOn(vrm) {
  const head = vrm.humanoid.getNormalizedBoneNode('head');
  if (!head) return;
  vrm.scene.updateMatrixWorld(true);
  const y = head.getWorldPosition(new THREE.Vector3()).y;
  cameraTarget.set(0, y - 0.1, 0);
  camera.position.set(0, y - 0.06, 1.5);
  camera.lookAt(cameraTarget);
}

function installVRM(vrm, path, token) {
  // What a malformed model can fail on comes before the avatar on screen is let go.
  const expressionNames = vrm.expressionManager ? vrm.expressionManager.expressions.map((e) => e.expressionName) : [];
  const syncTable = perfectSyncTable(expressionNames);
  const perfectSync = !!syncTable || detectPerfectSync(expressionNames);
  disposeVRM(state.vrm);
  state.vrm = vrm;
  state.modelPath = path;
  scene.add(vrm.scene);
  state.expressionNames = expressionNames;
  state.syncTable = syncTable;
  state.perfectSync = perfectSync;
  state.appliedExpressions = {};
  state.headCurrent.identity();
  state.rig = rigFromVRM(vrm);
  // What an arm and its fingers go back to depends on the rig alone: made once per model.
  state.rest = Object.fromEntries(SIDES.map((side) => [side, { arm: restArm(state.rig, side), fingers: solveFingers(state.rig, side, RELAXED_FINGERS) }]));
  for (const side of SIDES) state.arms[side].reset();
  updateBody(0);  // at rest from its first picture on, never in the file's T-pose
  frameCameraOn(vrm);
  state.modelReady = true;
  if (state.face) applyFace(state.face);
  post('vrmReady', { ready: true, cancelled: false, path, load: token, expressions: state.expressionNames, perfectSyncSupported: state.perfectSync });
}

// A model the page cannot load leaves the avatar it showed on screen and is
// reported with the loader's reason; the host then decides what to show instead. On its own, without
// a host, the page falls back to the sample.
function loadFailed(path, token, error, vrm) {
  if (vrm) VRMUtils.deepDispose(vrm.scene);
  if (token !== state.loadToken) return;
  if (state.vrm) state.modelReady = true;
  const reason = String((error && error.message) || error || 'unknown error');
  post('vrmReady', { ready: false, cancelled: false, path, error: reason, load: token });
  if (!hostPresent() && path !== SAMPLE_PATH) loadModel(SAMPLE_PATH, { force: true });
}

async function loadModel(path, options) {
  const force = !!(options && options.force);
  if (!force && state.modelReady && path === state.modelPath) return;
  const token = ++state.loadToken;
  state.modelReady = false;
  if (state.pendingConsent) { state.pendingConsent.resolve(false); state.pendingConsent = null; }
  let gltf;
  try {
    gltf = await loader.loadAsync(new URL(path, document.baseURI).href);
  } catch (error) {
    loadFailed(path, token, error, null);
    return;
  }
  const vrm = gltf.userData.vrm;
  if (token !== state.loadToken) { if (vrm) VRMUtils.deepDispose(vrm.scene); return; }
  if (!vrm) { loadFailed(path, token, 'not a VRM file', null); return; }
  if (needsConsent(path)) {
    const accepted = await new Promise((resolve) => {
      state.pendingConsent = { resolve, token };
      post('vrmMetaNeedConsent', { path, meta: rawMeta(gltf) });
    });
    if (token !== state.loadToken) { VRMUtils.deepDispose(vrm.scene); return; }
    state.pendingConsent = null;
    if (!accepted) {
      VRMUtils.deepDispose(vrm.scene);
      if (state.vrm) state.modelReady = true;  // the previous avatar stays on screen
      post('vrmReady', { ready: false, cancelled: true, path, load: token });
      return;
    }
  }
  try {
    VRMUtils.rotateVRM0(vrm);
    VRMUtils.combineSkeletons(vrm.scene);
    vrm.scene.traverse((o) => { o.frustumCulled = false; });
    installVRM(vrm, path, token);
  } catch (error) {
    // A model that failed once it was on the stage is taken off again.
    if (state.vrm === vrm) { scene.remove(vrm.scene); state.vrm = null; }
    loadFailed(path, token, error, vrm);
  }
}

// ---- face -----------------------------------------------------------------------------------
function setExpression(name, value) {
  state.vrm.expressionManager.setValue(name, value);
  state.appliedExpressions[name] = value;
}

function applyFace(face) {
  state.face = face;
  const now = performance.now();
  const dt = state.lastFaceTime > 0 ? Math.min(0.05, Math.max(0.001, (now - state.lastFaceTime) / 1000)) : 0.1;
  state.lastFaceTime = now;
  state.emotion = emotions.tick(face.weights, dt);
  const vrm = state.vrm;
  if (!vrm || !vrm.expressionManager) return;
  const mapped = mapFaceToExpressions(face.weights, state.expressionNames, state.syncTable);
  const byKey = new Map(state.expressionNames.map((n) => [expressionKey(n), n]));
  for (const [preset, weight] of Object.entries(state.emotion)) {
    const name = byKey.get(expressionKey(preset));
    if (name !== undefined) mapped[name] = Math.max(mapped[name] ?? 0, weight);
  }
  for (const name of Object.keys(state.appliedExpressions)) if (!(name in mapped)) setExpression(name, 0);
  for (const [name, value] of Object.entries(mapped)) setExpression(name, value);
  // Applied at once, not on the next animation frame, so that a hidden page still reflects the frame.
  vrm.expressionManager.update();
  if (face.tracked || face.holding) {
    state.headTarget.copy(headRotation(face.head));
  } else {
    state.headTarget.copy(state.headNeutralInverse).invert();
  }
  if (vrm.lookAt) {
    const eyes = eyeDirection(face.weights);
    vrm.lookAt.yaw = eyes.yaw;
    vrm.lookAt.pitch = eyes.pitch;
  }
}

// ---- hands and pose -------------------------------------------------------------------------
function applyHands(frame) {
  state.hands = frame;
  const t = performance.now() / 1000;
  const options = { ...state.options, poseEnabled: state.options.poseTorsoEnabled !== false };
  for (const side of SIDES) state.arms[side].observe(frame, t, options);
}

const identity = new THREE.Quaternion();
function updateBody(dt) {
  const vrm = state.vrm;
  if (!vrm) return;
  const bone = (name) => vrm.humanoid.getNormalizedBoneNode(name);
  const follow = 1 - Math.pow(Math.min(0.95, Math.max(0, Number(state.options.smoothingStrength) || 0)), dt * 10);
  state.headCurrent.slerp(state.headNeutralInverse.clone().multiply(state.headTarget), follow);
  const neck = bone('neck');
  const head = bone('head');
  if (neck && head) { neck.quaternion.slerpQuaternions(identity, state.headCurrent, 0.35); head.quaternion.slerpQuaternions(identity, state.headCurrent, 0.65); } else if (head) head.quaternion.copy(state.headCurrent);

  poseArms(performance.now() / 1000, dt);
}

// The arms from their followers: each bone between rest and the solved pose by the arm's weight, the
// fingers by theirs.
function poseArms(t, dt) {
  const vrm = state.vrm;
  const rig = state.rig;
  if (!rig) return;
  const bone = (name) => vrm.humanoid.getNormalizedBoneNode(name);
  const shoulderUpDown = state.options.poseShoulderUpDown !== false;
  for (const side of SIDES) {
    if (!rig.arms[side]) continue;
    const shown = state.arms[side].step(t, dt, state.options);
    const rest = state.rest[side].arm;
    const posed = easedArm(rig, side, shown.goal, shown.weight, { shoulderUpDown, rest });
    for (const [part, name] of [['shoulder', 'Shoulder'], ['upper', 'UpperArm'], ['lower', 'LowerArm'], ['hand', 'Hand']]) {
      bone(`${side}${name}`)?.quaternion.copy(posed[part]);
    }
    const relaxed = state.rest[side].fingers;
    const followed = shown.fingers && shown.fingerWeight > 0 ? solveFingers(rig, side, shown.fingers) : null;
    for (const { bones } of Object.values(rig.arms[side].fingers)) {
      for (const name of bones) {
        const b = bone(name);
        if (!b) continue;
        b.quaternion.copy(relaxed[name] || identity);
        if (followed && followed[name]) b.quaternion.slerp(followed[name], shown.fingerWeight);
      }
    }
  }
}

// ---- bridge pulls ---------------------------------------------------------------------------
const pulls = { tracking: { busy: false, again: false }, hands: { busy: false, again: false } };
async function pull(kind) {
  const slot = pulls[kind];
  if (slot.busy) { slot.again = true; return; }
  slot.busy = true;
  try {
    do {
      slot.again = false;
      const response = await fetch(BRIDGE_URL[kind], { cache: 'no-store' });
      if (response.status !== 200) continue;
      const bytes = await response.arrayBuffer();
      if (kind === 'tracking') { const f = decodeTracking(bytes); if (f) applyFace(f); } else { const h = decodeHands(bytes); if (h) applyHands(h); }
    } while (slot.again);
  } catch (e) {
    // The bridge is the host's; without it (a plain browser) there is nothing to pull.
  } finally {
    slot.busy = false;
  }
}

// ---- capture --------------------------------------------------------------------------------
// Frames in the pipeline at once (waiting for their readback, or for the host's answer): on the
// upload route the engine takes about as long to carry one 8 MB body to the host as the page takes
// to render the next, so overlapping them is what reaches the frame rate there. More would only queue
// in front of the outputs, which keep one frame each.
const MAX_FRAMES_IN_FLIGHT = 3;
// The scene pass of a capture frame: 8-bit sRGB storage keeps the dark tones a linear 8-bit target
// would band, at half the bytes of a half-float one; no multisampling, which on a software renderer
// costs as much as the rest of the frame at 1080p.
const CAPTURE_SCENE_TARGET = { type: THREE.UnsignedByteType, colorSpace: THREE.SRGBColorSpace, samples: 0 };
let captureTargets = null;
const quadCamera = new THREE.OrthographicCamera(-1, 1, 1, -1, 0, 1);
const quadGeometry = new THREE.PlaneGeometry(2, 2);
const SRGB_ENCODE = 'vec3 encode(vec3 c) { return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c)); }';
// `region` picks the part of the scene render a pass reads: its corner and size in texture units.
const QUAD_VERTEX = 'varying vec2 vUv; void main() { vUv = uv; gl_Position = vec4(position.xy, 0.0, 1.0); }';
// Premultiplied colour in (colour blended over a transparent clear is premultiplied; sampling the
// sRGB target gives it back linear); sRGB with straight alpha out, which is what the routing takes,
// so no pass over the bytes is needed.
const encodeMaterial = new THREE.ShaderMaterial({
  uniforms: { source: { value: null }, region: { value: new THREE.Vector4(0, 0, 1, 1) } },
  vertexShader: QUAD_VERTEX,
  fragmentShader: `uniform sampler2D source; uniform vec4 region; varying vec2 vUv; ${SRGB_ENCODE}
    void main() { vec4 p = texture2D(source, region.xy + vUv * region.zw); vec3 straight = p.a > 0.0 ? clamp(p.rgb / p.a, 0.0, 1.0) : vec3(0.0);
      gl_FragColor = vec4(encode(straight), p.a); }`,
  depthTest: false, depthWrite: false, blending: THREE.NoBlending,
});
const encodeScene = new THREE.Scene();
encodeScene.add(new THREE.Mesh(quadGeometry, encodeMaterial));
// The view drawn from the shared render: four bilinear taps `spread` apart (in texture units) give
// each view pixel the mean of the render pixels under it, in linear light; out as the canvas holds
// colour, sRGB and premultiplied, which is what drawing the scene on it straight gave. `flip` turns
// it upside down, so that a picture read back from it comes out top row first.
const presentMaterial = new THREE.ShaderMaterial({
  uniforms: { source: { value: null }, region: { value: new THREE.Vector4(0, 0, 1, 1) }, spread: { value: new THREE.Vector2() }, flip: { value: 0 } },
  vertexShader: QUAD_VERTEX,
  fragmentShader: `uniform sampler2D source; uniform vec4 region; uniform vec2 spread; uniform float flip; varying vec2 vUv; ${SRGB_ENCODE}
    void main() { vec2 at = region.xy + vec2(vUv.x, mix(vUv.y, 1.0 - vUv.y, flip)) * region.zw;
      vec4 p = 0.25 * (texture2D(source, at - spread) + texture2D(source, at + spread)
        + texture2D(source, at + vec2(spread.x, -spread.y)) + texture2D(source, at + vec2(-spread.x, spread.y)));
      vec3 straight = p.a > 0.0 ? clamp(p.rgb / p.a, 0.0, 1.0) : vec3(0.0);
      gl_FragColor = vec4(encode(straight) * p.a, p.a); }`,
  depthTest: false, depthWrite: false, blending: THREE.NoBlending,
});
const presentScene = new THREE.Scene();
presentScene.add(new THREE.Mesh(quadGeometry, presentMaterial));

// scene: the render (as wide as the plan says); encoded: the frame, when its alpha must be made
// straight; pixels: the frame's bytes for the routing.
function ensureCaptureTargets(renderWidth, renderHeight, width, height) {
  if (!captureTargets || captureTargets.width !== width || captureTargets.height !== height) {
    if (captureTargets) { captureTargets.scene.dispose(); captureTargets.encoded.dispose(); }
    captureTargets = {
      width, height,
      scene: new THREE.WebGLRenderTarget(renderWidth, renderHeight, CAPTURE_SCENE_TARGET),
      encoded: new THREE.WebGLRenderTarget(width, height, { type: THREE.UnsignedByteType }),
      pixels: new Uint8Array(width * height * 4),
    };
  } else if (captureTargets.scene.width !== renderWidth || captureTargets.scene.height !== renderHeight) {
    captureTargets.scene.setSize(renderWidth, renderHeight);
  }
  return captureTargets;
}

const captureTimings = new StageTimings();
const gl = renderer.getContext();
const readback = AsyncReadback.supported(gl) ? new AsyncReadback(gl, { slots: 2 }) : null;
let uploadsInFlight = 0;

// Only an opaque background makes an opaque frame (what the avatar draws over it blends to alpha 1);
// its sRGB-stored scene render then already holds the bytes the routing takes.
function backgroundIsOpaque() {
  const { mode, color } = state.background;
  if (mode === 'default') return true;
  if (mode === 'color') return parseColor(color).alpha >= 1;
  return false;
}

function viewPixels() {
  const size = renderer.getDrawingBufferSize(new THREE.Vector2());
  return { width: size.x, height: size.y };
}

let lastPlan = { shared: false };
// Renders the scene at `width` × `height` with the view's camera into the scene target.
function renderScene(t, width, height) {
  const viewAspect = camera.aspect;
  camera.aspect = width / height;
  camera.updateProjectionMatrix();
  fitBackground(camera.aspect);
  renderer.setRenderTarget(t.scene);
  renderer.render(scene, camera);
  camera.aspect = viewAspect;
  camera.updateProjectionMatrix();
  fitBackground(camera.aspect);
}

// Draws one capture tick: the scene, the frame for the routing (its framebuffer and the corner to
// read it from, rows bottom-up as GL stores them, straight alpha) and the view.
function renderCaptureFrame(c) {
  const plan = planStageFrame({ view: viewPixels(), capture: c, backgroundMode: state.background.mode });
  lastPlan = plan;
  const render = plan.shared ? plan.render : c;
  const t = ensureCaptureTargets(render.width, render.height, c.width, c.height);
  const t0 = performance.now();
  renderScene(t, render.width, render.height);
  const at = plan.shared ? plan.captureRect : { x: 0, y: 0 };
  let source = { target: t.scene, x: at.x, y: at.y };
  if (!backgroundIsOpaque()) {
    encodeMaterial.uniforms.source.value = t.scene.texture;
    encodeMaterial.uniforms.region.value.set(at.x / render.width, at.y / render.height, c.width / render.width, c.height / render.height);
    renderer.setRenderTarget(t.encoded);
    renderer.render(encodeScene, quadCamera);
    source = { target: t.encoded, x: 0, y: 0 };
  }
  renderer.setRenderTarget(null);
  captureTimings.add('render', performance.now() - t0);
  return { t, plan, source };
}

// The view, while capturing. From the shared render it goes to the host as a picture the view shows
// (see viewPictures below); without the channel, or when the plan has no room for it, it is drawn
// on the canvas, from the shared render or on its own.
function presentView(frame) {
  const t0 = performance.now();
  const { plan, t } = frame;
  if (plan.shared) {
    const view = viewPixels();
    const r = plan.viewRect;
    presentMaterial.uniforms.source.value = t.scene.texture;
    presentMaterial.uniforms.region.value.set(r.x / plan.render.width, r.y / plan.render.height, r.width / plan.render.width, r.height / plan.render.height);
    const spread = downscaleSpread(r.height / view.height);
    presentMaterial.uniforms.spread.value.set(spread / plan.render.width, spread / plan.render.height);
    const toHost = viewPictures.available();
    presentMaterial.uniforms.flip.value = toHost ? 1 : 0;
    const autoClear = renderer.autoClear;
    renderer.autoClear = false;  // the quad covers the whole view
    renderer.setRenderTarget(toHost ? viewPictures.target(view.width, view.height) : null);
    renderer.render(presentScene, quadCamera);
    renderer.autoClear = autoClear;
    renderer.setRenderTarget(null);
    if (toHost) viewPictures.read(view.width, view.height);
    else viewPictures.drawnOnCanvas();
  } else {
    renderer.setRenderTarget(null);
    renderer.render(scene, camera);
    viewPictures.drawnOnCanvas();
  }
  captureTimings.add('view', performance.now() - t0);
  countViewFrame(performance.now());
}

// The host's shared-memory channel, when its web-process extension is loaded: the frame is copied
// once into a slot the host reads, where an upload's 8 MB body is copied between the engine's
// processes several times. Without it frames take the upload route.
const frameSink = window.KanvelFrameSink || null;
const framesInFlight = () => (frameSink ? frameSink.busy() : uploadsInFlight);

// The view's pictures for the host. On a software renderer the engine's compositor costs about as
// much for each frame it shows as drawing the scene did; the host shows a picture it is handed at a
// fraction of that. Read back like the frames (never waiting on a fence), a quarter of their bytes.
const viewPictures = {
  readback: frameSink && typeof frameSink.show === 'function' && readback ? new AsyncReadback(gl, { slots: 2 }) : null,
  renderTarget: null,
  pixels: null,
  shownByHost: false,
  available() { return this.readback !== null; },
  target(width, height) {
    if (!this.renderTarget) this.renderTarget = new THREE.WebGLRenderTarget(width, height, { type: THREE.UnsignedByteType });
    else if (this.renderTarget.width !== width || this.renderTarget.height !== height) this.renderTarget.setSize(width, height);
    return this.renderTarget;
  },
  read(width, height) {
    if (!this.readback.hasFreeSlot()) return;  // the host is behind: it keeps the picture it has
    this.readback.start(renderer.properties.get(this.renderTarget).__webglFramebuffer, width, height);
    renderer.resetState();
    if (readbackPoll === null) readbackPoll = setTimeout(pollReadbacks, 4);
  },
  collect() {
    if (!this.readback) return;
    this.readback.collect((w, h) => {
      if (!this.pixels || this.pixels.length !== w * h * 4) this.pixels = new Uint8Array(w * h * 4);
      return this.pixels;
    }, (pixels, w, h) => {
      if (!frameSink.show(pixels, w, h) || this.shownByHost) return;
      this.shownByHost = true;
      this.clearCanvas();
    });
  },
  // What the canvas showed before would show through where the pictures are transparent.
  clearCanvas() {
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    renderer.resetState();
  },
  get pending() { return this.readback ? this.readback.pending : 0; },
  // The canvas shows the view again: the host stops showing pictures.
  drawnOnCanvas() {
    if (!this.shownByHost) return;
    this.shownByHost = false;
    frameSink.hide();
  },
};

function uploadFrame(pixels, width, height) {
  const body = packCaptureFrame({ pixels, width, height, topDown: false });
  if (frameSink) {
    const sent = performance.now();
    if (frameSink.post(body, width, height)) state.capturedFrames += 1;
    captureTimings.add('upload', performance.now() - sent);
    return;
  }
  uploadsInFlight += 1;
  const sent = performance.now();
  // fetch copies the body when it is called, so the one pixel buffer is free again at once.
  fetch(uploadURL(width, height), { method: 'POST', body, headers: { 'Content-Type': 'application/octet-stream' } })
    .then((response) => { if (response.ok) state.capturedFrames += 1; captureTimings.add('upload', performance.now() - sent); })
    .catch(() => {})
    .finally(() => { uploadsInFlight -= 1; });
}

function collectReadbacks() {
  if (!readback) return;
  const t0 = performance.now();
  let got = false;
  // A frame read before the capture size changed keeps its old size: it gets a buffer of that size.
  const bufferFor = (w, h) => (captureTargets.pixels.length === w * h * 4 ? captureTargets.pixels : new Uint8Array(w * h * 4));
  readback.collect(bufferFor, (pixels, w, h) => { got = true; uploadFrame(pixels, w, h); });
  if (got) captureTimings.add('readback', performance.now() - t0);
}

let readbackPoll = null;
function pollReadbacks() {
  readbackPoll = null;
  collectReadbacks();
  viewPictures.collect();
  if (readback.pending + viewPictures.pending > 0) readbackPoll = setTimeout(pollReadbacks, 4);
}

function readCaptureFrame(frame, c) {
  const { t, source } = frame;
  if (readback) {
    readback.start(renderer.properties.get(source.target).__webglFramebuffer, c.width, c.height, source.x, source.y);
    renderer.resetState();  // the readback bound framebuffers behind three.js's state cache
    if (readbackPoll === null) readbackPoll = setTimeout(pollReadbacks, 4);
    return;
  }
  const t0 = performance.now();
  renderer.readRenderTargetPixels(source.target, source.x, source.y, c.width, c.height, t.pixels);
  captureTimings.add('readback', performance.now() - t0);
  uploadFrame(t.pixels, c.width, c.height);
}

// Capture runs on its own timer: a web view that is hidden or minimised while it feeds the virtual
// camera gets few or no animation frames, but the outputs still want their frame rate. Ticks keep
// to a fixed grid, so a slow frame does not push every later one back. While it runs, its ticks also
// draw the view (from the same render where the plan allows), so the view shows the frames the
// outputs get and the scene is not drawn again for animation frames in between.
let captureTimer = null;
let nextCaptureAt = 0;
function scheduleCapture() {
  if (captureTimer !== null || !state.capture.enabled) return;
  const now = performance.now();
  nextCaptureAt = Math.max(nextCaptureAt + 1000 / Math.max(1, state.capture.maxFps), now);
  captureTimer = setTimeout(captureTick, nextCaptureAt - now);
}

function captureTick() {
  captureTimer = null;
  const c = state.capture;
  if (!c.enabled) return;
  collectReadbacks();
  viewPictures.collect();
  advance(performance.now());
  const frame = renderCaptureFrame(c);
  const waiting = framesInFlight() + (readback ? readback.pending : 0);
  // With the outputs behind, this tick's frame is only shown: they keep one frame each.
  if (waiting < MAX_FRAMES_IN_FLIGHT && (!readback || readback.hasFreeSlot())) readCaptureFrame(frame, c);
  presentView(frame);
  scheduleCapture();
}

// Animation frames draw the view only while nothing is captured.
function followCapture() {
  renderer.setAnimationLoop(state.capture.enabled ? null : loop);
  scheduleCapture();
}

// ---- loop -----------------------------------------------------------------------------------
function resize(width, height) {
  const w = Math.max(1, Math.floor(Number(width) || window.innerWidth || 1));
  const h = Math.max(1, Math.floor(Number(height) || window.innerHeight || 1));
  state.viewport = { width: w, height: h };
  renderer.setSize(w, h, false);
  canvas.style.width = '100%';
  canvas.style.height = '100%';
  camera.aspect = w / h;
  camera.updateProjectionMatrix();
  fitBackground(camera.aspect);
}

let lastFrameTime = performance.now();
function advance(now) {
  const dt = Math.min(0.1, Math.max(0, (now - lastFrameTime) / 1000));
  lastFrameTime = now;
  updateBody(dt);
  if (state.vrm) state.vrm.update(dt);
}

function renderFrame(now) {
  advance(now);
  renderer.setRenderTarget(null);
  renderer.render(scene, camera);
}

// The render rate the host shows: frames drawn on the view, by animation frames or capture ticks.
function countViewFrame(now) {
  state.frames += 1;
  if (now - state.fpsWindowStart >= 1000) {
    state.fps = (state.frames * 1000) / (now - state.fpsWindowStart);
    state.frames = 0;
    state.fpsWindowStart = now;
    post('vrmStats', { fps: Math.round(state.fps * 10) / 10, arms: { left: !!state.arms.left.tracked, right: !!state.arms.right.tracked } });
  }
}

function loop(now) {
  renderFrame(now);
  viewPictures.drawnOnCanvas();
  countViewFrame(now);
}

function roundWeights(map) {
  return Object.fromEntries(Object.entries(map).map(([k, v]) => [k, Math.round(v * 1e6) / 1e6]));
}

// The morph weights the model's meshes actually carry after the expressions were applied (only
// those not at rest): what the picture shows, where the expression weights are only what was asked.
function morphTargetWeights(vrm) {
  const out = {};
  if (!vrm) return out;
  vrm.scene.traverse((o) => {
    if (!o.morphTargetInfluences || !o.morphTargetDictionary) return;
    for (const [name, i] of Object.entries(o.morphTargetDictionary)) {
      const v = o.morphTargetInfluences[i];
      if (Math.abs(v) > 1e-6) (out[o.name || 'mesh'] ||= {})[name] = Math.round(v * 1e6) / 1e6;
    }
  });
  return out;
}

// Where the avatar's head and arm joints stand in the scene (metres), for the dump.
function jointPlaces(vrm) {
  if (!vrm) return null;
  vrm.scene.updateMatrixWorld(true);
  const at = (name) => { const b = vrm.humanoid.getNormalizedBoneNode(name); return b ? b.getWorldPosition(new THREE.Vector3()).toArray().map((v) => Math.round(v * 1e4) / 1e4) : null; };
  const out = { head: at('head') };
  for (const side of SIDES) {
    out[side] = { shoulder: at(`${side}UpperArm`), elbow: at(`${side}LowerArm`), wrist: at(`${side}Hand`), fingertip: at(`${side}MiddleDistal`), indexTip: at(`${side}IndexDistal`), thumbTip: at(`${side}ThumbDistal`) };
  }
  return out;
}

function captureDebugDump() {
  renderFrame(performance.now());
  const vrm = state.vrm;
  const expressionWeights = {};
  if (vrm && vrm.expressionManager) for (const name of state.expressionNames) expressionWeights[name] = vrm.expressionManager.getValue(name) ?? 0;
  const dump = {
    schema: 'kanvel.webvrm.dump.v1',
    modelPath: state.modelPath, modelReady: state.modelReady, perfectSync: state.perfectSync,
    mirror: state.mirror, options: state.options, background: state.background, capture: { ...state.capture, framesPosted: state.capturedFrames, readback: readback ? 'async' : 'sync', transport: frameSink ? 'shared-memory' : 'upload', view: lastPlan.shared ? 'shared' : 'separate', viewPictures: viewPictures.shownByHost, stageMilliseconds: captureTimings.means() },
    viewport: state.viewport, fps: state.fps,
    expressionWeights: roundWeights(expressionWeights),
    morphTargets: morphTargetWeights(vrm),
    trackingWeights: state.face ? roundWeights(state.face.weights) : {},
    tracking: state.face ? { tracked: state.face.tracked, holding: state.face.holding, head: state.face.head, faceRect: state.face.faceRect } : null,
    hands: state.hands ? { count: state.hands.hands.length, pose: !!state.hands.pose, armsTracked: { left: !!state.arms.left.tracked, right: !!state.arms.right.tracked } } : null,
    joints: jointPlaces(vrm),
    lookAt: vrm && vrm.lookAt ? { yaw: vrm.lookAt.yaw, pitch: vrm.lookAt.pitch } : null,
    emotion: state.emotion,
  };
  try { dump.pngDataURL = canvas.toDataURL('image/png'); } catch (e) { /* a tainted or lost canvas gives no picture */ }
  if (viewPictures.shownByHost) viewPictures.clearCanvas();  // the host's pictures show the view
  return dump;
}

window.OculetVRM = {
  resize,
  setMirror(on) { state.mirror = !!on; },  // the host mirrors the frames themselves; the flag is reported
  loadModel(path, options) { loadModel(String(path), options); },
  setOptions(options) { if (options && typeof options === 'object') state.options = { ...state.options, ...options }; },
  setEmotionPatterns(doc) { emotions.setPatterns(doc); },
  setBackground(bg) { if (bg && typeof bg === 'object') { state.background = { mode: String(bg.mode || 'default'), color: bg.color, url: bg.url }; applyBackground(); } },
  resetFront() { state.headNeutralInverse.copy(state.headTarget).invert(); },
  pullTracking() { pull('tracking'); },
  pullHands() { pull('hands'); },
  confirmLicense(accepted) { const p = state.pendingConsent; if (p) { state.pendingConsent = null; p.resolve(!!accepted); } },
  setVirtualCameraCapture(c) {
    if (!c || typeof c !== 'object') return;
    const int = (v, d) => (Number.isFinite(Number(v)) && Number(v) > 0 ? Math.floor(Number(v)) : d);
    state.capture = { enabled: !!c.enabled, maxFps: Math.min(60, int(c.maxFps, 30)), width: int(c.width, 1920), height: int(c.height, 1080) };
    followCapture();
  },
  captureDebugDump,
  expressionNames: () => ARKIT_NAMES.slice(),
};

resize(window.innerWidth, window.innerHeight);
window.addEventListener('resize', () => resize(window.innerWidth, window.innerHeight));
applyBackground();
followCapture();
post('vrmBridge', {});
// On its own (no host) the page shows the sample so that it can be looked at in a browser.
if (!hostPresent()) loadModel(SAMPLE_PATH, { force: true });

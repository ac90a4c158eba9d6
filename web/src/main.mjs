// The avatar page: draws the VRM the host asks for, drives it from the bridge frames the host leaves
// on the scheme, and answers through the host's script-message handlers. In a plain browser the
// handlers are absent and every message is dropped, so the page also runs on its own for checks.
//
// This file wires the page's parts together: the backdrop (backdrop.mjs), loading a model with its
// consent (avatarLoader.mjs), the face (faceDriver.mjs), the arms (armDriver.mjs), the frames pulled
// from the host (bridgePulls.mjs), the capture for the outputs (stageCapture.mjs) and the debug dump
// (debugDump.mjs).
import * as THREE from 'three';
import { ARKIT_NAMES } from './arkit.mjs';
import { Backdrop } from './backdrop.mjs';
import { AvatarLoader, SAMPLE_PATH } from './avatarLoader.mjs';
import { FaceDriver, expressionsOf } from './faceDriver.mjs';
import { ArmDriver } from './armDriver.mjs';
import { BridgePulls } from './bridgePulls.mjs';
import { StageCapture } from './stageCapture.mjs';
import { expressionWeights, jointPlaces, morphTargetWeights, roundWeights } from './debugDump.mjs';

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
  frames: 0, fps: 0, fpsWindowStart: performance.now(),
};
const backdrop = new Backdrop({ scene, renderer, canvas, aspect: () => camera.aspect });
const face = new FaceDriver();
const arms = new ArmDriver();
const avatar = new AvatarLoader({ scene, post, hostPresent, install: installVRM });
const pulls = new BridgePulls({ tracking: (frame) => face.apply(frame, avatar.vrm), hands: (frame) => arms.observe(frame, state.options) });

// ---- model ----------------------------------------------------------------------------------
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
  const expressions = expressionsOf(vrm);
  avatar.putOnStage(vrm, path);
  face.useModel(expressions);
  arms.useModel(vrm);
  updateBody(0);  // at rest from its first picture on, never in the file's T-pose
  frameCameraOn(vrm);
  avatar.modelReady = true;
  if (face.face) face.apply(face.face, vrm);
  post('vrmReady', { ready: true, cancelled: false, path, load: token, expressions: face.expressionNames, perfectSyncSupported: face.perfectSync });
}

// ---- body -----------------------------------------------------------------------------------
function updateBody(dt) {
  const vrm = avatar.vrm;
  if (!vrm) return;
  face.poseHead(vrm, dt, state.options.smoothingStrength);
  arms.pose(performance.now() / 1000, dt, state.options);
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
  backdrop.fit(camera.aspect);
}

let lastFrameTime = performance.now();
function advance(now) {
  const dt = Math.min(0.1, Math.max(0, (now - lastFrameTime) / 1000));
  lastFrameTime = now;
  updateBody(dt);
  if (avatar.vrm) avatar.vrm.update(dt);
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
    post('vrmStats', { fps: Math.round(state.fps * 10) / 10, arms: arms.tracked });
  }
}

const capture = new StageCapture({ renderer, scene, camera, backdrop, advance, viewDrawn: countViewFrame });

function loop(now) {
  renderFrame(now);
  capture.viewPictures.drawnOnCanvas();
  countViewFrame(now);
}

function captureDebugDump() {
  renderFrame(performance.now());
  const vrm = avatar.vrm;
  const tracked = face.face;
  const dump = {
    schema: 'kanvel.webvrm.dump.v1',
    modelPath: avatar.modelPath, modelReady: avatar.modelReady, perfectSync: face.perfectSync,
    mirror: state.mirror, options: state.options, background: backdrop.background, capture: { ...capture.settings, ...capture.report() },
    viewport: state.viewport, fps: state.fps,
    expressionWeights: expressionWeights(vrm, face.expressionNames),
    morphTargets: morphTargetWeights(vrm),
    trackingWeights: tracked ? roundWeights(tracked.weights) : {},
    tracking: tracked ? { tracked: tracked.tracked, holding: tracked.holding, head: tracked.head, faceRect: tracked.faceRect } : null,
    hands: arms.hands ? { count: arms.hands.hands.length, pose: !!arms.hands.pose, armsTracked: arms.tracked } : null,
    joints: jointPlaces(vrm),
    lookAt: vrm && vrm.lookAt ? { yaw: vrm.lookAt.yaw, pitch: vrm.lookAt.pitch } : null,
    emotion: face.emotion,
  };
  try { dump.pngDataURL = canvas.toDataURL('image/png'); } catch (e) { /* a tainted or lost canvas gives no picture */ }
  if (capture.viewPictures.shownByHost) capture.viewPictures.clearCanvas();  // the host's pictures show the view
  return dump;
}

window.OculetVRM = {
  resize,
  setMirror(on) { state.mirror = !!on; },  // the host mirrors the frames themselves; the flag is reported
  loadModel(path, options) { avatar.load(String(path), options); },
  setOptions(options) { if (options && typeof options === 'object') state.options = { ...state.options, ...options }; },
  setEmotionPatterns(doc) { face.emotions.setPatterns(doc); },
  setBackground(bg) { if (bg && typeof bg === 'object') backdrop.apply({ mode: String(bg.mode || 'default'), color: bg.color, url: bg.url }); },
  resetFront() { face.resetFront(); },
  pullTracking() { pulls.pull('tracking'); },
  pullHands() { pulls.pull('hands'); },
  confirmLicense(accepted) { avatar.confirmLicense(accepted); },
  setVirtualCameraCapture(c) {
    if (!c || typeof c !== 'object') return;
    const int = (v, d) => (Number.isFinite(Number(v)) && Number(v) > 0 ? Math.floor(Number(v)) : d);
    capture.configure({ enabled: !!c.enabled, maxFps: Math.min(60, int(c.maxFps, 30)), width: int(c.width, 1920), height: int(c.height, 1080) }, loop);
  },
  captureDebugDump,
  expressionNames: () => ARKIT_NAMES.slice(),
};

resize(window.innerWidth, window.innerHeight);
window.addEventListener('resize', () => resize(window.innerWidth, window.innerHeight));
backdrop.apply(backdrop.background);
capture.configure(capture.settings, loop);
post('vrmBridge', {});
// On its own (no host) the page shows the sample so that it can be looked at in a browser.
if (!hostPresent()) avatar.load(SAMPLE_PATH, { force: true });

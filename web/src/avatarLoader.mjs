// Loading the VRM the host asks for: the newest request wins, a user's own file waits for the host's
// consent to its author's terms, and a model that cannot be loaded leaves the avatar on screen and is
// reported with the loader's reason.
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { VRMLoaderPlugin, VRMUtils } from '@pixiv/three-vrm';
import { DataAddressPlugin } from './dataAddress.mjs';

export const SAMPLE_PATH = 'models/sample.vrm';

function rawMeta(gltf) {
  const ext = (gltf.parser && gltf.parser.json && gltf.parser.json.extensions) || {};
  return (ext.VRMC_vrm && ext.VRMC_vrm.meta) || (ext.VRM && ext.VRM.meta) || {};
}

export class AvatarLoader {
  // scene: where the avatar stands; post(name, body): a message to the host; hostPresent(): whether
  // the page runs in the host; install(vrm, path, token): puts a loaded model to use (through
  // putOnStage) and says it is ready; it may throw for a malformed model.
  constructor({ scene, post, hostPresent, install }) {
    Object.assign(this, { scene, post, hostPresent, install });
    this.loader = new GLTFLoader();
    this.loader.register((parser) => new DataAddressPlugin(parser));
    this.loader.register((parser) => new VRMLoaderPlugin(parser));
    this.vrm = null;
    this.modelPath = null;
    this.modelReady = false;
    this.loadToken = 0;
    this.pendingConsent = null;
  }

  // The user's own files carry their author's terms; the bundled sample is ours.
  needsConsent(path) { return this.hostPresent() && String(path).startsWith('user/'); }

  // The model takes the place of the one on stage, which is let go.
  putOnStage(vrm, path) {
    if (this.vrm) {
      this.scene.remove(this.vrm.scene);
      VRMUtils.deepDispose(this.vrm.scene);
    }
    this.vrm = vrm;
    this.modelPath = path;
    this.scene.add(vrm.scene);
  }

  // The host's answer to the consent the page asked for.
  confirmLicense(accepted) {
    const p = this.pendingConsent;
    if (p) { this.pendingConsent = null; p.resolve(!!accepted); }
  }

  // The host then decides what to show instead. On its own, without a host, the page falls back to
  // the sample.
  failed(path, token, error, vrm) {
    if (vrm) VRMUtils.deepDispose(vrm.scene);
    if (token !== this.loadToken) return;
    if (this.vrm) this.modelReady = true;
    const reason = String((error && error.message) || error || 'unknown error');
    this.post('vrmReady', { ready: false, cancelled: false, path, error: reason, load: token });
    if (!this.hostPresent() && path !== SAMPLE_PATH) this.load(SAMPLE_PATH, { force: true });
  }

  async load(path, options) {
    const force = !!(options && options.force);
    if (!force && this.modelReady && path === this.modelPath) return;
    const token = ++this.loadToken;
    this.modelReady = false;
    if (this.pendingConsent) { this.pendingConsent.resolve(false); this.pendingConsent = null; }
    let gltf;
    try {
      gltf = await this.loader.loadAsync(new URL(path, document.baseURI).href);
    } catch (error) {
      this.failed(path, token, error, null);
      return;
    }
    const vrm = gltf.userData.vrm;
    if (token !== this.loadToken) { if (vrm) VRMUtils.deepDispose(vrm.scene); return; }
    if (!vrm) { this.failed(path, token, 'not a VRM file', null); return; }
    if (this.needsConsent(path)) {
      const accepted = await new Promise((resolve) => {
        this.pendingConsent = { resolve, token };
        this.post('vrmMetaNeedConsent', { path, meta: rawMeta(gltf) });
      });
      if (token !== this.loadToken) { VRMUtils.deepDispose(vrm.scene); return; }
      this.pendingConsent = null;
      if (!accepted) {
        VRMUtils.deepDispose(vrm.scene);
        if (this.vrm) this.modelReady = true;  // the previous avatar stays on screen
        this.post('vrmReady', { ready: false, cancelled: true, path, load: token });
        return;
      }
    }
    try {
      VRMUtils.rotateVRM0(vrm);
      VRMUtils.combineSkeletons(vrm.scene);
      vrm.scene.traverse((o) => { o.frustumCulled = false; });
      this.install(vrm, path, token);
    } catch (error) {
      // A model that failed once it was on the stage is taken off again.
      if (this.vrm === vrm) { this.scene.remove(vrm.scene); this.vrm = null; }
      this.failed(path, token, error, vrm);
    }
  }
}

// Frames from the host: the host tells the page a new frame waits on the bridge route and the page
// fetches it. One fetch per kind at a time; a frame announced during a fetch is fetched right after
// it, so the page always ends on the newest and never queues behind the host.
//
// Each kind reads through one XMLHttpRequest, opened again for every frame. A fetch() makes a
// request, a response, its headers and a chain of promises for every frame, some of which are still
// alive when the engine's young-generation collection runs; those move to the old generation, where
// only a full collection frees them, and at sixty frames a second of each kind the web process grew
// by a few megabytes a minute between full collections. A request object used again leaves next to
// nothing behind but the frame's bytes.
import { decodeHands, decodeTracking } from './bridgeFrames.mjs';

const BRIDGE_URL = { tracking: 'oculet-vrm://bridge/tracking', hands: 'oculet-vrm://bridge/hands' };
const DECODE = { tracking: decodeTracking, hands: decodeHands };

// One kind's reader. `open()` makes the request the slot reads through; without one (no
// XMLHttpRequest, as in node) there is nothing to pull.
class Slot {
  constructor(kind, take, open) {
    this.kind = kind;
    this.take = take;
    this.busy = false;
    this.again = false;
    this.request = open ? open() : null;
    if (!this.request) return;
    this.request.onload = () => this.loaded();
    this.request.onloadend = () => this.ended();
  }

  pull() {
    if (!this.request) return;
    if (this.busy) { this.again = true; return; }
    this.busy = true;
    this.again = false;
    try {
      this.request.open('GET', BRIDGE_URL[this.kind]);
      this.request.responseType = 'arraybuffer';
      this.request.send();
    } catch (e) {
      // The bridge is the host's; without it (a plain browser) there is nothing to pull.
      this.busy = false;
    }
  }

  loaded() {
    if (this.request.status !== 200) return;
    const frame = DECODE[this.kind](this.request.response);
    if (frame) this.take(frame);
  }

  // After a load, an error or an abort alike: a frame announced meanwhile is read now.
  ended() {
    this.busy = false;
    if (this.again) this.pull();
  }
}

const openRequest = () => (typeof XMLHttpRequest === 'function' ? new XMLHttpRequest() : null);

export class BridgePulls {
  // take: { tracking(frame), hands(frame) }, called with each decoded frame. open: makes the request
  // object a kind reads through (XMLHttpRequest in the page; a stand-in in tests).
  constructor(take, open = openRequest) {
    this.slots = { tracking: new Slot('tracking', take.tracking, open), hands: new Slot('hands', take.hands, open) };
  }

  pull(kind) { this.slots[kind].pull(); }
}

// Frames from the host: the host tells the page a new frame waits on the bridge route and the page
// fetches it. One fetch per kind at a time; a frame announced during a fetch is fetched right after
// it, so the page always ends on the newest and never queues behind the host.
import { decodeHands, decodeTracking } from './bridgeFrames.mjs';

const BRIDGE_URL = { tracking: 'oculet-vrm://bridge/tracking', hands: 'oculet-vrm://bridge/hands' };
const DECODE = { tracking: decodeTracking, hands: decodeHands };

export class BridgePulls {
  // take: { tracking(frame), hands(frame) }, called with each decoded frame.
  constructor(take) {
    this.take = take;
    this.slots = { tracking: { busy: false, again: false }, hands: { busy: false, again: false } };
  }

  async pull(kind) {
    const slot = this.slots[kind];
    if (slot.busy) { slot.again = true; return; }
    slot.busy = true;
    try {
      do {
        slot.again = false;
        const response = await fetch(BRIDGE_URL[kind], { cache: 'no-store' });
        if (response.status !== 200) continue;
        const frame = DECODE[kind](await response.arrayBuffer());
        if (frame) this.take[kind](frame);
      } while (slot.again);
    } catch (e) {
      // The bridge is the host's; without it (a plain browser) there is nothing to pull.
    } finally {
      slot.busy = false;
    }
  }
}

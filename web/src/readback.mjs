// Reads rendered frames back without stalling the page: each frame is copied into a pixel-pack
// buffer behind a fence, and its bytes are fetched only once the fence has signalled, so the next
// frame renders while the engine finishes the previous one. The buffers are made once per size and
// reused: allocating 8 MB per frame costs as much as the copy itself.
export class AsyncReadback {
  // gl: a WebGL 2 context. slots: how many frames may wait for their fence at once.
  constructor(gl, { slots = 2 } = {}) {
    this.gl = gl;
    this.slots = [];
    this.slotCount = slots;
    this.width = 0;
    this.height = 0;
    this.sequence = 0;
  }

  static supported(gl) {
    return !!gl && typeof gl.fenceSync === 'function' && typeof gl.getBufferSubData === 'function';
  }

  // Asked on every capture tick and every few milliseconds while a frame waits: counted in place,
  // without a new array each time.
  get pending() {
    let n = 0;
    for (const slot of this.slots) if (slot.sync) n += 1;
    return n;
  }

  hasFreeSlot() { return this.slots.length < this.slotCount || this.pending < this.slots.length; }

  // Starts reading width × height RGBA bytes of the framebuffer from its pixel (x, y). Answers
  // false when every slot still waits for its fence.
  start(framebuffer, width, height, x = 0, y = 0) {
    const gl = this.gl;
    if (width !== this.width || height !== this.height) this.resize(width, height);
    let slot = this.slots.find((s) => !s.sync);
    if (!slot) {
      if (this.slots.length >= this.slotCount) return false;
      const buffer = gl.createBuffer();
      gl.bindBuffer(gl.PIXEL_PACK_BUFFER, buffer);
      gl.bufferData(gl.PIXEL_PACK_BUFFER, width * height * 4, gl.STREAM_READ);
      slot = { buffer, sync: null, sequence: 0 };
      this.slots.push(slot);
    }
    gl.bindFramebuffer(gl.READ_FRAMEBUFFER, framebuffer);
    gl.bindBuffer(gl.PIXEL_PACK_BUFFER, slot.buffer);
    gl.readPixels(x, y, width, height, gl.RGBA, gl.UNSIGNED_BYTE, 0);
    gl.bindBuffer(gl.PIXEL_PACK_BUFFER, null);
    gl.bindFramebuffer(gl.READ_FRAMEBUFFER, null);
    slot.sync = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
    slot.sequence = ++this.sequence;
    gl.flush();
    return true;
  }

  // Copies every frame whose fence has signalled, oldest first, into `target(width, height)`'s
  // buffer and hands it to `deliver`. A frame whose fence failed is dropped. Never waits.
  collect(target, deliver) {
    const gl = this.gl;
    for (let slot = this.oldestWaiting(); slot; slot = this.oldestWaiting()) {
      const status = gl.clientWaitSync(slot.sync, 0, 0);
      if (status === gl.TIMEOUT_EXPIRED) break;  // later frames cannot be done before this one
      gl.deleteSync(slot.sync);
      slot.sync = null;
      if (status === gl.WAIT_FAILED) continue;
      const pixels = target(this.width, this.height);
      gl.bindBuffer(gl.PIXEL_PACK_BUFFER, slot.buffer);
      gl.getBufferSubData(gl.PIXEL_PACK_BUFFER, 0, pixels);
      gl.bindBuffer(gl.PIXEL_PACK_BUFFER, null);
      deliver(pixels, this.width, this.height);
    }
  }

  oldestWaiting() {
    let oldest = null;
    for (const slot of this.slots) if (slot.sync && (!oldest || slot.sequence < oldest.sequence)) oldest = slot;
    return oldest;
  }

  resize(width, height) {
    this.dispose();
    this.width = width;
    this.height = height;
  }

  dispose() {
    const gl = this.gl;
    for (const slot of this.slots) {
      if (slot.sync) gl.deleteSync(slot.sync);
      gl.deleteBuffer(slot.buffer);
    }
    this.slots = [];
  }
}

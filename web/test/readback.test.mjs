import { test } from 'node:test';
import assert from 'node:assert/strict';
import { AsyncReadback } from '../src/readback.mjs';

// A WebGL 2 stand-in: buffers hold what readPixels "read" (the frame number of the bound
// framebuffer), fences signal when the test says so.
function fakeGL() {
  const gl = {
    PIXEL_PACK_BUFFER: 1, READ_FRAMEBUFFER: 2, STREAM_READ: 3, RGBA: 4, UNSIGNED_BYTE: 5, SYNC_GPU_COMMANDS_COMPLETE: 6,
    ALREADY_SIGNALED: 10, TIMEOUT_EXPIRED: 11, CONDITION_SATISFIED: 12, WAIT_FAILED: 13,
    created: 0, deleted: 0, allocations: 0, readsWhilePending: 0, fences: [], bound: null, framebuffer: null,
    createBuffer() { this.created += 1; return { data: null }; },
    deleteBuffer() { this.deleted += 1; },
    bindBuffer(_, b) { this.bound = b; },
    bufferData(_, size) { this.allocations += 1; this.bound.data = new Uint8Array(size); },
    bindFramebuffer(_, fb) { this.framebuffer = fb; },
    readPixels(x, y, w, h) { this.lastRead = { x, y, w, h }; this.bound.data.fill(this.framebuffer.frame); this.bound.pendingFence = true; },
    fenceSync() { const f = { status: this.TIMEOUT_EXPIRED, buffer: this.bound }; this.fences.push(f); return f; },
    flush() {},
    clientWaitSync(f, flags, timeout) { assert.equal(timeout, 0, 'the page never waits on a fence'); return f.status; },
    deleteSync() {},
    getBufferSubData(_, offset, target) { target.set(this.bound.data); },
  };
  return gl;
}

const W = 2, H = 1;
const frame = (n) => ({ frame: n });

test('slots are made once and reused; a frame waits while every slot is pending', () => {
  const gl = fakeGL();
  const rb = new AsyncReadback(gl, { slots: 2 });
  const got = [];
  const pixels = new Uint8Array(W * H * 4);
  for (let n = 1; n <= 6; n += 2) {
    assert.ok(rb.start(frame(n), W, H));
    assert.ok(rb.start(frame(n + 1), W, H));
    assert.equal(rb.start(frame(99), W, H), false);
    assert.equal(rb.hasFreeSlot(), false);
    gl.fences.forEach((f) => { f.status = gl.CONDITION_SATISFIED; });
    rb.collect(() => pixels, (p) => got.push(p[0]));
  }
  assert.deepEqual(got, [1, 2, 3, 4, 5, 6]);
  assert.equal(gl.created, 2);
  assert.equal(gl.allocations, 2);
});

test('frames come out oldest first and never before their fence has signalled', () => {
  const gl = fakeGL();
  const rb = new AsyncReadback(gl, { slots: 3 });
  const got = [];
  const collect = () => rb.collect(() => new Uint8Array(W * H * 4), (p, w, h) => { assert.equal(w * h, W * H); got.push(p[0]); });
  rb.start(frame(1), W, H);
  rb.start(frame(2), W, H);
  gl.fences[1].status = gl.ALREADY_SIGNALED;  // the newer one first: it must wait for the older
  collect();
  assert.deepEqual(got, []);
  gl.fences[0].status = gl.CONDITION_SATISFIED;
  collect();
  assert.deepEqual(got, [1, 2]);
  assert.equal(rb.pending, 0);
});

test('a failed fence drops its frame and frees the slot; a new size replaces the buffers', () => {
  const gl = fakeGL();
  const rb = new AsyncReadback(gl, { slots: 1 });
  const got = [];
  rb.start(frame(1), W, H);
  gl.fences[0].status = gl.WAIT_FAILED;
  rb.collect(() => new Uint8Array(W * H * 4), (p) => got.push(p[0]));
  assert.deepEqual(got, []);
  assert.ok(rb.hasFreeSlot());
  rb.start(frame(2), 4, 4);
  assert.equal(gl.deleted, 1);
  assert.equal(gl.bound, null, 'the pack buffer is unbound again, so later texture uploads read client memory');
  gl.fences[1].status = gl.CONDITION_SATISFIED;
  rb.collect((w, h) => new Uint8Array(w * h * 4), (p) => got.push(p.length));
  assert.deepEqual(got, [64]);
});

test('a frame can be read from a corner of a wider render', () => {
  const gl = fakeGL();
  const rb = new AsyncReadback(gl, { slots: 1 });
  rb.start(frame(1), W, H, 137, 0);
  assert.deepEqual(gl.lastRead, { x: 137, y: 0, w: W, h: H });
  gl.fences[0].status = gl.CONDITION_SATISFIED;
  rb.collect(() => new Uint8Array(W * H * 4), () => {});
  rb.start(frame(2), W, H);
  assert.deepEqual(gl.lastRead, { x: 0, y: 0, w: W, h: H });
});

test('WebGL 1 has no fences: the page falls back to reading at once', () => {
  assert.equal(AsyncReadback.supported({ readPixels() {} }), false);
  assert.equal(AsyncReadback.supported(null), false);
  assert.ok(AsyncReadback.supported(fakeGL()));
});

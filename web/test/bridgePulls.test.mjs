// The pulls read the host's frames through a request object each kind keeps; a stand-in plays the
// engine's part (open, send, then load and loadend later, as the engine delivers them).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { BridgePulls } from '../src/bridgePulls.mjs';

const dataDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tests/data/stage');
const bytes = (name) => {
  const b = readFileSync(path.join(dataDir, name));
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength);
};

class FakeRequest {
  constructor() { this.sent = []; this.opened = 0; this.inFlight = false; }
  open(method, url) {
    assert.equal(this.inFlight, false, 'a request in flight is never opened again');
    this.opened += 1;
    this.method = method;
    this.url = url;
  }
  send() { this.inFlight = true; this.sent.push(this.url); }
  // The engine's answer: status and body, then the events in the order it fires them.
  answer(status, response) {
    this.inFlight = false;
    this.status = status;
    this.response = response;
    if (status > 0) this.onload();
    this.onloadend();
  }
}

function setUp() {
  const requests = [];
  const taken = { tracking: [], hands: [] };
  const pulls = new BridgePulls(
    { tracking: (f) => taken.tracking.push(f), hands: (f) => taken.hands.push(f) },
    () => { const r = new FakeRequest(); requests.push(r); return r; });
  return { pulls, taken, tracking: requests[0], hands: requests[1] };
}

test('each kind reads its own route through one request object, used again for every frame', () => {
  const { pulls, taken, tracking, hands } = setUp();
  for (let i = 0; i < 3; ++i) {
    pulls.pull('hands');
    hands.answer(200, bytes('vrmh-hands-pose.bin'));
  }
  pulls.pull('tracking');
  tracking.answer(200, bytes('vrmt-face.bin'));
  assert.deepEqual(hands.sent, Array(3).fill('oculet-vrm://bridge/hands'));
  assert.equal(hands.method, 'GET');
  assert.equal(hands.responseType, 'arraybuffer');
  assert.deepEqual(tracking.sent, ['oculet-vrm://bridge/tracking']);
  assert.equal(taken.hands.length, 3);
  assert.equal(taken.hands[0].hands.length, 2);
  assert.equal(taken.tracking.length, 1);
});

test('frames announced during a read are read once after it, so the page ends on the newest', () => {
  const { pulls, taken, hands } = setUp();
  pulls.pull('hands');
  pulls.pull('hands');
  pulls.pull('hands');
  assert.equal(hands.sent.length, 1, 'one read at a time');
  hands.answer(200, bytes('vrmh-hands-no-pose.bin'));
  assert.equal(hands.sent.length, 2, 'the announcements during it make one more read');
  hands.answer(200, bytes('vrmh-hands-pose.bin'));
  assert.equal(hands.sent.length, 2);
  assert.equal(taken.hands.length, 2);
  assert.notEqual(taken.hands[1].pose, null, 'the newest frame is the last taken');
});

test('no content, a failed read or a malformed frame moves nothing and leaves the kind free', () => {
  const cases = [
    { label: 'no content yet', status: 204, response: new ArrayBuffer(0) },
    { label: 'a network error', status: 0, response: null },
    { label: 'a cut frame', status: 200, response: bytes('vrmh-hands-pose.bin').slice(0, 100) },
    { label: 'a face frame on the hands route', status: 200, response: bytes('vrmt-face.bin') },
  ];
  for (const { label, status, response } of cases) {
    const { pulls, taken, hands } = setUp();
    pulls.pull('hands');
    hands.answer(status, response);
    assert.equal(taken.hands.length, 0, label);
    pulls.pull('hands');
    assert.equal(hands.sent.length, 2, `${label}: the next announcement is read`);
  }
});

test('a request the engine refuses to send does not stop later pulls', () => {
  const { pulls, hands } = setUp();
  hands.send = () => { throw new Error('refused'); };
  pulls.pull('hands');
  delete hands.send;
  pulls.pull('hands');
  assert.equal(hands.sent.length, 1);
});

test('without a request object (a plain script host) pulling does nothing', () => {
  const pulls = new BridgePulls({ tracking: () => assert.fail(), hands: () => assert.fail() }, () => null);
  pulls.pull('hands');
  pulls.pull('tracking');
});

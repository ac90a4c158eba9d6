import { test } from 'node:test';
import assert from 'node:assert/strict';
import { downscaleSpread, planStageFrame } from '../src/stagePlan.mjs';

const capture = { width: 1920, height: 1080 };

test('one render holds the frame and the view whatever the view is shaped like', () => {
  const cases = [
    // view, render width, the view's columns in the render
    [{ width: 960, height: 540 }, 1920, 1920],       // the frame's own shape
    [{ width: 995, height: 490 }, 2194, 2193.06],    // wider: the frame is its middle
    [{ width: 576, height: 470 }, 1920, 1323.57],    // narrower: the view is its middle
    [{ width: 1920, height: 1080 }, 1920, 1920],     // 1:1
  ];
  for (const [view, width, viewColumns] of cases) {
    const plan = planStageFrame({ view, capture, backgroundMode: 'default' });
    assert.equal(plan.shared, true, JSON.stringify(view));
    assert.deepEqual(plan.render, { width, height: 1080 });
    // The frame is the middle 1920 columns, on whole pixels.
    assert.deepEqual(plan.captureRect, { x: (width - 1920) / 2, y: 0, width: 1920, height: 1080 });
    assert.ok(Number.isInteger(plan.captureRect.x));
    // The view keeps its own shape and sits in the middle.
    assert.ok(Math.abs(plan.viewRect.width - viewColumns) < 0.01, `${plan.viewRect.width} for ${JSON.stringify(view)}`);
    assert.ok(Math.abs(plan.viewRect.width / plan.viewRect.height - view.width / view.height) < 1e-9);
    assert.ok(Math.abs(plan.viewRect.x * 2 + plan.viewRect.width - width) < 1e-9);
    assert.ok(plan.viewRect.x >= 0 && plan.viewRect.x + plan.viewRect.width <= width);
  }
});

test('the view is drawn on its own where one render cannot hold it', () => {
  const cases = [
    [{ width: 2560, height: 1440 }, 'default'],  // taller than the frame: it would be enlarged
    [{ width: 4000, height: 500 }, 'default'],   // more than twice the frame's width
    [{ width: 960, height: 540 }, 'image'],      // the image is fitted to each shape on its own
    [{ width: 0, height: 540 }, 'default'],      // not laid out yet
  ];
  for (const [view, backgroundMode] of cases) {
    assert.deepEqual(planStageFrame({ view, capture, backgroundMode }), { shared: false }, JSON.stringify(view));
  }
  for (const backgroundMode of ['default', 'color', 'transparent']) {
    assert.equal(planStageFrame({ view: { width: 960, height: 540 }, capture, backgroundMode }).shared, true);
  }
});

test('the scale-down filter spreads its taps with the scale and not at all at 1:1', () => {
  assert.equal(downscaleSpread(1), 0);
  assert.equal(downscaleSpread(0.5), 0);
  assert.equal(downscaleSpread(2), 0.25);
  assert.equal(downscaleSpread(3), 0.5);
});

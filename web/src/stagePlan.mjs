// How a capture tick draws the stage. The view and the captured frame share the camera and its
// vertical field of view and differ only in width, so one render that is as wide as the wider of
// the two holds both: the frame is its middle `capture.width` columns, the view is its middle
// `height × view aspect` columns scaled to the view. On a software renderer one scene render at
// 1080 rows is most of a frame's cost, and drawing the scene a second time for the view cost as
// much again; on a GPU the saving is smaller but the picture is the same.
//
// The one render does not fit when the view would have to be enlarged from it (a view taller than
// the captured frame), when it would be more than twice the frame's width, or when an image
// background is shown: that one is fitted to the shape of what it covers, and the view and the
// frame have different shapes. The view is then drawn on its own, at the same ticks.

export const MAX_SHARED_WIDTH_FACTOR = 2;

// view: the canvas's drawing-buffer size in pixels; capture: the frame size the routing asks for.
// Answers { shared: false } or { shared: true, render, captureRect, viewRect } in render pixels.
export function planStageFrame({ view, capture, backgroundMode }) {
  const separate = { shared: false };
  if (!(view.width >= 1 && view.height >= 1 && capture.width >= 1 && capture.height >= 1)) return separate;
  if (backgroundMode === 'image') return separate;
  if (view.height > capture.height) return separate;
  const height = capture.height;
  const viewWidth = (height * view.width) / view.height;  // the view's columns at the render's scale
  let width = Math.max(capture.width, Math.ceil(viewWidth));
  // An even margin each side keeps the frame's pixel centres where a render of its own puts them.
  if ((width - capture.width) % 2 !== 0) width += 1;
  if (width > MAX_SHARED_WIDTH_FACTOR * capture.width) return separate;
  return {
    shared: true,
    render: { width, height },
    captureRect: { x: (width - capture.width) / 2, y: 0, width: capture.width, height: capture.height },
    viewRect: { x: (width - viewWidth) / 2, y: 0, width: viewWidth, height },
  };
}

// The spread, in render pixels, of the four bilinear taps that scale the render down to the view:
// a tent a little wider than the footprint of one view pixel, so that edges come out smoothed as
// multisampling smoothed them, and none at 1:1, where each view pixel is one render pixel.
export function downscaleSpread(renderPixelsPerViewPixel) {
  return Math.max(0, (renderPixelsPerViewPixel - 1) / 4);
}

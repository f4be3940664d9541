import { bbox, isText, tracePath } from "../elements.js";
import { view } from "../state.js";

/* ---------- lasso: the Select tool's free loop (settings.selectLasso) ---------- */
// A loop begun at p, extended as the pointer moves, closed when drawn and tested.
export const newLasso = (p) => [{ x: p.x, y: p.y }];
export function extendLasso(loop, p) {
  const last = loop[loop.length - 1];
  if (Math.hypot(p.x - last.x, p.y - last.y) >= 2 / view.scale) loop.push({ x: p.x, y: p.y });
}
// Even-odd crossing test: is (x, y) inside the closed loop?
function insideLoop(loop, x, y) {
  let inside = false;
  for (let i = 0, j = loop.length - 1; i < loop.length; j = i++) {
    const a = loop[i],
      b = loop[j];
    if (a.y > y !== b.y > y && x < a.x + ((b.x - a.x) * (y - a.y)) / (b.y - a.y)) inside = !inside;
  }
  return inside;
}
// An element is inside the lasso when nine in ten of its points are: the points of
// ink, four points along each side of a picture's or text box's frame. A loop that
// clips the end of a stroke still takes it; one that only crosses it does not.
export function lassoHolds(loop, e) {
  let samples = e.points;
  if (e.shape === "image" || isText(e)) {
    const b = bbox(e),
      f = (t) => [b.x0 + (b.x1 - b.x0) * t, b.y0 + (b.y1 - b.y0) * t];
    samples = [];
    for (const t of [0, 0.25, 0.5, 0.75]) {
      const [x, y] = f(t),
        [x2, y2] = f(1 - t);
      samples.push({ x, y: b.y0 }, { x: b.x1, y }, { x: x2, y: b.y1 }, { x: b.x0, y: y2 });
    }
  }
  if (!samples.length) return false;
  let inside = 0;
  for (const q of samples) if (insideLoop(loop, q.x, q.y)) inside++;
  return inside >= 0.9 * samples.length;
}
// The elements of a sheet the loop takes (a page's background pictures stay).
export const lassoPicks = (loop, list) => list.filter((e) => !e.bg && lassoHolds(loop, e));
// The loop on the live layer, in the context's page units and its fill and line style.
export function drawLasso(ctx, loop) {
  ctx.beginPath();
  tracePath(ctx, loop, false);
  ctx.closePath();
  ctx.fill();
  ctx.stroke();
}

// Pen and highlighter: a stroke drawn as the pointer moves (with the pen's pressure, where it
// has any), added to the page when the pointer lifts.
import { addElement } from "../changes.js";
import { clamp, round2 } from "../helpers.js";
import { requestLive } from "../render/live.js";
import { settings } from "../settings.js";
import { tools, view } from "../state.js";
const pressureAt = (ev) => round2(clamp(+ev.pressure || 0, 0, 1));

// The stroke begun at page point p by pointer event ev, as the gesture in progress.
export function startStroke(ev, p) {
  const conf = settings[tools.tool],
    hl = tools.tool === "highlighter";
  const stroke = {
    color: conf.color,
    opacity: hl ? 0.4 : 1,
    points: [{ x: p.x, y: p.y }],
    shape: "freehand",
    size: conf.size,
    smooth: true,
  };
  if (hl) stroke.tip = "square";
  tools.gesture = { id: ev.pointerId, s: p.s, stroke, pressure: !hl && ev.pointerType === "pen" };
  if (tools.gesture.pressure) stroke.points[0].p = pressureAt(ev);
  requestLive();
}
// The stroke of gesture g through the samples [page point, pointer event]: a point where the
// pointer moved far enough on the screen.
export function extendStroke(g, samples) {
  const pts = g.stroke.points,
    minGap = 0.6 / view.scale;
  for (const [p, e] of samples) {
    const last = pts[pts.length - 1];
    if (Math.hypot(p.x - last.x, p.y - last.y) >= minGap)
      pts.push(g.pressure ? { x: p.x, y: p.y, p: pressureAt(e) } : { x: p.x, y: p.y });
  }
  requestLive();
}
// The finished stroke of gesture g onto the page.
export function endStroke(g) {
  if (g.stroke.points.length < 3) g.stroke.smooth = false;
  // A pen without pressure reports 0.5 throughout: its points keep no "p".
  if (g.pressure && g.stroke.points.every((q) => q.p === 0.5)) for (const q of g.stroke.points) delete q.p;
  addElement(g.s, g.stroke);
}

import { bbox, isText, overlaps } from "../elements.js";
import { clamp } from "../helpers.js";
import { sheets, view } from "../state.js";

/* ---------- hit testing ---------- */
export function distToSegment(px, py, a, b) {
  const dx = b.x - a.x,
    dy = b.y - a.y;
  const len = dx * dx + dy * dy;
  let t = len ? ((px - a.x) * dx + (py - a.y) * dy) / len : 0;
  t = clamp(t, 0, 1);
  return Math.hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}
export function strokeTouches(e, x, y, r) {
  const pts = e.points,
    reach = r + (+e.size || 1) / 2;
  if (pts.length === 1) return Math.hypot(pts[0].x - x, pts[0].y - y) <= reach;
  for (let i = 1; i < pts.length; i++) if (distToSegment(x, y, pts[i - 1], pts[i]) <= reach) return true;
  return false;
}
export function hitTest(s, x, y, only = null) {
  const list = sheets()[s],
    tol = 6 / view.scale;
  const probe = { x0: x - tol, y0: y - tol, x1: x + tol, y1: y + tol };
  for (let i = list.length - 1; i >= 0; i--) {
    const e = list[i];
    if ((only === "text" && !isText(e)) || !overlaps(bbox(e), probe)) continue;
    if (e.shape === "image" || isText(e)) return e;
    if (Array.isArray(e.points) && strokeTouches(e, x, y, tol)) return e;
  }
  return null;
}

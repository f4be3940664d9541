import { applyChange } from "../changes.js";
import { bbox, inkRadius, overlaps } from "../elements.js";
import { round2 } from "../helpers.js";
import { settings } from "../settings.js";
import { sheets, tools } from "../state.js";
import { distToSegment, strokeTouches } from "./hit.js";

/* ---------- eraser: removes whole strokes it touches ---------- */
export function eraseAt(a, b) {
  if (settings.eraser.cut) {
    cutAt(a, b);
    return;
  }
  const r = settings.eraser.size / 2,
    s = tools.gesture.s,
    arr = sheets()[s];
  const steps = Math.max(1, Math.ceil(Math.hypot(b.x - a.x, b.y - a.y) / (r / 2)));
  const area = {
    x0: Math.min(a.x, b.x) - r,
    y0: Math.min(a.y, b.y) - r,
    x1: Math.max(a.x, b.x) + r,
    y1: Math.max(a.y, b.y) + r,
  };
  for (let i = arr.length - 1; i >= 0; i--) {
    const e = arr[i];
    if (e.shape !== "freehand" || !overlaps(bbox(e), area)) continue;
    for (let k = 0; k <= steps; k++) {
      const x = a.x + ((b.x - a.x) * k) / steps,
        y = a.y + ((b.y - a.y) * k) / steps;
      if (strokeTouches(e, x, y, r)) {
        const change = { s, i, before: e, after: null };
        applyChange(change, false);
        tools.gesture.erase.push(change);
        break;
      }
    }
  }
}

/* ---------- eraser that cuts: strokes split where it passes ---------- */
// Erases the ink within the eraser's reach along a→b: a stroke it crosses is replaced
// by the pieces that remain, none when it is covered entirely. The changes join the
// gesture's one undo step.
function cutAt(a, b) {
  const r = settings.eraser.size / 2,
    s = tools.gesture.s,
    arr = sheets()[s];
  const area = {
    x0: Math.min(a.x, b.x) - r,
    y0: Math.min(a.y, b.y) - r,
    x1: Math.max(a.x, b.x) + r,
    y1: Math.max(a.y, b.y) + r,
  };
  for (let i = arr.length - 1; i >= 0; i--) {
    const e = arr[i];
    if (e.shape !== "freehand" || !overlaps(bbox(e), area)) continue;
    const pieces = cutStroke(e, a, b, r);
    if (!pieces) continue;
    const changes = [{ s, i, before: e, after: pieces[0] || null }];
    for (let k = 1; k < pieces.length; k++) changes.push({ s, i: i + k, before: null, after: pieces[k] });
    for (const c of changes) {
      applyChange(c, false);
      tools.gesture.erase.push(c);
    }
  }
}
// The pieces of stroke e whose ink lies outside the eraser (radius r) moved along a→b,
// or null when it is untouched. Segments the eraser crosses get points a third of its
// reach apart first, so that a long straight segment is cut where it is crossed, not
// only at its ends.
function cutStroke(e, a, b, r) {
  const size = +e.size || 1,
    step = Math.max(0.5, (r + size / 2) / 3);
  const gone = (q) => distToSegment(q.x, q.y, a, b) <= r + inkRadius(size, q);
  const src = e.points,
    pts = [src[0]];
  for (let i = 1; i < src.length; i++) {
    const q0 = src[i - 1],
      q1 = src[i],
      len = Math.hypot(q1.x - q0.x, q1.y - q0.y);
    const n = Math.ceil(len / step),
      extra = [];
    for (let k = 1; k < n; k++) {
      const t = k / n,
        q = { x: round2(q0.x + (q1.x - q0.x) * t), y: round2(q0.y + (q1.y - q0.y) * t) };
      if (typeof q0.p === "number" || typeof q1.p === "number") {
        const p0 = typeof q0.p === "number" ? q0.p : 0.5,
          p1 = typeof q1.p === "number" ? q1.p : 0.5;
        q.p = round2(p0 + (p1 - p0) * t);
      }
      extra.push(q);
    }
    if (extra.some(gone)) pts.push(...extra);
    pts.push(q1);
  }
  if (!pts.some(gone)) return null;
  const pieces = [];
  let run = [];
  for (const q of pts.concat([null])) {
    if (q && !gone(q)) {
      run.push(q);
      continue;
    }
    // A single point left over would show as a dot: it goes with the erased part.
    if (run.length >= 2) pieces.push({ ...e, points: run, smooth: !!e.smooth && run.length >= 3 });
    run = [];
  }
  return pieces;
}

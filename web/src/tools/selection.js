import { commit } from "../changes.js";
import { $ } from "../dom.js";
import { boxOf, images, isText } from "../elements.js";
import { round2 } from "../helpers.js";
import { requestLive } from "../render/live.js";
import { imageOf } from "../render/tiles.js";
import { selection, sheets, tools } from "../state.js";
import { scaledRich } from "../richtext.js";
import { textElement } from "../textbox.js";
import { buildEditModes } from "./toolbar.js";

/* ---------- selection ---------- */
export function clearSelection() {
  if (!selection.size) return;
  selection.clear();
  $("deleteSel").hidden = true;
  buildEditModes();
  requestLive();
}
export function select(list, s, add = false) {
  if (!add || s !== tools.selSheet) selection.clear();
  tools.selSheet = s;
  for (const e of list) selection.add(e);
  $("deleteSel").hidden = !selection.size;
  buildEditModes();
  requestLive();
}
export function selectionBox() {
  return boxOf(selection);
}
export const resizable = () => selection.size > 0;
export function deleteSelection() {
  if (!selection.size) return;
  const arr = sheets()[tools.selSheet],
    changes = [];
  // Descending indices, so each removal leaves the next index valid.
  const idx = [...selection]
    .map((e) => arr.indexOf(e))
    .filter((i) => i >= 0)
    .sort((a, b) => b - a);
  for (const i of idx) changes.push({ s: tools.selSheet, i, before: arr[i], after: null });
  clearSelection();
  commit(changes);
}
export function moved(e, dx, dy) {
  return { ...e, points: e.points.map((p) => ({ ...p, x: round2(p.x + dx), y: round2(p.y + dy) })) };
}

// An element scaled by k about (ox, oy): ink keeps its look with a scaled width,
// a text box gets a scaled font and is measured again; other keys stay.
export function scaled(e, ox, oy, k) {
  const points = e.points.map((q) => ({
    ...q,
    x: round2(ox + (q.x - ox) * k),
    y: round2(oy + (q.y - oy) * k),
  }));
  if (isText(e))
    return {
      ...e,
      ...textElement(
        String(e.text),
        points[0].x,
        points[0].y,
        round2((+e.fontSize || 33) * k),
        e.color || "#1a1a2e",
        scaledRich(e, k),
      ),
    };
  const out = { ...e, points };
  if (e.shape === "image") images.set(out, imageOf(e));
  else out.size = round2(Math.max(0.5, (+e.size || 1) * k));
  return out;
}
export const recolourable = (e) => e.shape !== "image";
export function recolourSelection(color) {
  const arr = sheets()[tools.selSheet],
    changes = [],
    next = [];
  for (const e of arr.filter((x) => selection.has(x))) {
    const after = recolourable(e) && e.color !== color ? { ...e, color } : e;
    if (after !== e) changes.push({ s: tools.selSheet, i: arr.indexOf(e), before: e, after });
    next.push(after);
  }
  commit(changes);
  select(next, tools.selSheet);
}

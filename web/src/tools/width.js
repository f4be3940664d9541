import { el } from "../dom.js";
import { bbox, gridOf, isText } from "../elements.js";
import { SHEET_W, TEXT_PAD } from "../geometry.js";
import { clamp, round2 } from "../helpers.js";
import { parasOf } from "../richtext.js";
import { selection, tools, view } from "../state.js";
import { positionEditor, textElement } from "../textbox.js";

/* =====================================================================
   A text box's width handle, on its right edge: dragged, it sets the
   width the box's text wraps at ("wrapW"), or a table's column widths
   in proportion. Shown on the one text box selected (the Select tool)
   and on the editor while it is open.
   ===================================================================== */
const MIN_CHARS = 4; // the narrowest text: about this many characters of the box's font
const HANDLE_W = 8, // screen pixels
  HANDLE_H = 28;

// The text box whose handle shows: the one text box selected, else null.
export function widthTarget() {
  if (selection.size !== 1) return null;
  const [e] = selection;
  return isText(e) && Array.isArray(e.points) && e.points.length ? e : null;
}
// Where the handle of box b stands (page units).
const handleOf = (b) => {
  const h = Math.min(HANDLE_H / view.scale, (b.y1 - b.y0) / 2);
  return { x: b.x1, y0: (b.y0 + b.y1) / 2 - h / 2, y1: (b.y0 + b.y1) / 2 + h / 2 };
};
// Whether page point p is on the handle of text box e.
export function onWidthHandle(e, p) {
  const h = handleOf(bbox(e)),
    reach = 8 / view.scale;
  return Math.abs(p.x - h.x) <= reach && p.y >= h.y0 - reach / 2 && p.y <= h.y1 + reach / 2;
}
export function drawWidthHandle(ctx, b) {
  const h = handleOf(b),
    w = HANDLE_W / view.scale;
  ctx.fillStyle = "#ffffff";
  ctx.strokeStyle = "#6a4cd6";
  ctx.lineWidth = 1.5 / view.scale;
  ctx.fillRect(h.x - w / 2, h.y0, w, h.y1 - h.y0);
  ctx.strokeRect(h.x - w / 2, h.y0, w, h.y1 - h.y0);
}

const sum = (list) => list.reduce((a, b) => a + b, 0);
// The narrowest and widest box e may be made, its padding in.
function widthRange(e) {
  const size = +e.fontSize || 33,
    g = gridOf(e),
    chars = MIN_CHARS * size * 0.6 + 2 * TEXT_PAD;
  const least = g ? Math.max(chars, g.widths.length * (size + 2 * TEXT_PAD)) : chars;
  return [least, Math.max(least, SHEET_W - e.points[0].x)];
}
// The width box e takes at page point x of its right edge, within its range.
export const widthAt = (e, x) => clamp(x - e.points[0].x, ...widthRange(e));

// Text box e made w wide (page units, its padding in): its text wraps within it; a table's
// columns scale to it.
export function widened(e, w) {
  const { x, y } = e.points[0];
  const g = gridOf(e);
  if (!g) {
    const rich = { wrapW: round2(w - 2 * TEXT_PAD) };
    if (parasOf(e)) rich.paras = e.paras;
    return { ...e, ...textElement(String(e.text), x, y, +e.fontSize || 33, e.color || "#1a1a2e", rich) };
  }
  const k = w / sum(g.widths),
    out = { ...e, boxW: round2(w) };
  if (g.wrapped) {
    // The rows take the height their cells' text wraps to at the new widths.
    out.colW = e.colW.map((c) => round2(+c * k));
    delete out.boxH;
    out.boxH = Math.ceil(sum(gridOf(out).heights));
  }
  const x1 = round2(x + out.boxW),
    y1 = round2(y + (+out.boxH || bbox(e).y1 - y));
  out.points = [
    { x, y },
    { x: x1, y },
    { x: x1, y: y1 },
    { x, y: y1 },
  ];
  return out;
}

/* ---------- the handle on the open editor ---------- */
// The handle beside editor ed, in its parent; it follows the editor's size. Dragged, it sets
// the editor's wrap width; the box takes it when the editor closes, with the typing, as one
// undo step.
export function editorWidthHandle(ed) {
  const handle = el("div", { class: "width-handle", title: "Drag to set the text's width" });
  const box = ed.parentNode; // the editor's frame: its border, padding and place
  const place = () => {
    handle.style.left = box.offsetLeft + box.offsetWidth - HANDLE_W / 2 + "px";
    handle.style.top = box.offsetTop + box.offsetHeight / 2 - HANDLE_H / 2 + "px";
  };
  const resized = new ResizeObserver(place);
  resized.observe(box);
  // Focus stays in the editor; the page below starts no stroke.
  handle.addEventListener("mousedown", (ev) => ev.preventDefault());
  handle.addEventListener("pointerdown", (ev) => {
    ev.preventDefault();
    ev.stopPropagation();
    handle.setPointerCapture(ev.pointerId);
  });
  handle.addEventListener("pointermove", (ev) => {
    const editing = tools.editing;
    if (!handle.hasPointerCapture(ev.pointerId) || !editing || editing.ed !== ed) return;
    const left = box.getBoundingClientRect().left,
      w = (ev.clientX - left) / view.scale;
    const [least, most] = widthRange({ fontSize: editing.fontSize, points: [{ x: editing.x }] });
    editing.wrapW = Math.round(clamp(w, least, most) - 2 * TEXT_PAD);
    editing.grows = false;
    positionEditor();
  });
  handle.addEventListener("pointerup", (ev) => handle.releasePointerCapture(ev.pointerId));
  handle.addEventListener("lostpointercapture", place);
  requestAnimationFrame(place);
  return handle;
}

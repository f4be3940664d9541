import { markDirty } from "./autosave.js";
import { $ } from "./dom.js";
import { bbox } from "./elements.js";
import { SHEET_H, SHEET_W } from "./geometry.js";
import { layout } from "./layout.js";
import { idOf, post } from "./render/painters.js";
import { invalidate, recent, tileKeys, tiles } from "./render/tiles.js";
import { sheetHeight, sheets, view } from "./state.js";
import { commitEditor } from "./textbox.js";
import { clearSelection } from "./tools/selection.js";

/* =====================================================================
   Changes and undo. A change replaces, inserts or removes one element:
   { s, i, before, after }; an action is a list of changes.
   ===================================================================== */
export function applyChange(c, back) {
  const arr = sheets()[c.s];
  const from = back ? c.after : c.before,
    to = back ? c.before : c.after;
  if (from && to) arr[c.i] = to;
  else if (to) arr.splice(c.i, 0, to);
  else arr.splice(c.i, 1);
  post({ type: "change", s: c.s, i: c.i, from: from ? idOf(from) : 0, to, toId: to ? idOf(to) : 0 });
  // The page's own edits since the version it last read or saved, to replay them on
  // a version saved meanwhile by another window.
  view.cur.edits.push({
    s: c.s,
    i: c.i,
    before: from ? JSON.stringify(from) : null,
    after: to ? JSON.stringify(to) : null,
  });
  if (from) {
    recent.delete(from);
    invalidate(c.s, bbox(from));
  }
  if (to) {
    const keys = new Set(tileKeys(c.s, bbox(to)).filter((k) => tiles.has(k)));
    invalidate(c.s, bbox(to));
    if (keys.size) recent.set(to, { s: c.s, keys });
  }
}
export function commit(changes, alreadyApplied = false) {
  if (!changes.length) return;
  if (!alreadyApplied) for (const c of changes) applyChange(c, false);
  view.cur.undo.push(changes);
  if (view.cur.undo.length > 300) view.cur.undo.shift();
  view.cur.redo = [];
  afterChange(changes);
}
export function afterChange(changes) {
  for (const c of changes) if (c.after) growFor(c.s, bbox(c.after).y1);
  updateUndoButtons();
  markDirty();
}
export function undo() {
  if (!view.cur || !view.cur.undo.length) return;
  commitEditor();
  clearSelection();
  const changes = view.cur.undo.pop();
  for (let i = changes.length - 1; i >= 0; i--) applyChange(changes[i], true);
  view.cur.redo.push(changes);
  updateUndoButtons();
  markDirty();
}
export function redo() {
  if (!view.cur || !view.cur.redo.length) return;
  commitEditor();
  clearSelection();
  const changes = view.cur.redo.pop();
  for (const c of changes) applyChange(c, false);
  view.cur.undo.push(changes);
  afterChange(changes);
}
export function updateUndoButtons() {
  $("undoBtn").disabled = !view.cur || !view.cur.undo.length || view.cur.readOnly;
  $("redoBtn").disabled = !view.cur || !view.cur.redo.length || view.cur.readOnly;
}
export function addElement(s, e) {
  commit([{ s, i: sheets()[s].length, before: null, after: e }]);
}

// The page grows as the user writes near its bottom edge.
function growFor(s, bottom) {
  if (bottom < sheetHeight(s) - 500) return;
  const extra = Math.ceil(bottom + 1400 - SHEET_H),
    old = sheetHeight(s);
  const list = Array.isArray(view.cur.doc.pageExtra) ? view.cur.doc.pageExtra : [];
  while (list.length < sheets().length) list.push(0);
  list[s] = extra;
  view.cur.doc.pageExtra = list;
  layout();
  post({ type: "heights", heights: sheets().map((_, i) => sheetHeight(i)) });
  invalidate(s, { x0: 0, y0: old - 1, x1: SHEET_W, y1: sheetHeight(s) }); // only tiles across the old edge change
}

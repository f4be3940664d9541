import { addElement, commit } from "./changes.js";
import { el } from "./dom.js";
import { bbox, gridOf } from "./elements.js";
import { FONT, LINE, PAD, TEXT_PAD } from "./geometry.js";
import { round2 } from "./helpers.js";
import { setHidden } from "./render/painters.js";
import { invalidate } from "./render/tiles.js";
import { toPage } from "./layout.js";
import { settings } from "./settings.js";
import { sheets, tools, view } from "./state.js";
import { select } from "./tools/selection.js";
import { setTool } from "./tools/toolbar.js";
import { measureCtx, sizer, viewport } from "./viewport.js";
import { pastedParas, pastedTable, textParas } from "./editor/paste.js";
import { markParas, paraNode, readParas } from "./editor/richdom.js";
import { editorKey, insertParas, typedShortcut } from "./editor/richkeys.js";
import {
  formatBarOn,
  hideFormatBar,
  positionFormatBar,
  refreshFormatBar,
  showFormatBar,
} from "./editor/formatbar.js";
import { parasText } from "./richtext.js";
import {
  deleteColumn,
  deleteRow,
  insertColumn,
  insertRow,
  newTable,
  tableKeys,
  tableModel,
  tableText,
  withColumnWidth,
} from "./editor/cells.js";
import { closeEditMenu, editMenuNode, menuPoint, openEditMenu, richItems } from "./editor/editmenu.js";

/* =====================================================================
   The table editor: a table box ("cells", "cellParas", "colW", "shade")
   edited as an HTML table over the page, each cell a rich editable area
   holding the text editor's paragraphs (editor/richdom.js) and taking its
   formatting keys, at the box's place and zoom. Leaving it writes the box
   once (one undo step).
   ===================================================================== */
const NEW_COL_W = 7; // a new table's column width, in font sizes

// Opens the editor on table box `existing` of sheet s, or on a new table of model `m` at (x, y);
// the caret goes into cell `at` ([row, column]).
export function openTable(s, existing, { x, y, fontSize, color, model: m = null, at = [0, 0] }) {
  const g = existing && gridOf(existing);
  const model = m || tableModel(existing, g ? g.widths : []);
  const ed = el("div", { id: "textEditor", class: "table-editor", role: "group", "aria-label": "Table" });
  tools.editing = {
    table: true,
    s,
    el: existing,
    ed,
    x: existing ? existing.points[0].x : round2(x),
    y: existing ? existing.points[0].y : round2(Math.max(0, y)),
    fontSize: existing ? +existing.fontSize || 33 : fontSize,
    color: existing ? existing.color || "#1a1a2e" : color,
    model,
    start: existing ? JSON.stringify(tableKeys(model)) : "",
    // An imported table may stand taller than its rows need: it keeps that height while
    // its rows stay as they are.
    keepH: g ? { rows: model.cells.length, h: g.boxH } : null,
    deleted: false,
  };
  if (existing) {
    setHidden(existing, true);
    invalidate(s, bbox(existing));
  }
  ed.addEventListener("keydown", (e) => tableKey(ed, e));
  ed.addEventListener("input", (e) => {
    const td = cellOf(e.target);
    if (!td) return;
    if (e.inputType === "insertText") typedShortcut(td);
    markParas(td);
  });
  // The format bar works on the cell with the focus.
  ed.addEventListener("focusin", (e) => {
    const td = cellOf(e.target);
    if (td) formatBarOn(td);
  });
  ed.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    openMenu(ed, menuPoint(e), e.target.closest && e.target.closest("td"));
  });
  ed.addEventListener("paste", pasteInCell);
  // A press in a cell places its caret (a double one selects a word): not the page's tools.
  for (const type of ["pointerdown", "dblclick"]) ed.addEventListener(type, (e) => e.stopPropagation());
  ed.addEventListener("focusout", () => setTimeout(() => leaveIfAway(ed), 0));
  sizer.append(ed);
  showFormatBar(ed, { host: ed });
  fill(ed, model, at);
  positionTable();
}
// A paste into a cell brings what a paste into a text box brings (editor/paste.js); a pasted
// table its cells' texts.
function pasteInCell(e) {
  e.preventDefault();
  e.stopPropagation();
  const d = e.clipboardData,
    td = cellOf(e.target),
    table = pastedTable(d.getData("text/html"));
  if (!td) return;
  insertParas(td, table ? textParas(tableText(table.cells)) : pastedParas(d));
  markParas(td);
}
const editingHere = (ed) => tools.editing && tools.editing.ed === ed;
// Leaves the table once the focus is neither in it nor in its menu.
function leaveIfAway(ed) {
  const a = document.activeElement,
    menu = editMenuNode();
  if (editingHere(ed) && !ed.contains(a) && !(menu && menu.contains(a))) commitTable();
}

// The table's cells as the editor holds them; cell (r, j) of it.
const rowsOf = (ed) => [...ed.querySelector("table").rows];
const cellAt = (ed, r, j) => rowsOf(ed)[r].cells[j];
function posOf(td) {
  return [td.parentNode.rowIndex, td.cellIndex];
}
// Builds the grid of model m and puts the caret at the end of cell `at`.
function fill(ed, m, [r, j]) {
  const keep = keptHeight(m);
  const table = el(
    "table",
    {
      style:
        `width: calc(var(--s) * ${m.colW.reduce((a, b) => a + b, 0)}px)` +
        (keep ? `; height: calc(var(--s) * ${keep}px)` : ""),
    },
    el(
      "colgroup",
      {},
      m.colW.map((w) => el("col", { style: `width: calc(var(--s) * ${w}px)` })),
    ),
    el(
      "tbody",
      {},
      m.cells.map((row, i) =>
        el(
          "tr",
          {},
          row.map((t, k) =>
            el(
              "td",
              {
                contenteditable: "true",
                spellcheck: "true",
                "aria-label": `Row ${i + 1}, column ${k + 1}`,
                style: m.shade[i][k] ? `background: ${m.shade[i][k]}` : null,
              },
              ((m.paras && m.paras[i][k]) || textParas(t)).map(paraNode),
            ),
          ),
        ),
      ),
    ),
  );
  ed.replaceChildren(table, ...m.colW.map((_, j) => columnHandle(ed, j)));
  tools.editing.model = m;
  for (const td of table.querySelectorAll("td")) markParas(td);
  placeHandles(ed);
  focusCell(cellAt(ed, Math.min(r, m.cells.length - 1), Math.min(j, m.colW.length - 1)), false);
}
const keptHeight = (m) => {
  const k = tools.editing.keepH;
  return k && k.rows === m.cells.length ? k.h : 0;
};
// Focuses a cell, its text selected (as Tab does) or the caret at the end of its last
// paragraph.
function focusCell(td, select) {
  td.focus({ preventScroll: true });
  const range = document.createRange(),
    first = td.firstChild,
    last = td.lastChild;
  if (!last) range.selectNodeContents(td);
  else if (select) {
    range.setStart(first, 0);
    range.setEnd(last, last.childNodes.length);
  } else {
    range.selectNodeContents(last);
    if (last.lastChild && last.lastChild.nodeName === "BR") range.setEndBefore(last.lastChild);
    range.collapse(false);
  }
  getSelection().removeAllRanges();
  getSelection().addRange(range);
}
// A cell's paragraphs (the spaces an edit leaves unbreakable read as spaces).
const cellParas = (td) =>
  readParas(td).map((p) => ({ ...p, runs: p.runs.map((r) => ({ ...r, t: r.t.replace(/\u00a0/g, " ") })) }));
// The model of what the editor holds: its cells' paragraphs and texts in the current model's
// columns.
function readModel(ed) {
  const m = tools.editing.model;
  const paras = rowsOf(ed).map((tr) => [...tr.cells].map(cellParas));
  return { ...m, paras, cells: paras.map((r) => r.map(parasText)) };
}

// Changes the table's rows or columns around the focused cell (actions named as in TABLE_ITEMS).
function change(ed, name, td) {
  const [r, j] = posOf(td);
  const m = readModel(ed);
  const next = {
    rowAbove: () => [insertRow(m, r), [r, j]],
    rowBelow: () => [insertRow(m, r + 1), [r + 1, j]],
    colLeft: () => [insertColumn(m, j), [r, j]],
    colRight: () => [insertColumn(m, j + 1), [r, j + 1]],
    deleteRow: () => [deleteRow(m, r), [r, j]],
    deleteCol: () => [deleteColumn(m, j), [r, j]],
    deleteTable: () => [null],
  }[name]();
  if (!next[0]) {
    tools.editing.deleted = true;
    commitTable();
    viewport.focus({ preventScroll: true });
    return;
  }
  fill(ed, next[0], next[1]);
}
const TABLE_ITEMS = [
  ["rowAbove", "Insert row above"],
  ["rowBelow", "Insert row below", "Ctrl+Enter"],
  ["colLeft", "Insert column left"],
  ["colRight", "Insert column right"],
  ["deleteRow", "Delete row"],
  ["deleteCol", "Delete column"],
  ["deleteTable", "Delete table"],
];

function tableKey(ed, e) {
  e.stopPropagation();
  const td = e.target.closest && e.target.closest("td");
  if (!td || !editingHere(ed)) return;
  const mod = e.ctrlKey || e.metaKey;
  if (e.key === "Escape") {
    e.preventDefault();
    commitTable();
    viewport.focus({ preventScroll: true });
  } else if (e.key === "Tab" && !mod && !e.altKey) {
    e.preventDefault();
    tabFrom(ed, td, e.shiftKey);
  } else if (e.key === "Enter" && mod && !e.shiftKey && !e.altKey) {
    e.preventDefault();
    change(ed, "rowBelow", td);
  } else if (menuPoint(e)) {
    e.preventDefault();
    openMenu(ed, menuPoint(e));
  } else if (e.key !== "Tab" && editorKey(td, e)) {
    e.preventDefault();
    markParas(td);
    refreshFormatBar();
  }
}
// Tab: the next cell (a new row after the last); Shift+Tab: the one before.
function tabFrom(ed, td, back) {
  const cells = rowsOf(ed).flatMap((tr) => [...tr.cells]);
  const i = cells.indexOf(td) + (back ? -1 : 1);
  if (i < 0) return;
  if (i < cells.length) return focusCell(cells[i], true);
  const [r] = posOf(td);
  change(ed, "rowBelow", td);
  focusCell(cellAt(ed, r + 1, 0), false);
}
// The table's menu for cell `pressed` (by default the caret's).
function openMenu(ed, at, pressed = null) {
  const sel = getSelection();
  let range = sel.rangeCount ? sel.getRangeAt(0) : null;
  const td = pressed || (range && ed.contains(range.startContainer) && cellOf(range.startContainer));
  if (!td) return;
  if (!range || !td.contains(range.startContainer)) {
    focusCell(td, false);
    range = sel.getRangeAt(0);
  }
  const items = [
    ...richItems(td),
    { sep: true },
    ...TABLE_ITEMS.map(([name, label, key]) => ({
      label,
      key,
      danger: name === "deleteTable",
      action: () => change(ed, name, td),
    })),
  ];
  openEditMenu(items, at, { host: td, range, leave: () => leaveIfAway(ed) });
}
const cellOf = (n) => (n.nodeType === 1 ? n : n.parentNode).closest("td");

export function positionTable() {
  const { ed, s, x, y, fontSize, color } = tools.editing;
  ed.style.left = view.originX + x * view.scale - 1 + "px";
  ed.style.top = PAD + (view.sheetTops[s] + y) * view.scale - 1 + "px";
  ed.style.font = `${fontSize * view.scale}px/${LINE} ${FONT}`;
  ed.style.setProperty("--s", String(view.scale));
  ed.style.setProperty("--pad", TEXT_PAD * view.scale + "px");
  ed.style.color = color;
  placeHandles(ed);
  positionFormatBar();
}

/* ---------- column widths dragged ---------- */
const HANDLE_W = 8; // screen pixels of a column border that take a drag
// The handle on the right border of column j: dragged, it sets that column's width (the
// table's width follows), one undo step with the rest of the table's edit.
function columnHandle(ed, j) {
  const h = el("div", { class: "col-handle", role: "separator", "aria-orientation": "vertical" });
  h.setAttribute("aria-label", `Column ${j + 1} width`);
  h.addEventListener("mousedown", (e) => e.preventDefault()); // the cell keeps the focus
  h.addEventListener("pointerdown", (e) => {
    e.preventDefault();
    e.stopPropagation();
    const m = readModel(ed),
      x0 = e.clientX,
      w0 = m.colW[j],
      least = 2 * TEXT_PAD + (tools.editing.fontSize || 33);
    h.setPointerCapture(e.pointerId);
    const move = (ev) => {
      const next = withColumnWidth(m, j, w0 + (ev.clientX - x0) / view.scale, least);
      tools.editing.model = next;
      setWidths(ed, next.colW);
    };
    const up = () => {
      h.removeEventListener("pointermove", move);
      h.removeEventListener("pointerup", up);
      h.removeEventListener("pointercancel", up);
    };
    h.addEventListener("pointermove", move);
    h.addEventListener("pointerup", up);
    h.addEventListener("pointercancel", up);
  });
  return h;
}
// Shows the columns at widths colW without building the cells again.
function setWidths(ed, colW) {
  const table = ed.querySelector("table");
  table.style.width = `calc(var(--s) * ${colW.reduce((a, b) => a + b, 0)}px)`;
  [...table.querySelectorAll("col")].forEach((c, j) => (c.style.width = `calc(var(--s) * ${colW[j]}px)`));
  placeHandles(ed);
}
// Each handle over its column's right border, as tall as the table.
function placeHandles(ed) {
  const table = ed.querySelector("table");
  if (!table || !tools.editing || tools.editing.ed !== ed) return;
  const colW = tools.editing.model.colW;
  let x = 0;
  ed.querySelectorAll(".col-handle").forEach((h, j) => {
    x += colW[j] || 0;
    h.style.left = `calc(var(--s) * ${x}px - ${HANDLE_W / 2}px)`;
    h.style.width = HANDLE_W + "px";
  });
}

// Closes the table editor and writes what it holds (nothing for a new table left empty).
export function commitTable() {
  const { ed, s, el: old, x, y, fontSize, color, deleted, start } = tools.editing;
  const m = deleted ? null : readModel(ed),
    minH = m ? keptHeight(m) : 0;
  tools.editing = null;
  closeEditMenu(false);
  hideFormatBar();
  ed.remove();
  if (old) {
    setHidden(old, false);
    invalidate(s, bbox(old));
  }
  if (!view.cur) return;
  const empty = !m || (!old && m.cells.every((r) => r.every((t) => !t.trim())));
  const after = empty ? null : tableElement(m, x, y, fontSize, color, old, minH);
  if (after) view.caret = { s, x, y: round2(y + after.boxH + fontSize / 2) };
  if (old) {
    const i = sheets()[s].indexOf(old);
    if (i < 0 || (after && JSON.stringify(tableKeys(m)) === start)) return;
    commit([{ s, i, before: old, after }]);
  } else if (after) addElement(s, after);
}
// A table box of model m at (x, y), sized to its grid (at least minH tall); `old`: the box
// it replaces, whose other keys (its borders, links) it keeps.
export function tableElement(m, x, y, fontSize, color, old = null, minH = 0) {
  const base = old ? { ...old } : { color, fontSize, opacity: 1, size: 1, smooth: false };
  for (const k of ["paras", "wrapW", "shade", "cellParas", "boxW", "boxH"]) delete base[k];
  const e = { ...base, ...tableKeys(m) };
  const g = gridOf({ ...e, boxH: minH, points: [{ x, y }] });
  e.boxW = round2(g.boxW);
  e.boxH = round2(g.boxH);
  e.points = [
    { x, y },
    { x: round2(x + e.boxW), y },
    { x: round2(x + e.boxW), y: round2(y + e.boxH) },
    { x, y: round2(y + e.boxH) },
  ];
  return e;
}
// A new table's model: two by two, or the cells given (pasted, with their paragraphs), its
// columns as wide as their longest lines within bounds.
export function tableFor(fontSize, cells = null, shade = null, cellParas = null) {
  if (!cells) return newTable(2, 2, NEW_COL_W * fontSize);
  measureCtx.font = `${fontSize}px ${FONT}`;
  const cols = Math.max(...cells.map((r) => r.length));
  const widest = (j) =>
    Math.max(
      0,
      ...cells.flatMap((r) => String(r[j] || "").split("\n")).map((t) => measureCtx.measureText(t).width),
    );
  const colW = Array.from({ length: cols }, (_, j) =>
    Math.round(Math.min(14 * fontSize, Math.max(3 * fontSize, widest(j) + 2 * TEXT_PAD + 4))),
  );
  return tableModel({ cells, colW, shade, cellParas });
}
// Adds a table box of the given cells (a paste) at (x, y) of sheet s; the box added.
export function addTable(s, x, y, fontSize, color, { cells, shade, cellParas }) {
  const m = tableFor(fontSize, cells, shade, cellParas);
  const e = tableElement(m, round2(x), round2(y), fontSize, color);
  addElement(s, e);
  return e;
}
// A paste on the page of HTML holding a table: a table box near the top left of what is in
// view, selected; whether the HTML held one.
export function pasteTableBox(html) {
  const table = pastedTable(html);
  if (!table) return false;
  const r = viewport.getBoundingClientRect(),
    p = toPage(r.left + 60, r.top + 60);
  const e = addTable(p.s, Math.max(0, p.x), Math.max(0, p.y), settings.text.size, settings.text.color, table);
  setTool("select");
  select([e], p.s);
  return true;
}

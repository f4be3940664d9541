import { addElement, commit } from "./changes.js";
import { $, el } from "./dom.js";
import { bbox, gridOf } from "./elements.js";
import { COLUMN_X, FONT, LINE, PAD, SHEET_W, TEXT_PAD } from "./geometry.js";
import { clamp, round2 } from "./helpers.js";
import { toPage } from "./layout.js";
import { setHidden } from "./render/painters.js";
import { invalidate } from "./render/tiles.js";
import { settings } from "./settings.js";
import { sheetHeight, sheets, tools, view } from "./state.js";
import { paraNode, markParas, propsOf, readParas } from "./editor/richdom.js";
import { editorKey, insertParas, typedShortcut } from "./editor/richkeys.js";
import { pastedParas, pastedTable } from "./editor/paste.js";
import { fillEditor, followCaret, thawAll } from "./editor/window.js";
import { closeEditMenu, editMenuNode, menuPoint, openEditMenu, richItems } from "./editor/editmenu.js";
import { addTable, commitTable, openTable, positionTable, tableFor } from "./tablebox.js";
import { hideFormatBar, positionFormatBar, refreshFormatBar, showFormatBar } from "./editor/formatbar.js";
import { cleanRuns, isFormatted, isRich, parasOf, parasText, parasToDraw } from "./richtext.js";
import { layoutOf } from "./textdraw.js";
import { hitTest } from "./tools/hit.js";
import { editorWidthHandle } from "./tools/width.js";
import { measureCtx, sizer, viewport } from "./viewport.js";

/* =====================================================================
   Text boxes: an editable element over the page while typing (its
   content and keys: editor/richdom.js, editor/richkeys.js)
   ===================================================================== */
const WRAP_MAX = 1600; // page units a new box grows to before its text wraps
export function startText(p) {
  const hit = hitTest(p.s, p.x, p.y, "text");
  commitEditor();
  if (hit) openEditor(p.s, hit);
  else openEditor(p.s, null, p.x, p.y - (settings.text.size * LINE) / 2 - TEXT_PAD);
}
export function openEditor(s, existing, x, y) {
  if (existing && gridOf(existing)) return openTable(s, existing, {});
  const conf = settings.text;
  const ed = el("div", {
    id: "textEditor",
    role: "textbox",
    "aria-multiline": "true",
    "aria-label": "Text box",
    contenteditable: "true",
    spellcheck: "true",
  });
  tools.editing = {
    s,
    el: existing,
    ed,
    x: existing ? existing.points[0].x : round2(x),
    y: existing ? existing.points[0].y : round2(Math.max(0, y)),
    fontSize: existing ? +existing.fontSize || 33 : conf.size,
    color: existing ? existing.color || "#1a1a2e" : conf.color,
    wrapW: existing ? +existing.wrapW || 0 : 0,
    grows: !existing, // a new box wraps at the width it grew to
  };
  if (existing) {
    setHidden(existing, true);
    invalidate(s, bbox(existing));
  }
  el("div", { class: "textEditorBox" }, ed);
  fillEditor(ed, parasToDraw(existing || { text: "" }).map(paraNode));
  tools.editing.unfollow = followCaret(ed);
  markParas(ed);
  ed.addEventListener("input", (e) => {
    if (e.inputType === "insertText") typedShortcut(ed);
    markParas(ed);
  });
  ed.addEventListener("keydown", (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      commitEditor();
      viewport.focus();
    } else if (menuPoint(e)) {
      e.preventDefault();
      openRichMenu(ed, menuPoint(e));
    } else if (e.key === "Tab" && !e.shiftKey && !e.ctrlKey && !e.metaKey && !e.altKey && wordToTable(ed)) {
      e.preventDefault();
    } else if (editorKey(ed, e)) {
      e.preventDefault();
      markParas(ed);
      refreshFormatBar();
    }
    e.stopPropagation();
  });
  ed.addEventListener("paste", (e) => {
    e.preventDefault();
    e.stopPropagation(); // the editor's paste, not the page's (which would place it again)
    const table = pastedTable(e.clipboardData.getData("text/html"));
    if (table) return pasteTableBelow(table);
    insertParas(ed, pastedParas(e.clipboardData));
    markParas(ed);
  });
  ed.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    openRichMenu(ed, menuPoint(e));
  });
  ed.addEventListener("blur", () => setTimeout(() => leaveIfAway(ed), 0));
  // A press in the editor's frame places its caret (a double one selects a word; held, it
  // opens the menu): not the page's tools.
  for (const type of ["pointerdown", "dblclick"])
    ed.parentNode.addEventListener(type, (e) => e.stopPropagation());
  sizer.append(ed.parentNode);
  if (!(existing && Array.isArray(existing.cells)))
    sizer.append((tools.editing.handle = editorWidthHandle(ed)));
  showFormatBar(ed, { insertTable });
  positionEditor();
  ed.focus({ preventScroll: true });
  caretToEnd(ed);
  setTimeout(() => {
    if (tools.editing && tools.editing.ed === ed && document.activeElement !== ed)
      ed.focus({ preventScroll: true });
  }, 0);
}
// Closes the editor once the focus is neither in it nor in its menu.
function leaveIfAway(ed) {
  const menu = editMenuNode();
  if (
    tools.editing &&
    tools.editing.ed === ed &&
    document.activeElement !== ed &&
    !(menu && menu.contains(document.activeElement))
  )
    commitEditor();
}
// The editor's context menu, on the selection it had.
function openRichMenu(ed, at) {
  const sel = getSelection(),
    range = sel.rangeCount && ed.contains(sel.getRangeAt(0).startContainer) ? sel.getRangeAt(0) : null;
  openEditMenu(richItems(ed, insertTable), at, { host: ed, range, leave: () => leaveIfAway(ed) });
}
// Tab after a word typed in a new box's only, plain paragraph makes the box a table of two
// columns, the word in its first cell and the caret in the second; whether it did.
function wordToTable(ed) {
  const { el: old, s, x, y, fontSize, color } = tools.editing;
  const d = ed.children[0],
    sel = getSelection();
  if (old || ed.children.length !== 1 || Object.keys(propsOf(d)).length || !sel.isCollapsed) return false;
  const word = parasText(readParas(ed))
    .replace(/\u00a0/g, " ")
    .trim();
  if (!word || word.includes("\n")) return false; // a line break: more than a word
  const r = document.createRange();
  r.selectNodeContents(d);
  r.setStart(sel.getRangeAt(0).endContainer, sel.getRangeAt(0).endOffset);
  if (r.toString().trim()) return false; // the caret is not after the word
  closeEditor();
  const model = tableFor(fontSize);
  model.cells[0][0] = word;
  model.cells.pop();
  model.shade.pop();
  openTable(s, null, { x, y, fontSize, color, model, at: [0, 1] });
  return true;
}
// The format bar's Table button: a two by two table where the editor is (below its box
// when it holds text), the caret in its first cell.
function insertTable() {
  const { s, x, y, fontSize, color } = tools.editing;
  const empty = !tools.editing.el && !readParas(tools.editing.ed).some((p) => p.runs.length);
  commitEditor();
  const at = empty || !view.caret ? { s, x, y } : view.caret;
  openTable(at.s, null, { x: at.x, y: at.y, fontSize, color, model: tableFor(fontSize) });
}
// The toolbar's Table button: as the format bar's while a text box is edited, else a new
// table where the page's caret is.
$("tableBtn").addEventListener("click", () => {
  if (!view.cur || view.cur.readOnly) return;
  if (tools.editing && !tools.editing.table) return insertTable();
  commitEditor();
  const c = caretPoint(),
    size = settings.text.size;
  openTable(c.s, null, { x: c.x, y: c.y, fontSize: size, color: settings.text.color, model: tableFor(size) });
});
// A pasted table becomes a table box of its own, below the box being edited.
function pasteTableBelow(table) {
  const { fontSize, color } = tools.editing;
  commitEditor();
  const at = view.caret;
  if (at)
    view.caret = {
      ...at,
      y: round2(at.y + addTable(at.s, at.x, at.y, fontSize, color, table).boxH + fontSize / 2),
    };
}
function caretToEnd(ed) {
  const last = ed.lastChild;
  const r = document.createRange();
  r.selectNodeContents(last);
  r.collapse(false);
  if (last.lastChild && last.lastChild.nodeName === "BR") {
    r.setStartBefore(last.lastChild);
    r.collapse(true);
  }
  getSelection().removeAllRanges();
  getSelection().addRange(r);
}
// Types text at the editor's caret (a key pressed on the page that opened it).
export function typeIntoEditor(text) {
  if (tools.editing) document.execCommand("insertText", false, text);
}
export function positionEditor() {
  if (!tools.editing) return;
  if (tools.editing.table) return positionTable();
  const { ed, s, x, y, fontSize, color, wrapW, grows } = tools.editing;
  const box = ed.parentNode;
  box.style.left = view.originX + x * view.scale - 1 + "px";
  box.style.top = PAD + (view.sheetTops[s] + y) * view.scale - 1 + "px";
  box.style.font = `${fontSize * view.scale}px/${LINE} ${FONT}`;
  box.style.setProperty("--s", String(view.scale));
  box.style.padding = TEXT_PAD * view.scale + "px";
  box.style.color = color;
  box.style.minWidth = 60 * view.scale + 40 - 2 * TEXT_PAD * view.scale + "px";
  box.style.width = wrapW ? wrapW * view.scale + "px" : "max-content";
  box.style.maxWidth = grows ? wrapMax(x) * view.scale + "px" : "";
  box.style.whiteSpace = wrapW || grows ? "pre-wrap" : "pre";
  positionFormatBar();
}
const wrapMax = (x) => Math.max(300, Math.min(WRAP_MAX, SHEET_W - x - 40));
// A text box of the text, sized to it; `rich` may give its "paras" and "wrapW".
export function textElement(text, x, y, fontSize, color, rich = {}) {
  const { boxW, boxH } = boxSize({ text, fontSize, ...rich });
  return {
    boxH,
    boxW,
    color,
    fontSize,
    opacity: 1,
    points: [
      { x, y },
      { x: round2(x + boxW), y },
      { x: round2(x + boxW), y: round2(y + boxH) },
      { x, y: round2(y + boxH) },
    ],
    size: 1,
    smooth: false,
    text,
    ...rich,
  };
}
function boxSize(e) {
  if (isRich(e)) return layoutOf(e);
  measureCtx.font = `${e.fontSize}px ${FONT}`;
  const lines = e.text.split("\n");
  const w = Math.max(...lines.map((l) => measureCtx.measureText(l).width));
  return {
    boxW: Math.ceil(w) + 2 * TEXT_PAD,
    boxH: Math.ceil(lines.length * e.fontSize * LINE) + 2 * TEXT_PAD,
  };
}
// Where a text box opened from the keyboard goes: below the last text box written,
// or else near the top-left corner of what is in view.
export function caretPoint() {
  if (view.caret && view.caret.s < sheets().length) return view.caret;
  const r = viewport.getBoundingClientRect();
  const p = toPage(r.left + 40, r.top + 40);
  return {
    s: p.s,
    x: round2(clamp(Math.max(p.x, COLUMN_X + 120), 0, SHEET_W - 400)),
    y: round2(clamp(p.y, 0, sheetHeight(p.s) - 200)),
  };
}
export function commitEditor() {
  if (!tools.editing) return;
  if (tools.editing.table) return commitTable();
  const { ed, s, el: old, x, y, fontSize, color } = tools.editing;
  thawAll(ed);
  const { paras, text } = trimmed(readParas(ed));
  const rich = isFormatted(paras) ? { paras } : {};
  const wrapW = tools.editing.grows ? grownWidth(ed.parentNode) : tools.editing.wrapW;
  if (wrapW) rich.wrapW = wrapW;
  closeEditor();
  if (!view.cur) return;
  const after = text ? textElement(text, x, y, fontSize, color, rich) : null;
  if (after) view.caret = { s, x, y: round2(y + after.boxH + fontSize / 2) };
  const arr = sheets()[s];
  if (old) {
    const i = arr.indexOf(old);
    if (i < 0 || (text === old.text && sameRich(old, rich))) return;
    commit([{ s, i, before: old, after: after && { ...after, ...keepExtra(old) } }]);
  } else if (after) {
    addElement(s, after);
  }
}
// Takes the editor away, its box drawn again, without writing anything.
function closeEditor() {
  const { ed, s, el: old, handle, unfollow } = tools.editing;
  tools.editing = null;
  closeEditMenu(false);
  unfollow();
  ed.parentNode.remove();
  if (handle) handle.remove();
  hideFormatBar();
  if (old) {
    setHidden(old, false);
    invalidate(s, bbox(old));
  }
}
// The paragraphs without the empty ones and the white space at their end, and their text.
function trimmed(paras) {
  while (paras.length > 1 && !paras[paras.length - 1].runs.length) paras.pop();
  const last = paras[paras.length - 1].runs;
  while (last.length && !last[last.length - 1].t.replace(/\s+$/, "")) last.pop();
  if (last.length)
    last[last.length - 1] = { ...last[last.length - 1], t: last[last.length - 1].t.replace(/\s+$/, "") };
  return { paras, text: parasText(paras) };
}
// The width a new box's editor grew to, in page units, with room for measuring apart.
function grownWidth(box) {
  const cs = getComputedStyle(box);
  const w = box.getBoundingClientRect().width - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) - 2;
  return Math.ceil((w / view.scale) * 1.02 + 2);
}
// Whether the editor's paragraphs and wrap width are the box's own.
function sameRich(old, rich) {
  const own = parasOf(old);
  const mine = own && isFormatted(own) ? own.map((p) => ({ ...p, runs: cleanRuns(p.runs) })) : undefined;
  return JSON.stringify(mine) === JSON.stringify(rich.paras) && (+old.wrapW || 0) === (rich.wrapW || 0);
}
// Keys of an element that this app does not write itself stay with it.
function keepExtra(e) {
  const known = new Set([
    "boxH",
    "boxW",
    "color",
    "paras",
    "wrapW",
    "fontSize",
    "opacity",
    "points",
    "shape",
    "size",
    "smooth",
    "text",
  ]);
  return Object.fromEntries(Object.entries(e).filter(([k]) => !known.has(k)));
}

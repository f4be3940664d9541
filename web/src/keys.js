import { redo, undo } from "./changes.js";
import { duplicateSelection } from "./clipboard.js";
import { $ } from "./dom.js";
import { toPage } from "./layout.js";
import { finishParsing, showMode } from "./open.js";
import { applyTheme, darkTheme, saveSettings, settings } from "./settings.js";
import { renderTree, sidebar } from "./sidebar/tree.js";
import { selection, sheets, tools, view } from "./state.js";
import { caretPoint, commitEditor, openEditor, typeIntoEditor } from "./textbox.js";
import { clearSelection, deleteSelection, select } from "./tools/selection.js";
import { setTool } from "./tools/toolbar.js";
import { viewport } from "./viewport.js";
import { zoomBy, zoomFit } from "./zoom.js";

/* =====================================================================
   Buttons and keyboard
   ===================================================================== */
for (const b of document.querySelectorAll(".tool[data-tool]"))
  b.addEventListener("click", () => setTool(b.dataset.tool));
$("undoBtn").addEventListener("click", undo);
$("redoBtn").addEventListener("click", redo);
$("deleteSel").addEventListener("click", deleteSelection);
$("zoomIn").addEventListener("click", () => zoomBy(1.25));
$("zoomOut").addEventListener("click", () => zoomBy(0.8));
$("zoomLabel").addEventListener("click", zoomFit);
$("newNotebook").addEventListener("click", () => {
  sidebar.creating = { kind: "notebook" };
  renderTree();
});
$("themeBtn").addEventListener("click", () => {
  settings.theme = darkTheme() ? "light" : "dark";
  applyTheme();
  saveSettings();
});
$("paperSel").addEventListener("change", (e) => {
  settings.paper = e.target.value;
  applyTheme();
  saveSettings();
});
// On a phone, "More tools" shows the rest of the toolbar in further rows.
$("moreTools").addEventListener("click", () => {
  const open = $("toolbar").classList.toggle("more-open");
  $("moreTools").setAttribute("aria-expanded", String(open));
});
$("aboutBtn").addEventListener("click", () => $("aboutDialog").showModal());
$("aboutClose").addEventListener("click", () => $("aboutDialog").close());
export function hideSidebar() {
  $("app").classList.add("nosidebar");
  $("toolbar").hidden = false;
  $("showSidebar").hidden = false;
}
$("hideSidebar").addEventListener("click", () => {
  hideSidebar();
  $("showSidebar").focus();
});
// In a narrow window the sidebar is a drawer: closed at first, and again once a page is chosen.
export const narrowWindow = matchMedia("(max-width: 700px)");
export function fitSidebarToWindow() {
  if (narrowWindow.matches) hideSidebar();
  else {
    $("app").classList.remove("nosidebar");
    $("showSidebar").hidden = true;
    showMode(view.cur ? "page" : sidebar.pdfOpen ? "pdf" : "empty");
  }
}
narrowWindow.addEventListener("change", fitSidebarToWindow);
// A tap on the page beside the open drawer closes it.
$("main").addEventListener(
  "pointerdown",
  () => {
    if (narrowWindow.matches && !$("app").classList.contains("nosidebar")) hideSidebar();
  },
  true,
);
$("showSidebar").addEventListener("click", () => {
  $("app").classList.remove("nosidebar");
  $("showSidebar").hidden = true;
  $("hideSidebar").focus();
});

// Tab past the last control comes round to the first (focus never falls out of the app).
$("tabWrap").addEventListener("focus", () => $("skipToPage").focus());
$("skipToPage").addEventListener("click", (e) => {
  e.preventDefault();
  if (view.cur) viewport.focus({ preventScroll: true });
  else $("emptyState").querySelector("button, a") && $("emptyState").querySelector("button, a").focus();
});
const TOOL_KEYS = { v: "select", p: "pen", h: "highlighter", e: "eraser", t: "text" };
document.addEventListener("keydown", (e) => {
  finishParsing();
  const t = e.target;
  if (document.querySelector("dialog[open]") || sidebar.menuOpen) return;
  if (t && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.isContentEditable)) return;
  const mod = e.ctrlKey || e.metaKey,
    k = e.key.toLowerCase();
  if (mod && k === "z" && !e.shiftKey) {
    e.preventDefault();
    undo();
    return;
  }
  if (mod && (k === "y" || (k === "z" && e.shiftKey))) {
    e.preventDefault();
    redo();
    return;
  }
  if (mod && (k === "=" || k === "+")) {
    e.preventDefault();
    zoomBy(1.25);
    return;
  }
  if (mod && k === "-") {
    e.preventDefault();
    zoomBy(0.8);
    return;
  }
  if (mod && k === "0") {
    e.preventDefault();
    zoomFit();
    return;
  }
  // Select all: the elements of the sheet in view (not the app's own words), with the Select tool.
  if (mod && k === "a" && !e.shiftKey) {
    e.preventDefault();
    if (!view.cur) return;
    const r = viewport.getBoundingClientRect(),
      s = toPage(r.left + r.width / 2, r.top + r.height / 2).s;
    if (tools.tool !== "select") setTool("select");
    select(
      sheets()[s].filter((x) => !x.bg),
      s,
    );
    return;
  }
  if (mod && k === "d" && view.cur && selection.size) {
    e.preventDefault();
    duplicateSelection();
    return;
  }
  if (mod || e.altKey || !view.cur) return;
  if (t && t.tagName === "BUTTON" && (e.key === "Enter" || e.key === " ")) return;
  // Writing without a pointer: Enter on the page, or typing on it with the Text tool,
  // opens a text box at the page's caret (and the typed key goes into it). The keys of
  // the other tools still switch tools.
  const typing = tools.tool === "text" && e.key.length === 1 && !(TOOL_KEYS[k] && k !== "t");
  if (t === viewport && !view.cur.readOnly && (e.key === "Enter" || typing)) {
    e.preventDefault();
    const c = caretPoint();
    commitEditor();
    openEditor(c.s, null, c.x, c.y);
    if (typing) typeIntoEditor(e.key);
    return;
  }
  if (TOOL_KEYS[k]) {
    e.preventDefault();
    setTool(TOOL_KEYS[k]);
  } else if (k === "i" && !view.cur.readOnly) {
    e.preventDefault();
    $("pictureInput").click();
  } else if ((e.key === "Delete" || e.key === "Backspace") && selection.size) {
    e.preventDefault();
    deleteSelection();
  } else if (e.key === "Escape") clearSelection();
});

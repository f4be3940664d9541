import { api } from "./api.js";
import { flushSave, markDirty, setSaveState } from "./autosave.js";
import { updateUndoButtons } from "./changes.js";
import { $, el, icon, toast } from "./dom.js";
import { plainError, showError } from "./errors.js";
import { BASE_SCALE, COLUMN_X, COLUMN_Y, PAD, SHEET_H, SHEET_W, spanOf, zoomKey } from "./geometry.js";
import { baseName, clamp, isPdf } from "./helpers.js";
import { openImport } from "./import.js";
import { hideSidebar, narrowWindow } from "./keys.js";
import { LAST_PAGE_KEY } from "./lastpage.js";
import { fitMinWidth, layout } from "./layout.js";
import {
  SLICED_PARSE_BYTES,
  checkLater,
  newDoc,
  nextSlice,
  parseDoc,
  parseDocSliced,
  readPageJSON,
} from "./pagefile.js";
import { openPdf, pdfEngine } from "./pdf/engine.js";
import { fitToPdf, insertBlankAfter, notesNameOf, unitsPerPoint, widenMargin } from "./pdf/notes.js";
import { hidePdf, pageSizes, pdfMenu, pdfShown, redrawPdfSheets, showPdf } from "./pdf/sheets.js";
import { keepView, lookForKeptView } from "./render/keptview.js";
import { painterIds, painterLoad, painterShape, post } from "./render/painters.js";
import {
  clearTiles,
  hidden,
  pending,
  recent,
  render,
  requestRender,
  tiles,
  viewDrawnOr,
} from "./render/tiles.js";
import { replayEdits, takeTallerHeights } from "./replay.js";
import { saveSettings, settings } from "./settings.js";
import { createPage, finishRename } from "./sidebar/manage.js";
import { closeMenu } from "./sidebar/menus.js";
import { nameProblem } from "./sidebar/names.js";
import {
  expanded,
  findSection,
  keyOf,
  loadSubpages,
  renderTree,
  sidebar,
  subpageMaps,
} from "./sidebar/tree.js";
import { painting, sheetHeight, sheets, view } from "./state.js";
import { commitEditor } from "./textbox.js";
import { clearSelection } from "./tools/selection.js";
import { keepPage, keptFor } from "./unsaved.js";
import { live, viewCanvas, viewport } from "./viewport.js";

/* =====================================================================
   Opening pages and PDFs
   ===================================================================== */
export function showMode(mode) {
  $("emptyState").hidden = mode !== "empty";
  $("tools").hidden = mode !== "page";
  $("editTools").hidden = mode !== "page";
  $("pagehead").hidden = mode === "empty";
  $("toolbar").hidden = mode === "empty" && !$("app").classList.contains("nosidebar");
  viewport.style.visibility =
    viewCanvas.style.visibility =
    live.style.visibility =
      mode === "page" ? "visible" : "hidden";
  if (mode !== "page") setSaveState("none");
}
export function showPageHead() {
  const o = sidebar.pdfOpen || view.cur;
  if (!o) {
    document.title = "Skeinfold";
    return;
  }
  const title = baseName(o.file);
  document.title = `${title} — Skeinfold`;
  const t = $("pageTitle");
  if (document.activeElement !== t && $("titleNote").hidden) t.value = title;
  t.readOnly = !!(view.cur && view.cur.readOnly);
  $("pageWhere").textContent = `${o.nb} › ${o.sec}`;
}
export function rememberPage() {
  const o = sidebar.pdfOpen || view.cur;
  settings.lastPage = o ? { notebook: o.nb, section: o.sec, file: o.file } : null;
  saveSettings();
  try {
    localStorage.setItem(LAST_PAGE_KEY, JSON.stringify(settings.lastPage));
  } catch {
    /* storage full or off */
  }
}
export function closePage() {
  commitEditor();
  showTitleNote(null);
  view.cur = null;
  sidebar.pdfOpen = null;
  view.backdrop = null;
  clearSelection();
  tiles.clear();
  hidePdf();
  painting.seeThrough = false;
  showMode("empty");
  updateEmptyState();
  showPageHead();
  rememberPage();
  renderTree();
  requestRender();
}

function cannotOpen(problem) {
  const p = plainError(problem);
  setSaveState("failed", p.text);
  $("saveState").querySelector("span").textContent = "Can't open";
  toast(p.text, "error", p.details);
}
// The page parsed in slices takes the place of its outline, and takes edits from now on.
async function adoptParsed(cur, rest) {
  let doc = null,
    problem = null;
  try {
    doc = await rest;
  } catch (err) {
    problem = err;
  }
  if (doc || problem) adopt(cur, doc, problem);
}
// Input that would edit a page still parsed in slices: the rest is parsed at once, so that
// the input is taken rather than dropped.
export function finishParsing() {
  const cur = view.cur;
  if (!cur || !cur.parsing) return;
  let doc = null,
    problem = null;
  try {
    doc = parseDoc(new TextDecoder().decode(cur.parsing.raw));
  } catch (err) {
    problem = err;
  }
  adopt(cur, doc, problem);
}
function adopt(cur, doc, problem) {
  if (view.cur !== cur || !cur.parsing) return;
  const { firstId } = cur.parsing;
  cur.parsing = null;
  if (problem) {
    problem.damagedPage = true;
    cur.doc = newDoc();
    painterIds(painterLoad(JSON.stringify(cur.doc)));
    clearTiles();
    cannotOpen(problem);
    return;
  }
  cur.doc = doc;
  cur.readOnly = false;
  painterIds(firstId);
  updateUndoButtons();
  showPageHead();
  requestRender();
}

// `early`: the file's read, when already asked for; `parsed`: the page as the first
// painter read and parsed it at start-up (see painterEarly).
export async function openFile(nb, sec, file, { focusTitle = false, early = null, parsed = null } = {}) {
  const seq = ++view.openSeq;
  viewport.dataset.state = "loading"; // what is on screen is no longer the page asked for
  commitEditor();
  showTitleNote(null);
  flushSave();
  $("busy").hidden = false;
  // The section's subpages load while the file is read.
  const subpages = subpageMaps.has(keyOf(nb, sec)) ? null : loadSubpages(nb, sec);
  // A PDF opens as its notes (a page file beside it) drawn over its pages.
  const pdfName = isPdf(file) ? file : null,
    pageFile = pdfName ? notesNameOf(file) : file;
  if (pdfName) pdfEngine().catch(() => {}); // pdf.js starts while the file is read
  // Edits kept for the page (made while the server was away, or left by a window that
  // closed) go on the version read now.
  const kept = keptFor({ nb, sec, file: pageFile });
  const showKeptView = pdfName ? null : lookForKeptView({ nb, sec, file });
  let bytes,
    etag = parsed && parsed.tag,
    pdfShow = null;
  // Another page asked for meanwhile: this one is not shown, its PDF let go.
  const stale = () => {
    if (seq === view.openSeq) return false;
    if (pdfShow && pdfShow.pdf) pdfShow.pdf.destroy().catch(() => {});
    return true;
  };
  try {
    if (!parsed) ({ bytes, tag: etag } = (early && (await early)) || (await api.read(nb, sec, file)));
    if (pdfName) ({ bytes, etag, pdfShow } = await readPdfAndNotes(nb, sec, pageFile, bytes));
  } catch (err) {
    // Not opened: the page shown stays, with its unsaved edits; with none shown, the page
    // area says so.
    if (seq === view.openSeq) {
      $("busy").hidden = true;
      if (view.cur || sidebar.pdfOpen) requestRender();
      else closePage();
      showError(err);
    }
    return;
  }
  if (stale()) return;
  // When the painter read it: the time on its own clock, taken over to this window's.
  const markAt = (name, at) =>
    performance.mark("skeinfold-" + name, at ? { startTime: Math.max(0, at - performance.timeOrigin) } : {});
  markAt("file-read", parsed && parsed.readAt);
  if (parsed) {
    markAt("page-inflated", parsed.inflatedAt);
    markAt("page-parsed", parsed.parsedAt);
  }
  expanded.add(keyOf(nb));
  expanded.add(keyOf(nb, sec));
  closeMenu();
  clearSelection();
  let doc,
    text,
    raw,
    problem = null,
    firstId = -1,
    rest = null;
  // The checksum waits for the page to be drawn: it would take time from the painters.
  const later = (check) => viewDrawnOr(5000).then(() => requestIdleCallback(check));
  if (parsed) {
    raw = parsed.raw;
    checkLater(raw, parsed.crc, later);
  } else if (!bytes)
    raw = new TextEncoder().encode(JSON.stringify(newDoc())); // no notes yet
  else
    try {
      raw = await readPageJSON(bytes, later);
    } catch (err) {
      problem = err;
    }
  if (stale()) return;
  const record = problem ? null : await kept;
  if (stale()) return;
  const left = record && record.edits.length ? record.edits : null;
  // A big page is laid out from what the first painter tells once it has parsed it: the
  // painters draw the first view while this thread parses it in slices, the window
  // drawing its frames in between. Until then the page shows, scrolls and zooms, but
  // takes no edits.
  const big =
    !pdfName && !problem && !left && raw.length >= SLICED_PARSE_BYTES && painting.painters.length > 0;
  painting.seeThrough = !!pdfName;
  // A page the painters hold already (read at start-up) is not sent to them again.
  if (!problem && !left && !pdfName) firstId = parsed ? parsed.firstId : painterLoad(raw, big); // the painters parse while this thread does
  const shape = big ? parsed || (await painterShape()) : null;
  if (stale()) return;
  if (big && !shape) firstId = -1; // another page went to the painters meanwhile: sent again below
  if (shape) {
    doc = { pageExtra: shape.heights.map((h) => h - SHEET_H), strokesByPage: shape.heights.map(() => []) };
    // Parsed while the painters draw the first view: this thread is idle meanwhile, and
    // the page takes edits as soon as it is drawn. In slices, each in a task of its own.
    const wanted = () => seq === view.openSeq && !!view.cur && !!view.cur.parsing;
    rest = nextSlice().then(() => (wanted() ? parseDocSliced(new TextDecoder().decode(raw), wanted) : null));
  } else {
    try {
      if (!problem) doc = parseDoc((text = new TextDecoder().decode(raw)));
    } catch (err) {
      problem = err;
    }
  }
  if (problem) {
    problem.damagedPage = true;
    doc = newDoc();
    text = JSON.stringify(doc);
    firstId = -1;
  }
  if (pdfShow && !pdfShow.failed) {
    fitToPdf(doc, pdfShow.sizes.length, (p) => pdfShow.sizes[p]);
    text = JSON.stringify(doc);
  }
  let edits = [];
  if (left) {
    const before = JSON.stringify(doc);
    replayEdits(doc, left);
    takeTallerHeights(doc, record.pageExtra);
    text = JSON.stringify(doc);
    if (text !== before) edits = left;
  }
  flushSave(); // an edit made on the page shown before while this one was read
  hidePdf();
  sidebar.pdfOpen = pdfName ? { nb, sec, file } : null;
  view.cur = {
    nb,
    sec,
    file: pageFile,
    pdf: pdfName,
    doc,
    dirty: false,
    readOnly: !!problem || !!rest,
    parsing: rest && { raw, firstId },
    undo: [],
    redo: [],
    etag,
    edits,
  };
  view.caret = null;
  view.backdrop = null;
  // Tiles asked for the page shown before are not taken for this one.
  tiles.clear();
  pending.clear();
  recent.clear();
  hidden.clear();
  showMode("page");
  // The zoom the user chose for this page, or the automatic zoom.
  const chosen = settings.zoom && Number(settings.zoom[zoomKey(view.cur)]);
  view.fitWidth = !chosen;
  view.fitSpan = shape ? spanOf(shape.extent, fitMinWidth()) : pdfShow ? pdfSpan(pdfShow) : null;
  if (chosen) view.scale = clamp((chosen / 100) * BASE_SCALE, 0.06, 3);
  layout();
  performance.mark("skeinfold-page-laid-out");
  painterIds(firstId >= 0 ? firstId : painterLoad(text));
  if (pdfShow) showPdf(pdfShow);
  viewport.scrollTop = pdfShow ? 0 : COLUMN_Y * view.scale;
  viewport.scrollLeft =
    view.originX + (chosen ? (pdfShow ? 0 : COLUMN_X) : view.fitSpan[0]) * view.scale - PAD;
  viewport.dataset.state = "loading";
  if (problem) cannotOpen(problem);
  else setSaveState("saved");
  if (edits.length) markDirty();
  else if (record) keepPage(view.cur, true); // the version read has them all
  updateUndoButtons();
  painting.markAsked = true;
  render(); // the tiles asked for now, not after the tree and the frame
  if (showKeptView) showKeptView(view.cur);
  if (!problem && !pdfName) keepView(view.cur);
  if (rest) adoptParsed(view.cur, rest);
  if (pdfShow && pdfShow.rest) checkSizes(view.cur, pdfShow);
  if (subpages) {
    await subpages;
    if (seq !== view.openSeq) return;
  }
  $("busy").hidden = true;
  showPageHead();
  rememberPage();
  renderTree();
  const row = document.querySelector(".row.current");
  if (row) row.scrollIntoView({ block: "nearest" });
  if (narrowWindow.matches && !$("app").classList.contains("nosidebar")) hideSidebar();
  if (focusTitle) {
    $("pageTitle").focus();
    $("pageTitle").select();
  }
}

/* =====================================================================
   PDFs: the PDF's pages under the notes kept beside it
   ===================================================================== */
// The PDF opened by pdf.js while its notes are read: { bytes, etag } of the notes (null
// bytes: none yet) and what showPdf takes. A PDF that cannot be shown says why; its notes
// open all the same.
async function readPdfAndNotes(nb, sec, notesFile, pdfBytes) {
  const opening = openPdf(pdfBytes).then(
    async ({ lib, pdf }) => {
      // The first page's size stands for the others' until they are known (checkSizes).
      const first = await pdf.getPage(1);
      const vp = first.getViewport({ scale: 1 });
      const sizes = Array.from({ length: pdf.numPages }, () => [vp.width, vp.height]);
      return { lib, pdf, sizes, rest: pdf.numPages > 1 ? first : null };
    },
    (err) => ({ failed: pdfProblem(err) }),
  );
  let notes = null;
  try {
    notes = await api.read(nb, sec, notesFile);
  } catch (err) {
    if (err.status !== 404) {
      opening.then((o) => o.pdf && o.pdf.destroy());
      throw err;
    }
  }
  return { bytes: notes && notes.bytes, etag: notes && notes.tag, pdfShow: await opening };
}
function pdfProblem(err) {
  const name = err && err.name;
  if (name === "PasswordException") return "it is protected by a password.";
  if (name === "InvalidPDFException") return "the file is damaged or is not a PDF.";
  return (err && err.message) || "pdf.js could not read it.";
}
// What the automatic zoom fits to the window: the widest page.
function pdfSpan({ sizes, failed }) {
  if (failed || !sizes.length) return null;
  const w = Math.max(...sizes.map(([pw]) => pw * unitsPerPoint(pw)));
  return [0, Math.min(SHEET_W, w + 60)];
}
// The other pages' sizes, asked of pdf.js once the first view is drawn: a page taller than
// its sheet makes the sheet taller.
async function checkSizes(cur, show) {
  await viewDrawnOr(3000);
  let sizes;
  try {
    sizes = await pageSizes(show.pdf, show.rest);
  } catch {
    return;
  }
  if (view.cur !== cur || pdfShown() === null || pdfShown().pdf !== show.pdf) return;
  if (JSON.stringify(sizes) === JSON.stringify(show.sizes)) return;
  show.sizes.splice(0, sizes.length, ...sizes);
  const before = JSON.stringify(cur.doc.pageExtra);
  fitToPdf(cur.doc, sizes.length, (p) => sizes[p]);
  if (JSON.stringify(cur.doc.pageExtra) !== before) {
    layout();
    post({ type: "heights", heights: sheets().map((_, i) => sheetHeight(i)) });
    clearTiles();
  }
  redrawPdfSheets();
}
// The sheets of the open PDF change: the painters get the page anew, undo starts afresh.
function changeSheets(change) {
  const cur = view.cur;
  if (!cur || !cur.pdf || cur.readOnly) return;
  commitEditor();
  clearSelection();
  change(cur.doc);
  cur.undo = [];
  cur.redo = [];
  updateUndoButtons();
  painterIds(painterLoad(JSON.stringify(cur.doc)));
  clearTiles();
  layout();
  redrawPdfSheets();
  markDirty();
}
pdfMenu.items = (s) => [
  { label: "Insert blank page after", action: () => changeSheets((doc) => insertBlankAfter(doc, s)) },
  { label: "Widen margin below", action: () => changeSheets((doc) => widenMargin(doc, s)) },
];

// The title above the page renames its file.
$("pageTitle").addEventListener("keydown", (e) => {
  if (e.key === "Enter") {
    e.preventDefault();
    e.target.blur();
  }
  if (e.key === "Escape") {
    e.preventDefault();
    showPageHeadReset();
    e.target.blur();
  }
  e.stopPropagation();
});
function showPageHeadReset() {
  const o = sidebar.pdfOpen || view.cur;
  if (o) $("pageTitle").value = baseName(o.file);
  showTitleNote(null);
}
// Why the typed title was not taken, with a title that would be; null hides it.
function showTitleNote(problem) {
  const note = $("titleNote");
  note.hidden = !problem;
  $("pageTitle").toggleAttribute("aria-invalid", !!problem);
  if (!problem) {
    note.replaceChildren();
    return;
  }
  note.replaceChildren(el("span", {}, problem.message));
  if (problem.suggestion) {
    note.append(
      " ",
      el(
        "button",
        {
          type: "button",
          class: "btn small",
          onclick: () => {
            $("pageTitle").value = problem.suggestion;
            renameFromTitle();
          },
        },
        `Use “${problem.suggestion}”`,
      ),
    );
  }
}
// The typed title is kept when it cannot be used: it stays in the field with the reason.
async function renameFromTitle() {
  const o = sidebar.pdfOpen || view.cur;
  if (!o || (view.cur && view.cur.readOnly)) return;
  const name = $("pageTitle").value.trim();
  if (!name || name === baseName(o.file)) {
    showPageHeadReset();
    return;
  }
  const ext = o.file.slice(baseName(o.file).length),
    sec = findSection(o.nb, o.sec);
  const taken = new Set(sec ? sec.files.map((f) => f.name.toLowerCase()) : []);
  taken.delete(o.file.toLowerCase());
  const problem = nameProblem(name, taken, ext);
  if (problem) {
    showTitleNote(problem);
    return;
  }
  let refused = null;
  const ok = await finishRename(
    { type: "file", notebook: o.nb, section: o.sec, file: o.file },
    name + ext,
    (message) => {
      refused = message;
    },
  );
  if (ok) showTitleNote(null);
  else if (refused)
    showTitleNote({
      message: refused.replace(/^./, (c) => c.toUpperCase()),
      suggestion: (nameProblem(name, taken, ext) || {}).suggestion || "",
    });
}
$("pageTitle").addEventListener("change", renameFromTitle);

export function updateEmptyState() {
  if (view.cur || sidebar.pdfOpen) return;
  const actions = $("emptyActions");
  actions.replaceChildren();
  const hasBooks = sidebar.tree.notebooks.length > 0;
  $("emptyTitle").textContent = hasBooks ? "Pick a page" : "Welcome to Skeinfold";
  $("emptyText").textContent = hasBooks
    ? "Choose a page in the sidebar, or start a new one."
    : "Your notebooks live on this computer. Start a notebook, or bring your OneNote notebooks over.";
  const firstSection = sidebar.tree.notebooks.flatMap((n) => n.sections.map((s) => [n.name, s.name]))[0];
  if (hasBooks && firstSection) {
    actions.append(
      el(
        "button",
        { type: "button", class: "btn primary", onclick: () => createPage(...firstSection) },
        icon("plus"),
        `New page in ${firstSection[1]}`,
      ),
    );
  } else {
    actions.append(
      el(
        "button",
        { type: "button", class: "btn primary", onclick: startNewNotebook },
        icon("plus"),
        hasBooks ? "Add a section" : "Create a notebook",
      ),
    );
  }
  actions.append(
    el(
      "button",
      { type: "button", class: "btn", onclick: () => openImport() },
      icon("import"),
      "Import from OneNote",
    ),
  );
}
function startNewNotebook() {
  if (!sidebar.tree.notebooks.length || !sidebar.tree.notebooks.some((n) => n.sections.length === 0)) {
    sidebar.creating = { kind: "notebook" };
  } else {
    const n = sidebar.tree.notebooks.find((n) => n.sections.length === 0);
    expanded.add(keyOf(n.name));
    sidebar.creating = { kind: "section", nb: n.name };
  }
  $("app").classList.remove("nosidebar");
  $("showSidebar").hidden = true;
  renderTree();
}

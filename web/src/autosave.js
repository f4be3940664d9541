import { api } from "./api.js";
import { updateUndoButtons } from "./changes.js";
import { $, toast } from "./dom.js";
import { plainError } from "./errors.js";
import { zoomKey } from "./geometry.js";
import { baseName } from "./helpers.js";
import { layout } from "./layout.js";
import { parseDoc, readPageText, writePageFile, writePageFileSync } from "./pagefile.js";
import { windowId } from "./presence.js";
import { idOf, painterIds, painterLoad, post } from "./render/painters.js";
import { hidden, pending, recent, requestRender, tiles } from "./render/tiles.js";
import { replayEdits } from "./replay.js";
import { saveSettingsNow, saving } from "./settings.js";
import { fetchTree, refreshTree, sidebar } from "./sidebar/tree.js";
import { tools, view } from "./state.js";
import { commitEditor } from "./textbox.js";
import { clearSelection } from "./tools/selection.js";

/* =====================================================================
   Autosave: shortly after each change; on leaving, synchronously
   ===================================================================== */

export function setSaveState(state, detail = "") {
  const box = $("saveState");
  box.dataset.state = state;
  box.title = detail;
  box.querySelector("span").textContent = {
    saved: "Saved",
    saving: "Saving…",
    dirty: "Edited",
    failed: "Not saved",
    none: "",
  }[state];
  if (state === "failed") box.setAttribute("aria-label", "Not saved: " + detail);
  else box.removeAttribute("aria-label");
}
export function markDirty() {
  if (!view.cur || view.cur.readOnly) return;
  view.cur.dirty = true;
  setSaveState("dirty");
  clearTimeout(saving.saveTimer);
  saving.saveTimer = setTimeout(flushSave, 600);
}
export function flushSave() {
  clearTimeout(saving.saveTimer);
  const page = view.cur;
  if (page && page.dirty) saving.saveChain = saving.saveChain.then(() => savePage(page));
  return saving.saveChain;
}
async function savePage(page) {
  if (!page.dirty || page.readOnly) return;
  page.dirty = false;
  page.saving = true;
  if (page === view.cur) setSaveState("saving");
  try {
    // Saved only over the version this window has; when another window saved in
    // between, its version is read, this window's edits are replayed on it, and the
    // result is saved again.
    for (let attempt = 1; ; attempt++) {
      const sent = page.edits.length;
      const bytes = await writePageFile(page.doc);
      try {
        page.etag = await api.save(page.nb, page.sec, page.file, bytes, false, page.etag);
        page.edits.splice(0, sent);
        break;
      } catch (err) {
        if (err.status !== 412 || attempt === 3) throw err;
        const fresh = await api.read(page.nb, page.sec, page.file);
        await adoptVersion(page, fresh.bytes, fresh.tag);
      }
    }
    page.saving = false;
    saving.retryDelay = 2000;
    if (page === view.cur) setSaveState(page.dirty ? "dirty" : "saved");
  } catch (err) {
    page.dirty = true;
    page.saving = false;
    if (page === view.cur) {
      const p = plainError(err, { saving: true });
      if (saving.retryDelay === 2000)
        toast(`“${baseName(page.file)}” is not saved yet. ${p.text}`, "error", p.details);
      setSaveState("failed", p.text);
      clearTimeout(saving.saveTimer);
      saving.saveTimer = setTimeout(flushSave, saving.retryDelay);
      saving.retryDelay = Math.min(saving.retryDelay * 2, 30000);
    }
  }
}
// The window is going away: no time for CompressionStream, so write stored
// DEFLATE blocks and hand the request to the browser with keepalive.
function saveNow() {
  commitEditor();
  // A save still on its way may be cut off by the page going away: send it again.
  const page = view.cur;
  if (!page || !(page.dirty || page.saving) || page.readOnly) return true;
  const bytes = writePageFileSync(page.doc);
  page.dirty = false;
  page.saving = false;
  // Sent over the version this window has, as every save. The window may be gone before
  // a refusal could be replayed, so the edits also wait in local storage: the next
  // opening of the page replays them (replaying edits a version has already is harmless).
  keepEdits(page);
  const small = bytes.length < 63 * 1024,
    sent = page.edits.length;
  api.save(page.nb, page.sec, page.file, bytes, small, page.etag).then(
    (tag) => {
      page.etag = tag;
      page.edits.splice(0, sent);
      if (!page.edits.length) takeKeptEdits(page);
    },
    (err) => {
      // The window stayed after all: a refusal is replayed as any save's.
      if (err.status === 412 && page === view.cur) {
        page.dirty = true;
        flushSave();
      }
    },
  );
  return small;
}
const keptEditsKey = (o) => "skeinfold.unsaved." + zoomKey(o);
function keepEdits(page) {
  try {
    if (page.edits.length) localStorage.setItem(keptEditsKey(page), JSON.stringify(page.edits));
  } catch {
    /* storage full or off */
  }
}
// The edits a closing window left for the page, once; null when there are none.
export function takeKeptEdits(o) {
  try {
    const text = localStorage.getItem(keptEditsKey(o));
    if (text === null) return null;
    localStorage.removeItem(keptEditsKey(o));
    const edits = JSON.parse(text);
    return Array.isArray(edits) && edits.length ? edits : null;
  } catch {
    return null;
  }
}
window.addEventListener("beforeunload", (e) => {
  if (!saveNow()) e.preventDefault();
});

// Takes another version of the page's file (saved by another window) with this
// window's unsaved edits replayed on it, and shows it in place.
async function adoptVersion(page, bytes, tag) {
  const doc = parseDoc(await readPageText(bytes));
  const kept = replayEdits(doc, page.edits);
  // The taller of the two heights of each sheet.
  const mine = Array.isArray(page.doc.pageExtra) ? page.doc.pageExtra : [],
    theirs = Array.isArray(doc.pageExtra) ? doc.pageExtra : [];
  if (mine.length || theirs.length)
    doc.pageExtra = doc.strokesByPage.map((_, i) => Math.max(Number(mine[i]) || 0, Number(theirs[i]) || 0));
  page.etag = tag;
  page.undo = [];
  page.redo = []; // their positions refer to the replaced version
  if (page !== view.cur) {
    page.doc = doc;
    return kept;
  }
  clearSelection();
  // An open text box keeps editing the same text box in the new version.
  const editing = tools.editing;
  if (editing && editing.el) {
    const wanted = JSON.stringify(editing.el),
      list = doc.strokesByPage[editing.s] || [];
    editing.el = list.find((e) => JSON.stringify(e) === wanted) || null;
  }
  page.doc = doc;
  tiles.clear();
  pending.clear();
  recent.clear();
  hidden.clear();
  if (editing && editing.el) hidden.add(editing.el);
  layout();
  painterIds(painterLoad(JSON.stringify(doc)));
  if (editing && editing.el) post({ type: "hide", id: idOf(editing.el), on: true });
  updateUndoButtons();
  requestRender();
  if (kept)
    toast(
      `“${baseName(page.file)}” was changed in another window while you edited it here. ${kept === 1 ? "An element you changed was" : kept + " elements you changed were"} removed there; your version is kept beside the other.`,
      "error",
    );
  return kept;
}
// A window that comes back to the front shows the page as another window saved it.
function checkForChanges() {
  const page = view.cur;
  if (!page || page.readOnly || !page.etag) return;
  saving.saveChain = saving.saveChain.then(async () => {
    if (page !== view.cur || !page.etag) return;
    let fresh;
    try {
      fresh = await api.readIfChanged(page.nb, page.sec, page.file, page.etag);
    } catch {
      return;
    }
    if (!fresh || page !== view.cur) return;
    await adoptVersion(page, fresh.bytes, fresh.tag);
    if (page.edits.length) markDirty();
  });
}
// It also shows the notebooks, sections and pages another window added, moved or removed
// meanwhile. The sidebar is drawn again only when they changed, and not while a name is
// typed, a row dragged or a menu open there: a click on a row must find the row it began on.
async function checkTreeChanges() {
  const quiet = () =>
    !sidebar.held && !sidebar.creating && !sidebar.renaming && !sidebar.dragItem && !sidebar.menuOpen;
  if (!quiet()) return;
  let answers;
  try {
    answers = await fetchTree();
  } catch {
    return;
  }
  if (
    JSON.stringify(answers) === JSON.stringify([sidebar.tree, sidebar.archived, sidebar.deleted]) ||
    !quiet()
  )
    return;
  try {
    await refreshTree(Promise.resolve(answers));
  } catch {
    /* the next return tries again */
  }
}
function backToTheFront() {
  checkForChanges();
  checkTreeChanges();
}
window.addEventListener("focus", backToTheFront);
document.addEventListener("visibilitychange", () => {
  if (!document.hidden) backToTheFront();
});
window.addEventListener("pagehide", () => {
  saveNow();
  saveSettingsNow();
  navigator.sendBeacon("/api/closed?id=" + windowId);
});

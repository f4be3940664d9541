import { api } from "./api.js";
import { updateUndoButtons } from "./changes.js";
import { $, toast } from "./dom.js";
import { plainError } from "./errors.js";
import { baseName } from "./helpers.js";
import { layout } from "./layout.js";
import { fromElsewhere } from "./password.js";
import { writeOpenPage } from "./packer.js";
import { parseDoc, readPageText, writePageFileSync } from "./pagefile.js";
import { windowId } from "./presence.js";
import { keepView } from "./render/keptview.js";
import { idOf, painterIds, painterLoad, post } from "./render/painters.js";
import { hidden, pending, recent, requestRender, tiles } from "./render/tiles.js";
import { replayEdits, takeTallerHeights } from "./replay.js";
import { saveSettingsNow, saving } from "./settings.js";
import { fetchTree, refreshTree, sidebar } from "./sidebar/tree.js";
import { tools, view } from "./state.js";
import { commitEditor } from "./textbox.js";
import { clearSelection } from "./tools/selection.js";
import { keepPage, offerNewPage, replaySoon, savedText, serverAnswered } from "./unsaved.js";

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
  keepPage(view.cur);
  if (view.cur.gone) return; // its edits wait for the user's choice (offerNewPage)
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
  if (!page.dirty || page.readOnly || page.gone) return;
  page.dirty = false;
  page.saving = true;
  if (page === view.cur) setSaveState("saving");
  try {
    // Saved only over the version this window has; when another window saved in
    // between, its version is read, this window's edits are replayed on it, and the
    // result is saved again.
    for (let attempt = 1; ; attempt++) {
      const sent = page.edits.length;
      const bytes = await writeOpenPage(page.doc);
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
    keepPage(page, true);
    if (page.failed) toast(savedText(page.file));
    page.failed = false;
    serverAnswered();
    if (page === view.cur) setSaveState(page.dirty ? "dirty" : "saved");
    if (page === view.cur && !page.dirty) keepView(page);
  } catch (err) {
    page.dirty = true;
    page.saving = false;
    page.failed = true;
    // Gone from the server (deleted or moved in another window): the edits wait for the
    // user to save them as a new page or let them go.
    page.gone = err.status === 404;
    keepPage(page, true);
    if (page.gone) {
      if (page === view.cur) setSaveState("failed", plainError(err).text);
      offerNewPage(page);
    } else if (page !== view.cur) replaySoon(2000);
    else {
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
  if (page.gone) {
    keepPage(page, true); // not saved over: it waits for the user's choice
    return true;
  }
  const bytes = writePageFileSync(page.doc);
  page.dirty = false;
  page.saving = false;
  // Sent over the version this window has, as every save. The window may be gone before
  // a refusal could be replayed, so the edits also wait in the browser's storage: the next
  // start replays them (replaying edits a version has already is harmless).
  keepPage(page, true);
  const small = bytes.length < 63 * 1024,
    sent = page.edits.length;
  api.save(page.nb, page.sec, page.file, bytes, small, page.etag).then(
    (tag) => {
      page.etag = tag;
      page.edits.splice(0, sent);
      keepPage(page, true);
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
window.addEventListener("beforeunload", (e) => {
  if (!saveNow()) e.preventDefault();
});

// Takes another version of the page's file (saved by another window) with this
// window's unsaved edits replayed on it, and shows it in place.
async function adoptVersion(page, bytes, tag) {
  const doc = parseDoc(await readPageText(bytes));
  const kept = replayEdits(doc, page.edits);
  takeTallerHeights(doc, page.doc.pageExtra);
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
// A window that comes back to the front, or is told of a change from outside, shows the
// page as another window or program saved it, with this window's unsaved edits replayed on
// it (saved then as any edit).
export function checkForChanges() {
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
// Answers false when it did not look for that reason.
export async function checkTreeChanges() {
  const quiet = () =>
    !sidebar.held && !sidebar.creating && !sidebar.renaming && !sidebar.dragItem && !sidebar.menuOpen;
  if (!quiet()) return false;
  let answers;
  try {
    answers = await fetchTree();
  } catch {
    return true;
  }
  if (JSON.stringify(answers) === JSON.stringify([sidebar.tree, sidebar.archived, sidebar.deleted]))
    return true;
  if (!quiet()) return false;
  try {
    await refreshTree(Promise.resolve(answers));
  } catch {
    /* the next return tries again */
  }
  return true;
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
  if (!fromElsewhere()) navigator.sendBeacon("/api/closed?id=" + windowId); // this computer's windows only
});

import { api } from "./api.js";
import { $, el, toast } from "./dom.js";
import { plainError, showError } from "./errors.js";
import { baseName } from "./helpers.js";
import { closePage, openFile } from "./open.js";
import { newDoc, parseDoc, readPageText, writePageFile } from "./pagefile.js";
import { replayEdits, takeTallerHeights } from "./replay.js";
import { serial } from "./serial.js";
import { uniqueName } from "./sidebar/manage.js";
import { findNotebook, findSection, refreshTree } from "./sidebar/tree.js";
import { view } from "./state.js";
import { commitEditor } from "./textbox.js";
import { dropRecord, keepRecord, keptRecord, keptRecords, unsavedKey } from "./unsaved-store.js";

/* =====================================================================
   Unsaved edits: every page's edits wait in the browser's storage until
   the server has taken them, whatever the user does meanwhile. The open
   page keeps its own; those of other pages (left while the server was
   away, or by a window that closed) are replayed on the page's current
   version once the server answers. A page the server no longer has is
   offered to be saved as a new page.
   ===================================================================== */
const isCurrent = (o) => !!view.cur && unsavedKey(view.cur) === unsavedKey(o);
export const savedText = (file) => `Your changes to “${baseName(file)}” are saved now.`;

const recordOf = (page) => ({
  key: unsavedKey(page),
  nb: page.nb,
  sec: page.sec,
  file: page.file,
  etag: page.etag,
  edits: page.edits,
  pageExtra: page.doc.pageExtra || null,
  gone: !!page.gone,
  doc: page.gone ? JSON.stringify(page.doc) : null, // its version on the server is gone
});
const soon = new Map(); // page key -> { page, timer } of a write to come
// Writes the page's unsaved edits to storage (shortly, or `now`), or drops its record
// when the server has them all.
export function keepPage(page, now = false) {
  const key = unsavedKey(page);
  if (soon.has(key)) clearTimeout(soon.get(key).timer);
  soon.delete(key);
  if (!page.edits.length && !page.gone) return dropRecord(key);
  if (now) return keepRecord(recordOf(page));
  const timer = setTimeout(() => {
    soon.delete(key);
    keepRecord(recordOf(page));
  }, 250);
  soon.set(key, { page, timer });
}
// The edits kept for the page, or undefined.
export const keptFor = (o) => keptRecord(unsavedKey(o));

// The kept edits of pages removed on purpose in this window (`hits` takes { nb, sec, file })
// go with them.
export async function forgetUnsaved(hits) {
  for (const [key, { page, timer }] of soon)
    if (hits(page)) {
      clearTimeout(timer);
      soon.delete(key);
    }
  for (const r of await keptRecords()) if (hits(r)) await dropRecord(r.key);
}

/* ---------- replaying the edits kept for pages not open ---------- */
const replay = { timer: 0, delay: 2000, running: false, again: false, waiting: true };
export function replaySoon(delay = 0) {
  clearTimeout(replay.timer);
  replay.timer = setTimeout(replayKept, delay);
}
// The server took a save: edits kept while it was away can go too.
export function serverAnswered() {
  if (replay.waiting) replaySoon();
}
async function replayKept() {
  if (replay.running) {
    replay.again = true;
    return;
  }
  replay.running = true;
  let away = false;
  for (const r of await keptRecords()) {
    if (isCurrent(r)) continue; // the open page saves its own
    try {
      await serial(() => saveKept(r));
    } catch (err) {
      // The server away or unable to write: all are tried again later. A page it cannot
      // take (a damaged file, a refused name) keeps its edits and holds up no other.
      if (!err.unreadable && (!err.status || err.status >= 500)) {
        away = true;
        break;
      }
    }
  }
  replay.running = false;
  replay.waiting = away;
  if (away) {
    replaySoon(replay.delay);
    replay.delay = Math.min(replay.delay * 2, 15000);
  } else replay.delay = 2000;
  if (replay.again) {
    replay.again = false;
    replaySoon();
  }
}
// Reads the page's version on the server, or null when the server no longer has the page
// (then offered to be saved as a new page).
async function readOrGone(r) {
  try {
    return await api.read(r.nb, r.sec, r.file);
  } catch (err) {
    if (err.status !== 404) throw err;
    if (!r.gone) await keepRecord({ ...r, gone: true });
    offerNewPage(r);
    return null;
  }
}
async function readKept(bytes) {
  try {
    return parseDoc(await readPageText(bytes));
  } catch (err) {
    err.unreadable = true;
    throw err;
  }
}
// The record's edits replayed on the page's version on the server and saved over that
// version only, as two windows' saves are merged.
async function saveKept(r) {
  if (isCurrent(r)) return; // opened meanwhile: the page took the edits
  for (let attempt = 1; ; attempt++) {
    const fresh = await readOrGone(r);
    if (!fresh) return;
    const doc = await readKept(fresh.bytes);
    const before = JSON.stringify(doc.strokesByPage);
    replayEdits(doc, r.edits);
    // The version has them all already (a window's last save went through as it closed).
    if (!takeTallerHeights(doc, r.pageExtra) && JSON.stringify(doc.strokesByPage) === before) {
      closeOffer(r.key);
      if (!isCurrent(r)) await dropRecord(r.key);
      return;
    }
    try {
      await api.save(r.nb, r.sec, r.file, await writePageFile(doc), false, fresh.tag);
      break;
    } catch (err) {
      if (err.status !== 412 || attempt === 3) throw err;
    }
  }
  closeOffer(r.key);
  if (!isCurrent(r)) await dropRecord(r.key);
  toast(savedText(r.file));
}

/* ---------- a page the server no longer has ---------- */
const offers = new Map(); // page key -> the offer shown
function closeOffer(key) {
  if (offers.has(key)) offers.get(key).remove();
  offers.delete(key);
}
// Offers the edits of a page deleted or moved elsewhere to be saved as a new page; they
// stay kept until the user chooses.
export function offerNewPage(o) {
  const key = unsavedKey(o);
  if (offers.has(key)) return;
  const page = { nb: o.nb, sec: o.sec, file: o.file };
  const button = (label, act) =>
    el("button", { type: "button", class: "btn small", onclick: () => act(page) }, label);
  const box = el(
    "div",
    { class: "toast error offer", role: "alert" },
    el(
      "span",
      {},
      `“${baseName(o.file)}” is no longer there: it may have been moved or deleted in another window. Your changes to it are kept here.`,
    ),
    el("div", { class: "buttons" }, button("Save as a new page", saveAsNewPage), button("Discard", discard)),
  );
  offers.set(key, box);
  $("toasts").append(box);
}
// Where the new page goes: the page's section, else the notebook's first section, under
// the page's name or the first "Name (n)" free there.
function newPageHome(o) {
  const notebook = findNotebook(o.nb);
  const sec =
    findSection(o.nb, o.sec) || !notebook || !notebook.sections.length ? o.sec : notebook.sections[0].name;
  const ext = o.file.slice(baseName(o.file).length);
  return { nb: o.nb, sec, file: uniqueName(findSection(o.nb, sec), baseName(o.file), ext) };
}
// The page as this window last showed it; from storage, what was kept of it.
async function docToSave(o) {
  if (isCurrent(o)) {
    commitEditor();
    return view.cur.doc;
  }
  const r = (await keptRecord(unsavedKey(o))) || { edits: [] };
  if (r.doc) return parseDoc(r.doc);
  const doc = newDoc();
  replayEdits(doc, r.edits);
  takeTallerHeights(doc, r.pageExtra);
  return doc;
}
async function saveAsNewPage(o) {
  let home;
  try {
    const doc = await docToSave(o);
    await refreshTree();
    home = newPageHome(o);
    await serial(async () => api.save(home.nb, home.sec, home.file, await writePageFile(doc)));
  } catch (err) {
    const p = plainError(err, { saving: true });
    toast(`“${baseName(o.file)}” is not saved as a new page yet. ${p.text}`, "error", p.details);
    return;
  }
  closeOffer(unsavedKey(o));
  if (isCurrent(o)) view.cur.dirty = false;
  await forgetUnsaved((r) => unsavedKey(r) === unsavedKey(o));
  toast(`Saved as “${baseName(home.file)}” in ${home.sec}.`);
  if (isCurrent(o)) await openFile(home.nb, home.sec, home.file);
  else await refreshTree().catch(showError);
}
async function discard(o) {
  closeOffer(unsavedKey(o));
  if (isCurrent(o)) {
    view.cur.dirty = false;
    closePage();
  }
  await forgetUnsaved((r) => unsavedKey(r) === unsavedKey(o));
}

// At start-up and whenever the server may be back, the kept edits of every page are
// replayed.
export function unsavedStart() {
  replaySoon();
  window.addEventListener("online", () => replaySoon());
  window.addEventListener("focus", () => {
    if (replay.waiting) replaySoon();
  });
}

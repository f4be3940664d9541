import { zoomKey } from "./geometry.js";

/* =====================================================================
   Unsaved edits kept in the browser (IndexedDB) until the server has
   taken them: one record a page, { key, nb, sec, file, etag, edits,
   pageExtra, gone, doc }. `edits` were made on the version `etag`;
   `gone` marks a page the server no longer has, whose shown document
   (`doc`, as JSON) waits for the user's choice.
   ===================================================================== */
const DB = "skeinfold-unsaved",
  STORE = "pages";
export const unsavedKey = (o) => zoomKey(o);

let opened = null;
function db() {
  if (!opened)
    opened = new Promise((resolve, reject) => {
      const req = indexedDB.open(DB, 1);
      req.onupgradeneeded = () => req.result.createObjectStore(STORE, { keyPath: "key" });
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
  opened.catch(() => {
    opened = null; // storage off now: asked again next time
  });
  return opened;
}
// One request in a transaction of its own; transactions on the store run in the order
// they were made, so a record written and then dropped ends dropped.
async function run(mode, use) {
  const store = (await db()).transaction(STORE, mode).objectStore(STORE);
  return new Promise((resolve, reject) => {
    const req = use(store);
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}
const quietly = (p, fallback) => p.catch(() => fallback);

export const keepRecord = (record) => quietly(run("readwrite", (s) => s.put(record)));
export const dropRecord = (key) => quietly(run("readwrite", (s) => s.delete(key)));
export const keptRecord = (key) =>
  quietly(
    run("readonly", (s) => s.get(key)),
    undefined,
  );
export const keptRecords = () =>
  quietly(
    run("readonly", (s) => s.getAll()),
    [],
  );

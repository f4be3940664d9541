import { api, request } from "./api.js";
import { $, toast } from "./dom.js";
import { applyTheme, saveSettings, settings } from "./settings.js";
import { setTool } from "./tools/toolbar.js";

/* =====================================================================
   Upkeep: updating the page from the published version, and taking the
   browser data over from the port older releases used. Self-contained:
   its own state object and functions, started once by upkeepStart().
   ===================================================================== */
const upkeep = { latest: "", updating: false };

// True when version text a is newer than b (numbers compared in turn).
function upkeepNewer(a, b) {
  const pa = (a.match(/\d+/g) || []).map(Number),
    pb = (b.match(/\d+/g) || []).map(Number);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] || 0,
      y = pb[i] || 0;
    if (x !== y) return x > y;
  }
  return false;
}

async function upkeepCheckUpdate() {
  let info;
  try {
    info = await (await request("/api/update")).json();
  } catch {
    return;
  } // offline: nothing to offer
  const current = $("app-version").textContent.trim();
  if (!info || typeof info.latest !== "string" || !upkeepNewer(info.latest, current)) return;
  upkeep.latest = info.latest;
  const btn = $("updateBtn");
  btn.title = `Update Skeinfold to ${info.latest}`;
  btn.hidden = false;
}

async function upkeepRunUpdate() {
  if (upkeep.updating) return;
  const btn = $("updateBtn");
  upkeep.updating = true;
  btn.disabled = true;
  try {
    await request("/api/update", { method: "POST" });
    location.reload();
  } catch (err) {
    toast("Couldn't update: " + err.message, "error");
    btn.disabled = false;
    upkeep.updating = false;
  }
}

// Adds the old origin's auto-saved entries to this origin's store, never replacing one.
function upkeepStoreAutosave(entries) {
  return new Promise((resolve) => {
    let req;
    try {
      req = indexedDB.open("skeinfold-autosave");
    } catch {
      resolve(0);
      return;
    }
    req.onupgradeneeded = () => {
      if (!req.result.objectStoreNames.contains("kv")) req.result.createObjectStore("kv");
    };
    req.onerror = () => resolve(0);
    req.onsuccess = () => {
      const db = req.result;
      let added = 0;
      const done = () => {
        db.close();
        resolve(added);
      };
      if (!db.objectStoreNames.contains("kv")) {
        done();
        return;
      }
      const tx = db.transaction("kv", "readwrite"),
        store = tx.objectStore("kv");
      for (const pair of entries) {
        if (!Array.isArray(pair) || pair.length !== 2) continue;
        try {
          const r = store.add(pair[1], pair[0]);
          r.onsuccess = () => {
            added++;
          };
          r.onerror = (e) => {
            e.preventDefault();
            e.stopPropagation();
          }; // already here: keep ours
        } catch {
          /* a key this store cannot take */
        }
      }
      tx.oncomplete = done;
      tx.onabort = done;
    };
  });
}

// Takes the old origin's data over; gives back true when anything was brought over.
async function upkeepTakeOver(data) {
  const ls = data.ls && typeof data.ls === "object" && !Array.isArray(data.ls) ? data.ls : {};
  const idb = Array.isArray(data.idb) ? data.idb : [];
  let moved = false;
  // Settings this page keeps on the server: the old page's whole settings object, and
  // single settings stored as "skeinfold.<name>". Settings already made here win.
  const old = {};
  try {
    const c = JSON.parse(ls["jotwick.app.config"]);
    if (c && typeof c === "object" && !Array.isArray(c)) Object.assign(old, c);
  } catch {
    /* none, or not readable */
  }
  for (const [k, v] of Object.entries(ls)) {
    if (!k.startsWith("skeinfold.")) continue;
    try {
      old[k.slice(10)] = JSON.parse(v);
    } catch {
      old[k.slice(10)] = v;
    }
  }
  const stored = await api.getConfig();
  let changed = false;
  for (const key of Object.keys(settings)) {
    const val = old[key];
    if (val === undefined || val === null || (stored && stored[key] !== undefined)) continue;
    const isObj = (x) => x !== null && typeof x === "object" && !Array.isArray(x);
    if (isObj(settings[key])) {
      if (!isObj(val)) continue;
      Object.assign(settings[key], val);
    } else if (settings[key] === null ? isObj(val) : typeof val === typeof settings[key]) settings[key] = val;
    else continue;
    changed = true;
  }
  if (changed) {
    applyTheme();
    setTool(settings.tool);
    saveSettings();
    moved = true;
  }
  // The entries themselves move to this origin too, without replacing newer ones.
  for (const [k, v] of Object.entries(ls)) {
    if (typeof v !== "string" || !(k.startsWith("skeinfold.") || k === "jotwick.app.config")) continue;
    try {
      if (localStorage.getItem(k) === null) {
        localStorage.setItem(k, v);
        moved = true;
      }
    } catch {
      /* storage full or off */
    }
  }
  if (idb.length && (await upkeepStoreAutosave(idb)) > 0) moved = true;
  return moved;
}

// Loads the migration page of the old port in a hidden frame and waits for its message.
function upkeepReceive(from) {
  return new Promise((resolve) => {
    let oldOrigin;
    try {
      oldOrigin = new URL(from).origin;
    } catch {
      resolve(null);
      return;
    }
    const frame = document.createElement("iframe");
    frame.hidden = true;
    frame.tabIndex = -1;
    frame.setAttribute("aria-hidden", "true");
    const finish = (value) => {
      clearTimeout(timer);
      window.removeEventListener("message", onMessage);
      frame.remove();
      resolve(value);
    };
    const onMessage = (e) => {
      if (e.origin !== oldOrigin || e.source !== frame.contentWindow) return;
      if (e.data && typeof e.data === "object" && e.data.sfMigrate === 1) finish(e.data);
    };
    const timer = setTimeout(() => finish(null), 20000);
    window.addEventListener("message", onMessage);
    frame.src = from + "?to=" + encodeURIComponent(location.origin);
    document.body.append(frame);
  });
}

async function upkeepBringOver() {
  // The browser shows the old origin's own storage only to a frame of the same site, so
  // the move runs from the page's usual address (localhost); elsewhere it would see
  // nothing and wrongly mark the move as done.
  if (location.hostname !== "localhost") return;
  let from;
  try {
    from = (await (await request("/api/migrate")).json()).from;
  } catch {
    return;
  }
  if (typeof from !== "string" || !from) return;
  const data = await upkeepReceive(from);
  if (!data) return; // no answer: the next start offers the move again
  if (await upkeepTakeOver(data))
    toast("Your settings and unsaved work were brought over from the earlier version.");
  try {
    await request("/api/migrated", { method: "POST" });
  } catch {
    /* offered again next time */
  }
}

export function upkeepStart() {
  $("updateBtn").addEventListener("click", upkeepRunUpdate);
  upkeepBringOver().catch(() => {});
  upkeepCheckUpdate();
}

import { $ } from "./dom.js";
import { PW_KEY, authHeaders, needsPassword } from "./password.js";

/* =====================================================================
   Server API: password header, 401 flow, errors worded by the server
   ===================================================================== */
let passwordPrompt = null; // one dialog for all requests that hit a 401 at once

export function askPassword() {
  if (passwordPrompt) return passwordPrompt;
  const dlg = $("passwordDialog"),
    input = $("pwInput"),
    err = $("pwError");
  const hadOne = !!sessionStorage.getItem(PW_KEY);
  err.hidden = !hadOne;
  input.value = "";
  passwordPrompt = new Promise((resolve) => {
    const submit = (e) => {
      e.preventDefault();
      const value = input.value;
      if (!value) return;
      sessionStorage.setItem(PW_KEY, value);
      $("pwForm").removeEventListener("submit", submit);
      dlg.close();
      passwordPrompt = null;
      resolve();
    };
    $("pwForm").addEventListener("submit", submit);
    dlg.addEventListener("cancel", (e) => e.preventDefault()); // the app can't work without it
    dlg.showModal();
    input.focus();
  });
  return passwordPrompt;
}

// `early`: the answer to this very request when it was already sent (start-up sends a
// few before this script runs); taken for the first try only.
export async function request(
  path,
  { method = "GET", body, json, headers = {}, keepalive = false, early = null, signal } = {},
) {
  for (;;) {
    const h = authHeaders(headers);
    let payload = body;
    if (json !== undefined) {
      payload = JSON.stringify(json);
      h["Content-Type"] = "application/json";
    }
    const sent =
      early || fetch(path, { method, body: payload, headers: h, cache: "no-store", keepalive, signal });
    early = null;
    const res = await sent;
    if (needsPassword(res)) {
      await askPassword();
      continue;
    }
    if (!res.ok) {
      let message = `${res.status} ${res.statusText}`;
      try {
        const j = await res.json();
        if (j && j.error) message = j.error;
      } catch {
        /* not JSON */
      }
      const error = new Error(message);
      error.status = res.status;
      throw error;
    }
    return res;
  }
}
export const q = (params) => new URLSearchParams(params).toString();
export const api = {
  tree: async (early = null) => (await request("/api/tree", { early })).json(),
  // A file's bytes and its version tag.
  read: async (nb, sec, file, early = null) => {
    const res = await request("/api/read?" + q({ notebook: nb, section: sec, file }), { early });
    return { bytes: new Uint8Array(await res.arrayBuffer()), tag: res.headers.get("ETag") };
  },
  // The file as read(), or null while it is still the version `tag`.
  readIfChanged: async (nb, sec, file, tag) => {
    try {
      const res = await request("/api/read?" + q({ notebook: nb, section: sec, file }), {
        headers: { "If-None-Match": tag },
      });
      return { bytes: new Uint8Array(await res.arrayBuffer()), tag: res.headers.get("ETag") };
    } catch (err) {
      if (err.status === 304) return null;
      throw err;
    }
  },
  // Saves the file; with a tag only while the stored file is that version (else status 412).
  // Answers the new version's tag.
  save: async (nb, sec, file, bytes, keepalive = false, tag = null) => {
    const headers = { "Content-Type": "application/octet-stream" };
    if (tag) headers["If-Match"] = tag;
    const res = await request("/api/save?" + q({ notebook: nb, section: sec, file }), {
      method: "POST",
      body: bytes,
      headers,
      keepalive,
    });
    return res.headers.get("ETag");
  },
  mkdir: (notebook, section = "") => request("/api/mkdir", { method: "POST", json: { notebook, section } }),
  // Moves a notebook, section, page or PDF to the trash; answers { id } of its trash entry.
  remove: async (params) => (await request("/api/delete?" + q(params), { method: "DELETE" })).json(),
  rename: (body) => request("/api/rename", { method: "POST", json: body }),
  subpage: (body) => request("/api/subpage", { method: "POST", json: body }),
  archived: async () => {
    try {
      const r = await (await request("/api/archive")).json();
      return Array.isArray(r.notebooks) ? r.notebooks : [];
    } catch {
      return [];
    }
  },
  archive: async (notebook, restore = false) =>
    (await request("/api/archive", { method: "POST", json: { notebook, restore } })).json(),
  trash: async () => {
    try {
      const r = await (await request("/api/trash")).json();
      return Array.isArray(r.entries) ? r.entries : [];
    } catch {
      return [];
    }
  },
  restore: async (id) => (await request("/api/restore", { method: "POST", json: { id } })).json(),
  reorder: (body) => request("/api/reorder", { method: "POST", json: body }),
  move: (body) => request("/api/move", { method: "POST", json: body }),
  subpages: async (notebook, section) => {
    try {
      const m = await (await request("/api/subpages?" + q({ notebook, section }))).json();
      return m && typeof m === "object" && !Array.isArray(m) ? m : {};
    } catch {
      return {};
    }
  },
  getConfig: async (early = null) => {
    try {
      return await (await request("/api/config", { early })).json();
    } catch {
      return {};
    }
  },
  setConfig: (value) => request("/api/config", { method: "POST", json: value }),
};

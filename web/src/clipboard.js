import { addElement, commit } from "./changes.js";
import { boxOf, drawElement, isText, overlaps } from "./elements.js";
import { showError } from "./errors.js";
import { BASE_SCALE } from "./geometry.js";
import { clamp, round2 } from "./helpers.js";
import { toPage } from "./layout.js";
import { insertPicture } from "./pictures.js";
import { imageOf } from "./render/tiles.js";
import { settings } from "./settings.js";
import { selection, sheets, tools, view } from "./state.js";
import { pasteTableBox } from "./tablebox.js";
import { textElement } from "./textbox.js";
import { deleteSelection, moved, select } from "./tools/selection.js";
import { setTool } from "./tools/toolbar.js";
import { viewport } from "./viewport.js";

/* =====================================================================
   Copy, cut, paste and duplicate. What is copied goes to the clipboard
   several ways: the elements as JSON in HTML (in a data attribute, beside
   the picture: the paste event shows HTML, so a paste needs no permission
   to read the clipboard) and in a type of this app's own, the text of the
   text boxes as plain text and a picture of the selection as PNG (for
   other programs). Where the clipboard takes no type of the app's own,
   plain text carries the JSON behind a mark. Pasted data is checked before
   it becomes elements. Pasted elements and pictures land at the pointer
   when it is over the page. The format is in docs/clipboard.md.
   ===================================================================== */
const ELEMENTS_TYPE = "application/x-skeinfold-elements+json";
const ELEMENTS_WEB_TYPE = "web " + ELEMENTS_TYPE; // the async clipboard's name for it
const ELEMENTS_MARK = "skeinfold-elements:";
const ELEMENTS_ATTR = "data-skeinfold-elements"; // the attribute of the HTML that holds the JSON
const PASTE_STEP = 40; // page units between a pasted copy and the elements it would cover
const clipboard = {
  held: "", // the JSON last copied here: pasted when the clipboard can't be read or lost the rest
  picture: null, // { width, height } of the picture last copied here
  pointer: null, // { x, y } in client coordinates while the pointer is over the page
};
viewport.addEventListener("pointermove", (e) => (clipboard.pointer = { x: e.clientX, y: e.clientY }));
viewport.addEventListener("pointerleave", () => (clipboard.pointer = null));

// The selection in page order, as JSON, with the text of its text boxes in reading order.
function copiedSelection() {
  const list = sheets()[tools.selSheet].filter((e) => selection.has(e));
  const json = JSON.stringify({ skeinfold: "elements", version: 1, elements: list });
  const texts = list
    .filter(isText)
    .sort((a, b) => a.points[0].y - b.points[0].y || a.points[0].x - b.points[0].x)
    .map((e) => e.text);
  return { list, json, text: texts.join("\n\n") };
}
// A picture of the elements on white, about as sharp as on screen at 200 %.
async function pictureOf(list) {
  for (const e of list)
    if (e.shape === "image") {
      try {
        await imageOf(e).decode();
      } catch {
        /* drawn without it */
      }
    }
  const b = boxOf(list);
  const k = Math.min(2 * BASE_SCALE, 4096 / Math.max(1, b.x1 - b.x0, b.y1 - b.y0));
  const c = document.createElement("canvas");
  c.width = Math.max(1, Math.ceil((b.x1 - b.x0) * k));
  c.height = Math.max(1, Math.ceil((b.y1 - b.y0) * k));
  const ctx = c.getContext("2d");
  ctx.fillStyle = "#ffffff";
  ctx.fillRect(0, 0, c.width, c.height);
  ctx.setTransform(k, 0, 0, k, -b.x0 * k, -b.y0 * k);
  for (const e of list) drawElement(ctx, e, true);
  clipboard.picture = { width: c.width, height: c.height, look: lookOf(c) };
  return new Promise((resolve) =>
    c.toBlob((blob) => resolve(blob || new Blob([], { type: "image/png" })), "image/png"),
  );
}
const escapeHtml = (t) =>
  t.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
// HTML for the clipboard: the elements' JSON in a data attribute of a block holding their
// text, and (where made) the picture beside it, for programs that take HTML.
function htmlOf({ json, text }, pictureUrl = "") {
  const body = text ? escapeHtml(text).replace(/\n/g, "<br>") : "";
  const img = pictureUrl ? `<img src="${pictureUrl}" alt="">` : "";
  return `<meta charset="utf-8"><div ${ELEMENTS_ATTR}="${escapeHtml(json)}">${body}${img}</div>`;
}
const dataUrlOf = (blob) =>
  new Promise((resolve) => {
    const r = new FileReader();
    r.onload = () => resolve(r.result);
    r.onerror = () => resolve("");
    r.readAsDataURL(blob);
  });
// The elements' JSON that HTML on the clipboard carries, or "".
function elementsInHtml(html) {
  if (!html || !html.includes(ELEMENTS_ATTR)) return "";
  const holder = new DOMParser().parseFromString(html, "text/html").querySelector(`[${ELEMENTS_ATTR}]`);
  return (holder && holder.getAttribute(ELEMENTS_ATTR)) || "";
}
// Writes to the system clipboard: the app's own type and the HTML with plain text and PNG;
// else the HTML and PNG with plain text (the marked JSON, with `plainer`), or (with
// `plainer`) the marked JSON alone.
async function writeClipboard({ list, json, text }, plainer = true) {
  clipboard.held = json;
  const cb = navigator.clipboard;
  if (!cb) return;
  const blob = (data, type) => new Blob([data], { type });
  const png = pictureOf(list);
  const html = png.then(async (p) => blob(htmlOf({ json, text }, await dataUrlOf(p)), "text/html"));
  const kinds = [];
  if (window.ClipboardItem) {
    if (!ClipboardItem.supports || ClipboardItem.supports(ELEMENTS_WEB_TYPE)) {
      kinds.push({
        [ELEMENTS_WEB_TYPE]: blob(json, ELEMENTS_TYPE),
        "text/html": html,
        ...(text ? { "text/plain": blob(text, "text/plain") } : {}),
        "image/png": png,
      });
    }
    kinds.push({
      "text/html": html,
      ...(plainer || text ? { "text/plain": blob(plainer ? ELEMENTS_MARK + json : text, "text/plain") } : {}),
      "image/png": png,
    });
  }
  for (const kind of kinds) {
    try {
      await cb.write([new ClipboardItem(kind)]);
      return;
    } catch {
      /* the next, plainer form */
    }
  }
  if (plainer) {
    try {
      await cb.writeText(ELEMENTS_MARK + json);
    } catch {
      /* kept in clipboard.held */
    }
  }
}
export function copySelection(cut) {
  if (!view.cur || !selection.size) return;
  writeClipboard(copiedSelection());
  if (cut && !view.cur.readOnly) deleteSelection();
}
// Ctrl+C and Ctrl+X: the HTML with the elements, the app's own type and the plain text
// go onto the clipboard at once; the write with the picture follows and, where it is
// allowed, replaces them (with the same and the picture).
function onCopy(ev, cut) {
  if (
    !view.cur ||
    !selection.size ||
    tools.editing ||
    /^(INPUT|TEXTAREA)$/.test(document.activeElement.tagName)
  )
    return;
  ev.preventDefault();
  const copied = copiedSelection();
  ev.clipboardData.setData(ELEMENTS_TYPE, copied.json);
  ev.clipboardData.setData("text/html", htmlOf(copied));
  if (copied.text) ev.clipboardData.setData("text/plain", copied.text);
  writeClipboard(copied, false);
  if (cut && !view.cur.readOnly) deleteSelection();
}
document.addEventListener("copy", (ev) => onCopy(ev, false));
document.addEventListener("cut", (ev) => onCopy(ev, true));

// Elements out of pasted JSON, checked: only the kinds the page draws, finite
// coordinates, pictures only as data URLs of picture types. Keys this app does not
// write stay, as they do in page files. Null when the JSON is not elements.
const PICTURE_URL = /^data:image\/(png|jpeg|gif|webp|bmp);base64,[A-Za-z0-9+/=\s]*$/;
const finite = (v) => typeof v === "number" && Number.isFinite(v);
function pastedElements(json) {
  let doc;
  try {
    doc = JSON.parse(json);
  } catch {
    return null;
  }
  if (!doc || doc.skeinfold !== "elements" || !Array.isArray(doc.elements)) return null;
  const list = doc.elements.map(pastedElement).filter(Boolean);
  return list.length ? list : null;
}
function pastedElement(e) {
  if (!e || typeof e !== "object" || Array.isArray(e) || !Array.isArray(e.points) || !e.points.length)
    return null;
  const points = [];
  for (const q of e.points) {
    if (!q || typeof q !== "object" || !finite(q.x) || !finite(q.y)) return null;
    const pt = { ...q, x: round2(q.x), y: round2(q.y) };
    if (pt.p !== undefined) {
      if (finite(pt.p)) pt.p = clamp(pt.p, 0, 1);
      else delete pt.p;
    }
    points.push(pt);
  }
  const out = { ...e, points };
  delete out.bg; // a pasted picture is an ordinary one, which can be selected
  for (const k of ["size", "opacity", "fontSize", "boxW", "boxH"])
    if (out[k] !== undefined && !finite(out[k])) delete out[k];
  if (out.color !== undefined && !(typeof out.color === "string" && /^#[0-9a-f]{3,8}$/i.test(out.color)))
    delete out.color;
  if (out.shape === "image")
    return points.length >= 2 && typeof out.src === "string" && PICTURE_URL.test(out.src) ? out : null;
  if (out.text !== undefined) return typeof out.text === "string" && isText(out) ? out : null;
  return out.shape === "freehand" ? out : null;
}
// Puts elements on a sheet, selected, in one undo step (moved on while copies already lie
// there): with their top left corner at `at` (client coordinates) when given; else on the
// sheet in view where they were when that is in view, else in the middle of the view.
function placeElements(list, at = null) {
  const r = viewport.getBoundingClientRect(),
    s = at ? toPage(at.x, at.y).s : toPage(r.left + r.width / 2, r.top + r.height / 2).s;
  const a = toPage(r.left, r.top, s),
    z = toPage(r.right, r.bottom, s);
  const b = boxOf(list);
  let dx = 0,
    dy = 0;
  if (at) {
    const p = toPage(at.x, at.y, s);
    dx = round2(p.x - b.x0);
    dy = round2(p.y - b.y0);
  } else if (!overlaps(b, { x0: a.x, y0: a.y, x1: z.x, y1: z.y })) {
    dx = round2((a.x + z.x - b.x0 - b.x1) / 2);
    dy = round2((a.y + z.y - b.y0 - b.y1) / 2);
  }
  const arr = sheets()[s],
    taken = new Set(arr.map((e) => JSON.stringify(e.points)));
  const covers = () => list.some((e) => taken.has(JSON.stringify(moved(e, dx, dy).points)));
  for (let n = 0; n < 100 && covers(); n++) {
    dx += PASTE_STEP;
    dy += PASTE_STEP;
  }
  const placed = list.map((e) => moved(e, dx, dy));
  commit(placed.map((e, k) => ({ s, i: arr.length + k, before: null, after: e })));
  if (tools.tool !== "select") setTool("select");
  select(placed, s);
}
export function duplicateSelection() {
  if (!view.cur || view.cur.readOnly || !selection.size) return;
  const list = sheets()[tools.selSheet];
  placeElements(list.filter((e) => selection.has(e)).map((e) => JSON.parse(JSON.stringify(e))));
}
// A picture's look in brief: its colours shrunk to 8 x 8 pixels.
function lookOf(source) {
  const c = document.createElement("canvas");
  c.width = c.height = 8;
  const g = c.getContext("2d", { willReadFrequently: true });
  g.drawImage(source, 0, 0, 8, 8);
  return g.getImageData(0, 0, 8, 8).data;
}
// True when the picture is the one this page last put on the clipboard (a clipboard
// that kept only the picture of a copy made here): the same size in pixels and, but for
// what encoding it again may change, the same look.
async function isOwnPicture(picture) {
  const own = clipboard.picture;
  if (!clipboard.held || !own) return false;
  try {
    const bitmap = await createImageBitmap(picture);
    const look = bitmap.width === own.width && bitmap.height === own.height ? lookOf(bitmap) : null;
    bitmap.close();
    return !!look && look.every((v, i) => Math.abs(v - own.look[i]) <= 12);
  } catch {
    return false;
  }
}
// What the clipboard holds, in order of preference: the app's elements (in HTML, in the
// app's own type or marked in plain text), an HTML table (a table box), a picture (PNG or another picture type; the
// elements themselves when it is the picture of the last copy made here), plain text
// (a text box). Placed at the pointer when it is over the page.
async function pasteData({ own = "", html = "", text = "", picture = null }) {
  if (!view.cur || view.cur.readOnly) return;
  const at = clipboard.pointer;
  const marked = text.startsWith(ELEMENTS_MARK) ? text.slice(ELEMENTS_MARK.length) : "";
  let list = pastedElements(elementsInHtml(html) || own || marked);
  if (!list && picture && (await isOwnPicture(picture))) list = pastedElements(clipboard.held);
  if (list) {
    placeElements(list, at);
    return;
  }
  if (html && pasteTableBox(html)) return; // a word processor's table comes with a picture of it
  if (picture) {
    await insertPicture(picture, at ? at.x : undefined, at ? at.y : undefined);
    return;
  }
  if (text.trim()) {
    const r = viewport.getBoundingClientRect(),
      p = at ? toPage(at.x, at.y) : toPage(r.left + 60, r.top + 60);
    const e = textElement(
      text.replace(/\r\n?/g, "\n").replace(/\s+$/, ""),
      round2(Math.max(0, p.x)),
      round2(Math.max(0, p.y)),
      settings.text.size,
      settings.text.color,
    );
    addElement(p.s, e);
    setTool("select");
    select([e], p.s);
  }
}
document.addEventListener("paste", (ev) => {
  if (!view.cur || tools.editing || /^(INPUT|TEXTAREA)$/.test(document.activeElement.tagName)) return;
  ev.preventDefault();
  const data = ev.clipboardData,
    item = [...data.items].find((i) => i.kind === "file" && i.type.startsWith("image/"));
  const pasted = {
    own: data.getData(ELEMENTS_TYPE),
    html: data.getData("text/html"),
    text: data.getData("text/plain"),
    picture: item ? item.getAsFile() : null,
  };
  pasteData(pasted).catch(showError);
});
export async function pasteFromButton() {
  const pasted = { own: "", html: "", text: "", picture: null };
  try {
    for (const item of await navigator.clipboard.read()) {
      for (const type of item.types) {
        if (type === ELEMENTS_WEB_TYPE) pasted.own = await (await item.getType(type)).text();
        else if (type === "text/html") pasted.html = await (await item.getType(type)).text();
        else if (type === "text/plain") pasted.text = await (await item.getType(type)).text();
        else if (type.startsWith("image/") && !pasted.picture) pasted.picture = await item.getType(type);
      }
    }
  } catch {
    pasted.own = clipboard.held;
  }
  await pasteData(pasted);
}

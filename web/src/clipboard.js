import { addElement, commit } from "./changes.js";
import { bbox, boxOf, drawElement, isText, overlaps } from "./elements.js";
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
   three ways: the elements as JSON in a type of this app's own (other
   windows of the app paste them as they were), the text of the text boxes
   as plain text and a picture of the selection as PNG (for other programs).
   Where the clipboard takes no type of the app's own, plain text carries
   the JSON behind a mark. Pasted data is checked before it becomes elements.
   ===================================================================== */
const ELEMENTS_TYPE = "application/x-skeinfold-elements+json";
const ELEMENTS_WEB_TYPE = "web " + ELEMENTS_TYPE; // the async clipboard's name for it
const ELEMENTS_MARK = "skeinfold-elements:";
const PASTE_STEP = 40; // page units between a pasted copy and the elements it would cover
const clipboard = {
  held: "", // the JSON last copied here: pasted by the Paste button when the clipboard can't be read
};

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
  return new Promise((resolve) =>
    c.toBlob((blob) => resolve(blob || new Blob([], { type: "image/png" })), "image/png"),
  );
}
// Writes to the system clipboard: the app's own type with plain text and PNG; else
// (with `plainer`) the marked JSON as plain text with the PNG, or the marked JSON alone.
async function writeClipboard({ list, json, text }, plainer = true) {
  clipboard.held = json;
  const cb = navigator.clipboard;
  if (!cb) return;
  const blob = (data, type) => new Blob([data], { type });
  const png = pictureOf(list);
  const kinds = [];
  if (window.ClipboardItem) {
    if (!ClipboardItem.supports || ClipboardItem.supports(ELEMENTS_WEB_TYPE)) {
      kinds.push({
        [ELEMENTS_WEB_TYPE]: blob(json, ELEMENTS_TYPE),
        ...(text ? { "text/plain": blob(text, "text/plain") } : {}),
        "image/png": png,
      });
    }
    if (plainer) kinds.push({ "text/plain": blob(ELEMENTS_MARK + json, "text/plain"), "image/png": png });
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
// Ctrl+C and Ctrl+X: the app's own type and the plain text go onto the clipboard at
// once; the write with the picture follows and, where it is allowed, replaces them
// (a plainer write would not improve on them).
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
// Puts elements on the sheet in view, selected, in one undo step: where they were when
// that is in view (moved on while copies already lie there), else in the middle of the view.
function placeElements(list) {
  const r = viewport.getBoundingClientRect(),
    s = toPage(r.left + r.width / 2, r.top + r.height / 2).s;
  const a = toPage(r.left, r.top, s),
    z = toPage(r.right, r.bottom, s);
  let b = null;
  for (const e of list) {
    const q = bbox(e);
    b = b
      ? {
          x0: Math.min(b.x0, q.x0),
          y0: Math.min(b.y0, q.y0),
          x1: Math.max(b.x1, q.x1),
          y1: Math.max(b.y1, q.y1),
        }
      : { ...q };
  }
  let dx = 0,
    dy = 0;
  if (!overlaps(b, { x0: a.x, y0: a.y, x1: z.x, y1: z.y })) {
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
// What the clipboard holds, in order of preference: the app's elements, an HTML table (a
// table box), a picture (PNG or another picture type), plain text (a text box).
async function pasteData({ own = "", text = "", picture = null, html = "" }) {
  if (!view.cur || view.cur.readOnly) return;
  const marked = text.startsWith(ELEMENTS_MARK) ? text.slice(ELEMENTS_MARK.length) : "";
  const list = pastedElements(own || marked);
  if (list) {
    placeElements(list);
    return;
  }
  if (html && pasteTableBox(html)) return; // a word processor's table comes with a picture of it
  if (picture) {
    await insertPicture(picture);
    return;
  }
  if (text.trim()) {
    const r = viewport.getBoundingClientRect(),
      p = toPage(r.left + 60, r.top + 60);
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
// The elements type that the async clipboard wrote (the paste event does not show it).
async function readOwnType() {
  try {
    if ((await navigator.permissions.query({ name: "clipboard-read" })).state === "denied") return "";
    for (const item of await navigator.clipboard.read())
      if (item.types.includes(ELEMENTS_WEB_TYPE)) return await (await item.getType(ELEMENTS_WEB_TYPE)).text();
  } catch {
    /* not allowed to read: the paste event's data stands */
  }
  return "";
}
document.addEventListener("paste", (ev) => {
  if (!view.cur || tools.editing || /^(INPUT|TEXTAREA)$/.test(document.activeElement.tagName)) return;
  ev.preventDefault();
  const data = ev.clipboardData,
    item = [...data.items].find((i) => i.kind === "file" && i.type.startsWith("image/"));
  const pasted = {
    own: data.getData(ELEMENTS_TYPE),
    text: data.getData("text/plain"),
    picture: item ? item.getAsFile() : null,
    html: data.getData("text/html"),
  };
  // The app's own copy always comes with a picture: only then is it worth asking for the rest.
  (async () => {
    if (!pasted.own && pasted.picture) pasted.own = await readOwnType();
    await pasteData(pasted);
  })().catch(showError);
});
export async function pasteFromButton() {
  const pasted = { own: "", text: "", picture: null };
  try {
    for (const item of await navigator.clipboard.read()) {
      for (const type of item.types) {
        if (type === ELEMENTS_WEB_TYPE) pasted.own = await (await item.getType(type)).text();
        else if (type === "text/plain") pasted.text = await (await item.getType(type)).text();
        else if (type.startsWith("image/") && !pasted.picture) pasted.picture = await item.getType(type);
      }
    }
  } catch {
    pasted.own = clipboard.held;
  }
  await pasteData(pasted);
}

import { cellLines, gridOf, isText } from "./elements.js";
import { isRich } from "./richtext.js";
import { FONT, LINE, PAD, TEXT_PAD } from "./geometry.js";
import { sheets, view } from "./state.js";
import { layoutOf } from "./textdraw.js";
import { measureCtx, sizer } from "./viewport.js";

/* =====================================================================
   Links, table grids and attached files of imported pages. A text box
   may name links ("links": visible text and target) and, for a table, its
   cells ("cells": rows of cell texts, drawn as a grid while "text" still
   reads as their flattened lines); the page may carry attached files
   ("attachments": name, type, Base64 data and where the link goes). Links
   and files are live elements over the canvas, rebuilt when the page,
   its zoom or its elements change. So are animated pictures (a recording
   put on the page): the canvas draws their first frame, the picture over
   it plays.
   ===================================================================== */
const pageLinks = { layer: null, key: "" };
// Targets that may open from a page: web pages and mail only.
export const safeHref = (h) =>
  typeof h === "string" && /^(https?:|mailto:)/i.test(h.trim()) ? h.trim() : null;
// Where each link's visible text stands in a text box (page units, on its sheet): the first
// occurrence of each link's text, in order, in the box's lines or the grid's cells.
// A rich box's links are its runs with a link, where its layout puts them.
function richLinkSpots(e) {
  const spots = [];
  for (const line of layoutOf(e).lines)
    for (const item of line.items) {
      const href = safeHref(item.st.href);
      if (!href || !item.t.trim()) continue;
      spots.push({
        href,
        text: item.t,
        x: e.points[0].x + line.x + item.x,
        y: e.points[0].y + line.top,
        w: item.w,
        h: line.h,
      });
    }
  return spots;
}
// A table's cells with paragraphs of their own are rich boxes placed at their cells.
const cellLinkSpots = (g) => g.rich.flatMap((row) => row.flatMap((c) => (c ? richLinkSpots(c) : [])));
function linkSpots(e) {
  if (isRich(e) && !gridOf(e) && e.points.length) return richLinkSpots(e);
  const g = e.points.length ? gridOf(e) : null;
  return (g ? cellLinkSpots(g) : []).concat(namedLinkSpots(e));
}
// The spots of the links the box names ("links") by their visible text.
function namedLinkSpots(e) {
  if (!Array.isArray(e.links) || !e.links.length || typeof e.text !== "string" || !e.points.length) return [];
  const size = +e.fontSize || 33,
    g = gridOf(e);
  measureCtx.font = `${size}px ${FONT}`;
  const width = (t) => measureCtx.measureText(t).width;
  // The places text can stand: each line of the box, or each line of each cell of the grid.
  const places = g
    ? g.rows.flatMap((row, r) => row.flatMap((_, j) => cellLines(g, r, j)))
    : e.text.split("\n").map((text, i) => ({
        text,
        x: e.points[0].x + TEXT_PAD,
        y: e.points[0].y + TEXT_PAD + i * size * LINE,
        h: size * LINE,
        w: Infinity,
      }));
  const spots = [];
  let from = { p: 0, at: 0 };
  for (const link of e.links) {
    const href = safeHref(link && link.href),
      text = link && typeof link.text === "string" ? link.text : "";
    if (!href || !text) continue;
    const find = (start) => {
      for (let p = start.p; p < places.length; p++) {
        const at = places[p].text.indexOf(text, p === start.p ? start.at : 0);
        if (at >= 0) return { p, at };
      }
      return null;
    };
    const hit = find(from) || find({ p: 0, at: 0 });
    if (!hit) continue;
    from = { p: hit.p, at: hit.at + text.length };
    const place = places[hit.p],
      left = width(place.text.slice(0, hit.at));
    spots.push({
      href,
      text,
      x: place.x + left,
      y: place.y,
      w: Math.min(width(text), Math.max(0, place.w - left)),
      h: place.h,
    });
  }
  return spots;
}
// True for a picture that moves: an animated PNG (its "acTL" chunk comes before the pixels).
const animatedPictures = new WeakMap();
function isAnimated(e) {
  if (e.shape !== "image" || typeof e.src !== "string" || !e.src.startsWith("data:image/png;base64,"))
    return false;
  if (!animatedPictures.has(e)) {
    let head = "";
    try {
      head = atob(e.src.slice(22, 22 + 160));
    } catch {
      /* not Base64: drawn as it is */
    }
    animatedPictures.set(e, head.includes("acTL"));
  }
  return animatedPictures.get(e);
}
// A file carried in the page, as a download the user asked for.
function saveAttachment(a) {
  const bin = atob(String(a.data || "").replace(/\s+/g, ""));
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  const type =
    typeof a.type === "string" && /^[\w.+-]+\/[\w.+-]+$/.test(a.type) ? a.type : "application/octet-stream";
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = attachmentName(a.name);
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}
// A name to save under, never a path.
const attachmentName = (n) =>
  String(n || "")
    .split(/[\\/]/)
    .pop()
    .replace(/[\u0000-\u001f\u007f]/g, "")
    .trim()
    .replace(/^\.+$/, "") || "attachment";
function pageLinksLayer() {
  if (pageLinks.layer) return pageLinks.layer;
  const style = document.createElement("style");
  style.textContent = `
#pageLinks { position: absolute; left: 0; top: 0; width: 0; height: 0; z-index: 1; }
#pageLinks a { position: absolute; display: block; box-sizing: border-box; }
#pageLinks a.page-link { border-bottom: 1.5px solid #2457d6; cursor: pointer; }
#pageLinks a.page-link:hover, #pageLinks a.page-link:focus-visible { background: rgba(36,87,214,.12); }
#pageLinks a.page-file { display: flex; align-items: center; gap: .35em; white-space: nowrap; padding: .15em .5em; border: 1px solid #c9ccd8; border-radius: 6px; background: #f6f7fb; color: #1a1a2e; text-decoration: none; font: inherit; }
#pageLinks a.page-file:hover, #pageLinks a.page-file:focus-visible { background: #e8ebf7; border-color: #2457d6; }
#pageLinks img.page-moving { position: absolute; pointer-events: none; }`;
  document.head.append(style);
  const layer = document.createElement("div");
  layer.id = "pageLinks";
  // A click on a link or a file opens it; it never starts a stroke on the page below.
  layer.addEventListener("pointerdown", (ev) => ev.stopPropagation());
  sizer.append(layer);
  return (pageLinks.layer = layer);
}
// What the layers over the page are built from: the page, its layout and its edits. The
// same key (with the same page and document) needs no rebuilding.
export const pageStateKey = (cur) =>
  cur
    ? [
        cur.nb,
        cur.sec,
        cur.file,
        view.scale,
        view.originX,
        view.sheetTops.join(","),
        (cur.undo || []).length,
        (cur.redo || []).length,
        (cur.edits || []).length,
      ].join("|")
    : "";
// Rebuilds the links and files when the page, its layout or its elements changed (or,
// with `force`, its attached files).
export function syncPageLinks(force = false) {
  const cur = view.cur;
  const key = pageStateKey(cur);
  if (!force && key === pageLinks.key && cur === pageLinks.cur && (!cur || cur.doc === pageLinks.doc)) return;
  Object.assign(pageLinks, { key, cur, doc: cur && cur.doc });
  const layer = pageLinksLayer();
  layer.replaceChildren();
  if (!cur) return;
  const k = view.scale,
    place = (el, s, x, y) => {
      el.style.left = view.originX + x * k + "px";
      el.style.top = PAD + (view.sheetTops[s] + y) * k + "px";
    };
  sheets().forEach((list, s) => {
    for (const e of list) {
      if (isAnimated(e) && e.points.length >= 2) {
        const img = document.createElement("img");
        img.className = "page-moving";
        img.alt = "";
        img.src = e.src;
        const [a, b] = e.points;
        place(img, s, Math.min(a.x, b.x), Math.min(a.y, b.y));
        img.style.width = Math.abs(b.x - a.x) * k + "px";
        img.style.height = Math.abs(b.y - a.y) * k + "px";
        layer.append(img);
        continue;
      }
      if (!isText(e) || (!Array.isArray(e.links) && !isRich(e) && !Array.isArray(e.cellParas))) continue;
      for (const spot of linkSpots(e)) {
        const a = document.createElement("a");
        a.className = "page-link";
        a.href = spot.href;
        a.target = "_blank";
        a.rel = "noopener noreferrer";
        a.title = spot.href;
        a.setAttribute("aria-label", spot.text);
        place(a, s, spot.x, spot.y);
        a.style.width = spot.w * k + "px";
        a.style.height = spot.h * k + "px";
        layer.append(a);
      }
    }
  });
  const files = Array.isArray(cur.doc.attachments) ? cur.doc.attachments : [];
  for (const file of files) {
    if (
      !file ||
      typeof file !== "object" ||
      typeof file.data !== "string" ||
      !Number.isFinite(+file.x) ||
      !Number.isFinite(+file.y)
    )
      continue;
    const a = document.createElement("a");
    a.className = "page-file";
    a.href = "#";
    a.title = `Download ${attachmentName(file.name)}`;
    a.style.fontSize = 33 * k + "px";
    const icon = document.createElement("span");
    icon.setAttribute("aria-hidden", "true");
    icon.textContent = "📎";
    const name = document.createElement("span");
    name.textContent = attachmentName(file.name);
    a.append(icon, name);
    a.addEventListener("click", (ev) => {
      ev.preventDefault();
      saveAttachment(file);
    });
    place(a, 0, +file.x, +file.y);
    layer.append(a);
  }
}

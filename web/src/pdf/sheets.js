// A PDF's pages as the sheets of its notes: each page drawn by pdf.js under the ink of its
// sheet (the tiles of a PDF's notes leave the paper out), sharp at every zoom, with its text
// (selectable, found by the browser's search) and its links over it. Only the pages in view
// and a screen around are drawn; the canvases of pages further away are given back.
import { el } from "../dom.js";
import { PAD, SHEET_W } from "../geometry.js";
import { safeHref } from "../links.js";
import { requestRender } from "../render/tiles.js";
import { openMenu } from "../sidebar/menus.js";
import { painting, sheetHeight, sheets, tools, view } from "../state.js";
import { sizer, viewport, vctx } from "../viewport.js";
import { pdfPagesOf, unitsPerPoint } from "./notes.js";

const MAX_PIXELS = 16e6; // a page's canvas at most: past that a very high zoom draws it softer
const SETTLE_MS = 180; // a zoom is drawn sharp once it has stayed this long
const AT_ONCE = 2; // pages drawn at the same time

// The open PDF: { lib, pdf, sizes, failed, sheets: Map(sheet -> drawn page), layer, ... }
let shown = null;

export const pdfShown = () => shown;

// Shows `pdf` (from openPdf; null with `failed`, the reason it cannot be shown) under the
// open page, its notes. `sizes`: each page's [w, h] in points.
export function showPdf({ lib = null, pdf = null, sizes = [], failed = null }) {
  hidePdf();
  const layer = el("div", { id: "pdfLayer" });
  layer.addEventListener("pointerdown", (ev) => {
    // Links and the page menu are clicked, never drawn on; text is selected with the select tool.
    if (ev.target.closest("a, button") || (tools.tool === "select" && ev.target.closest(".pdfText")))
      ev.stopPropagation();
  });
  sizer.append(layer);
  shown = { lib, pdf, sizes, failed, layer, sheets: new Map(), busy: 0, scaleAt: 0, scale: view.scale };
  painting.under = { draw, sync };
  viewport.dataset.pdf = failed ? "failed" : "shown";
  if (failed)
    layer.append(el("div", { class: "pdfFailed", role: "alert" }, `This PDF cannot be shown: ${failed}`));
  requestRender();
}
export function hidePdf() {
  if (!shown) return;
  for (const s of [...shown.sheets.keys()]) release(s);
  shown.layer.remove();
  if (shown.pdf) shown.pdf.destroy().catch(() => {});
  shown = null;
  painting.under = null;
  delete viewport.dataset.pdf;
}

// The PDF page sheet s shows, or -1.
function pageOf(s) {
  if (!shown || shown.failed || !view.cur) return -1;
  const p = pdfPagesOf(view.cur.doc)[s];
  return p >= 0 && p < shown.sizes.length ? p : -1;
}
// CSS px per PDF point of page p at the zoom shown.
const cssPerPoint = (p) => unitsPerPoint(shown.sizes[p][0]) * view.scale;

// Draws sheet s's page (at the sheet's top left, `left`/`top` in CSS px of the view) on the
// view canvas under its ink: the page as drawn last, stretched to the zoom until it is
// drawn again.
function draw(s, left, top) {
  const d = shown && shown.sheets.get(s);
  if (!d || !d.canvas) return;
  const p = d.page,
    k = cssPerPoint(p) * view.dpr;
  const [w, h] = shown.sizes[p];
  // On dark paper the page is shown dark too, its colours' hues kept, as the ink is.
  vctx.save();
  if (view.dark) vctx.filter = "invert(1) hue-rotate(180deg)";
  vctx.drawImage(d.canvas, left * view.dpr, top * view.dpr, w * k, h * k);
  vctx.restore();
  // The page's edge, where its white meets the sheet's.
  vctx.save();
  vctx.strokeStyle = "rgba(20,16,40,.18)";
  vctx.lineWidth = view.dpr;
  vctx.strokeRect(left * view.dpr + 0.5, top * view.dpr + 0.5, w * k - 1, h * k - 1);
  vctx.restore();
}

// Each frame: which sheets hold a drawn page, and their text, links and menus.
function sync() {
  if (!shown || !view.cur) return;
  if (shown.scale !== view.scale) {
    shown.scale = view.scale;
    shown.scaleAt = performance.now();
    setTimeout(requestRender, SETTLE_MS + 10);
  }
  const settled = performance.now() - shown.scaleAt >= SETTLE_MS;
  const top = viewport.scrollTop - viewport.clientHeight,
    bottom = viewport.scrollTop + 2 * viewport.clientHeight;
  const wanted = new Set();
  for (let s = 0; s < sheets().length; s++) {
    const y0 = PAD + view.sheetTops[s] * view.scale,
      y1 = y0 + sheetHeight(s) * view.scale;
    if (y1 >= top && y0 <= bottom) wanted.add(s);
  }
  for (const s of [...shown.sheets.keys()]) if (!wanted.has(s)) release(s);
  // The sheets in view first, from the top.
  const order = [...wanted].sort((a, b) => inView(b) - inView(a) || a - b);
  let pixels = 0;
  for (const s of order) {
    let d = shown.sheets.get(s);
    if (!d) {
      d = { page: pageOf(s), canvas: null, drawnAt: 0, drawing: false, box: null, text: null };
      shown.sheets.set(s, d);
      d.box = sheetBox(s, d);
    }
    placeBox(s, d);
    if (d.canvas) pixels += d.canvas.width * d.canvas.height;
    if (d.page < 0 || d.drawing) continue;
    const want = cssPerPoint(d.page) * view.dpr;
    if ((!d.canvas || (settled && d.drawnAt !== want)) && shown.busy < AT_ONCE) drawPage(s, d, want);
  }
  shown.layer.dataset.pixels = String(pixels); // what the drawn pages hold (the benchmark reads it)
}
const inView = (s) => {
  const y0 = PAD + view.sheetTops[s] * view.scale - viewport.scrollTop;
  return y0 + sheetHeight(s) * view.scale > 0 && y0 < viewport.clientHeight ? 1 : 0;
};

// The sheet's element over the page: its menu, and for a page its text and links.
function sheetBox(s, d) {
  const box = el("div", { class: "pdfSheet", "data-sheet": String(s) });
  box.append(
    (d.menu = el(
      "button",
      {
        type: "button",
        class: "pdfMenu icon-btn",
        "aria-label": `Page ${s + 1} menu`,
        title: "Page menu",
        onclick: (ev) => sheetMenu(s, ev.currentTarget),
      },
      "⋯",
    )),
  );
  shown.layer.append(box);
  if (d.page >= 0) addTextAndLinks(s, d, box);
  return box;
}
function placeBox(s, d) {
  const k = view.scale;
  Object.assign(d.box.style, {
    left: view.originX + "px",
    top: PAD + view.sheetTops[s] * k + "px",
    width: SHEET_W * k + "px",
    height: sheetHeight(s) * k + "px",
  });
  if (d.page >= 0) d.box.style.setProperty("--total-scale-factor", String(cssPerPoint(d.page)));
  // The menu beside the page's top right corner (the sheet's own may lie beyond the window).
  const p = d.page >= 0 ? d.page : 0;
  const w = shown.sizes.length ? shown.sizes[p][0] * unitsPerPoint(shown.sizes[p][0]) : SHEET_W / 2;
  d.menu.style.left = Math.min(w + 30, SHEET_W - 60) * k + "px";
}

function release(s) {
  const d = shown.sheets.get(s);
  shown.sheets.delete(s);
  if (d.task) d.task.cancel();
  if (d.canvas) d.canvas.width = d.canvas.height = 0; // its memory goes back now
  if (d.box) d.box.remove();
  if (d.proxy) d.proxy.cleanup();
}

async function drawPage(s, d, want) {
  d.drawing = true;
  shown.busy++;
  const me = shown;
  try {
    const page = d.proxy || (d.proxy = await me.pdf.getPage(d.page + 1));
    if (me !== shown || shown.sheets.get(s) !== d) return;
    const [w, h] = me.sizes[d.page];
    const k = Math.min(want, Math.sqrt(MAX_PIXELS / (w * h)));
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(w * k));
    canvas.height = Math.max(1, Math.round(h * k));
    d.task = page.render({
      canvas,
      canvasContext: canvas.getContext("2d"),
      viewport: page.getViewport({ scale: k }),
    });
    await d.task.promise;
    d.task = null;
    if (me !== shown || shown.sheets.get(s) !== d) {
      canvas.width = canvas.height = 0;
      return;
    }
    if (d.canvas) d.canvas.width = d.canvas.height = 0;
    d.canvas = canvas;
    d.drawnAt = want;
    d.box.dataset.drawn = "true";
    if (!me.firstDrawn) {
      me.firstDrawn = true;
      performance.mark("skeinfold-pdf-first-page");
    }
  } catch (err) {
    // A page pdf.js cannot draw stays blank paper, its notes shown; the other pages go on.
    if (err && err.name !== "RenderingCancelledException" && d.box) {
      d.drawnAt = want;
      d.box.dataset.drawn = "failed";
    }
  } finally {
    d.drawing = false;
    me.busy--;
    if (me === shown) requestRender();
  }
}

// The page's text, laid where pdf.js draws it (transparent: selected and found, not seen),
// and its links: web and mail targets open, links inside the PDF go to their page.
async function addTextAndLinks(s, d, box) {
  const me = shown;
  try {
    const page = d.proxy || (d.proxy = await me.pdf.getPage(d.page + 1));
    if (me !== shown || shown.sheets.get(s) !== d) return;
    const vp = page.getViewport({ scale: 1 });
    const text = el("div", { class: "pdfText" });
    box.prepend(text);
    await new me.lib.TextLayer({
      textContentSource: page.streamTextContent(),
      container: text,
      viewport: vp,
    }).render();
    const links = el("div", { class: "pdfLinks" });
    box.append(links);
    for (const a of await page.getAnnotations({ intent: "display" })) {
      if (a.subtype !== "Link" || !a.rect) continue;
      const [x0, y0, x1, y1] = vp.convertToViewportRectangle(a.rect);
      const href = safeHref(a.url);
      if (!href && !a.dest) continue;
      const link = el("a", { class: "pdfLink", href: href || "#", title: href || "Go to the page" });
      Object.assign(link.style, {
        left: `calc(var(--total-scale-factor) * ${Math.min(x0, x1)}px)`,
        top: `calc(var(--total-scale-factor) * ${Math.min(y0, y1)}px)`,
        width: `calc(var(--total-scale-factor) * ${Math.abs(x1 - x0)}px)`,
        height: `calc(var(--total-scale-factor) * ${Math.abs(y1 - y0)}px)`,
      });
      if (href) Object.assign(link, { target: "_blank", rel: "noopener noreferrer" });
      else
        link.addEventListener("click", (ev) => {
          ev.preventDefault();
          goToDest(a.dest);
        });
      links.append(link);
    }
    box.dataset.text = "true";
  } catch {
    /* the page is still drawn without its text */
  }
}
async function goToDest(dest) {
  try {
    const explicit = typeof dest === "string" ? await shown.pdf.getDestination(dest) : dest;
    const ref = explicit && explicit[0];
    const p = Number.isInteger(ref) ? ref : await shown.pdf.getPageIndex(ref);
    const s = pdfPagesOf(view.cur.doc).indexOf(p);
    if (s >= 0) viewport.scrollTop = view.sheetTops[s] * view.scale;
  } catch {
    /* a link to nowhere does nothing */
  }
}

// The page menu: set by open.js (it changes the page's sheets).
export const pdfMenu = { items: null };
function sheetMenu(s, anchor) {
  if (pdfMenu.items) openMenu(anchor, pdfMenu.items(s));
}
// The sheets change (one put in): every page is drawn again where it now is.
export function redrawPdfSheets() {
  if (shown) for (const s of [...shown.sheets.keys()]) release(s);
  requestRender();
}

// The sizes of all pages, [w, h] points, once known: pdf.js tells them a page at a time.
export async function pageSizes(pdf, first) {
  const sizes = [];
  for (let p = 1; p <= pdf.numPages; p++) {
    const page = p === 1 && first ? first : await pdf.getPage(p);
    const vp = page.getViewport({ scale: 1 });
    sizes.push([vp.width, vp.height]);
  }
  return sizes;
}

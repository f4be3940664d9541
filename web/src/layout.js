import { $ } from "./dom.js";
import { contentExtent } from "./elements.js";
import {
  BASE_SCALE,
  FIT_MIN_W,
  FIT_MIN_W_NARROW,
  PAD,
  SHEET_GAP,
  SHEET_W,
  pagePoint,
  spanOf,
} from "./geometry.js";
import { clamp } from "./helpers.js";
import { sheetHeight, sheets, view } from "./state.js";
import { positionEditor } from "./textbox.js";
import { sizer, viewport } from "./viewport.js";

// The left and right edge, in page units, of what the automatic zoom fits into the
// window: the elements of all sheets, and at least the usual writing column.
export const fitMinWidth = () => (viewport.clientWidth < 500 ? FIT_MIN_W_NARROW : FIT_MIN_W);
function contentSpan() {
  return spanOf(contentExtent(sheets()), fitMinWidth());
}
export function layout() {
  if (!view.cur) return;
  if (!sheets().length) sheets().push([]);
  view.sheetTops = [];
  let y = 0;
  for (let s = 0; s < sheets().length; s++) {
    view.sheetTops.push(y);
    y += sheetHeight(s) + SHEET_GAP;
  }
  view.totalH = y - SHEET_GAP;
  // Automatic zoom: the width the page's content takes (at least a column of
  // writing) fills the window, up to 100 %; the empty margins may lie beyond the edges.
  // The span is taken when the page opens or the user asks for automatic zoom, so
  // that writing near an edge does not change the zoom under the pen.
  if (view.fitWidth) {
    if (!view.fitSpan) view.fitSpan = contentSpan();
    view.scale = clamp(
      (viewport.clientWidth - 2 * PAD) / (view.fitSpan[1] - view.fitSpan[0]),
      0.02,
      BASE_SCALE,
    );
  }
  const w = SHEET_W * view.scale + 2 * PAD;
  view.originX = Math.round(Math.max(PAD, (viewport.clientWidth - SHEET_W * view.scale) / 2));
  sizer.style.width = Math.ceil(Math.max(w, viewport.clientWidth)) + "px";
  sizer.style.height = Math.ceil(view.totalH * view.scale + 2 * PAD) + "px";
  // Where the page sits, for tools that map page units to the screen (tests, benchmark).
  Object.assign(viewport.dataset, { scale: view.scale, originX: view.originX, originY: PAD });
  $("zoomLabel").textContent = Math.round((view.scale / BASE_SCALE) * 100) + "%";
  $("zoomLabel").setAttribute(
    "aria-label",
    `Zoom ${Math.round((view.scale / BASE_SCALE) * 100)}%, automatic zoom`,
  );
  positionEditor();
}

// Client point -> sheet and sheet-local page units.
export function toPage(clientX, clientY, sheet = -1) {
  const r = viewport.getBoundingClientRect();
  return pagePoint(
    { left: r.left - viewport.scrollLeft, top: r.top - viewport.scrollTop },
    view,
    clientX,
    clientY,
    sheet,
  );
}
// Canvas transform that draws sheet s in page units on a viewport-sized canvas.
export function sheetTransform(ctx, s) {
  const k = view.scale * view.dpr;
  ctx.setTransform(
    k,
    0,
    0,
    k,
    (view.originX - viewport.scrollLeft) * view.dpr,
    (PAD + view.sheetTops[s] * view.scale - viewport.scrollTop) * view.dpr,
  );
}

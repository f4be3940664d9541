import { bbox, drawElement, drawIn, images, paperColor } from "../elements.js";
import { PAD, SHEET_W, TILE } from "../geometry.js";
import { syncPageLinks } from "../links.js";
import { syncReadableText } from "../readtext.js";
import { renderLive } from "./live.js";
import { renderTile } from "./paint.js";
import { painterQueued } from "./painters.js";
import { painting, sheetHeight, sheets, view } from "../state.js";
import { live, vctx, viewCanvas, viewport } from "../viewport.js";
import { drawBackdrop } from "../zoom.js";

const imagesLoaded = []; // pictures decoded since the last frame: their tiles are redrawn
export function imageOf(e) {
  let img = images.get(e);
  if (!img) {
    img = new Image();
    painting.imagesPending++;
    const done = () => {
      painting.imagesPending--;
      imagesLoaded.push(e);
      requestRender();
    };
    img.onload = done;
    img.onerror = done;
    img.src = e.src;
    images.set(e, img);
  }
  return img;
}

/* =====================================================================
   Rendering: the sheets are drawn from cached tiles; only the stroke in
   progress, the selection and fresh changes are drawn per frame, on the
   live layer. Tiles are rasterised by workers (the painters) from their own
   copy of the page, so the window stays responsive while a busy page fills
   in; where a worker can't draw, tiles are drawn here within a time budget.
   ===================================================================== */
export const tiles = new Map(); // "s:tx:ty" -> { image, fresh }, in LRU order
export const pending = new Map(); // tile key -> token of the painter request in flight
export const hidden = new Set(); // elements drawn on the live layer instead (moving, editing)
export const recent = new Map(); // changed element -> { s, keys }: on the live layer until its tiles are redrawn

export const newCanvas = (size) => {
  const c = document.createElement("canvas");
  c.width = c.height = size;
  return c;
};
function drawableOf(e) {
  const img = imageOf(e);
  return img.complete && img.naturalWidth ? img : null;
}
drawIn({ drawable: drawableOf });
// The open page as renderTile draws it here.
const windowPage = {
  sheets,
  sheetHeight,
  hidden,
  newCanvas,
  drawElement,
  seeThrough: () => painting.seeThrough,
};
// Whether a tile drawn in `part` (null: whole) holds the part `need` (null: whole).
const partHolds = (part, need) =>
  !part || (!!need && part.x0 <= need.x0 && part.y0 <= need.y0 && part.x1 >= need.x1 && part.y1 >= need.y1);

export function tileKeys(s, b) {
  const k = view.scale / TILE,
    keys = [];
  for (let ty = Math.max(0, Math.floor(b.y0 * k)); ty <= Math.floor(b.y1 * k); ty++) {
    for (let tx = Math.max(0, Math.floor(b.x0 * k)); tx <= Math.floor(b.x1 * k); tx++)
      keys.push(`${s}:${tx}:${ty}`);
  }
  return keys;
}
function dropTile(key) {
  const t = tiles.get(key);
  if (t && t.image.close) t.image.close();
  tiles.delete(key);
}
export function clearTiles() {
  for (const key of [...tiles.keys()]) dropTile(key);
  pending.clear();
  recent.clear();
  requestRender();
}
// Tiles under a box become out of date; they stay on screen until redrawn.
export function invalidate(s, b) {
  if (!b) return;
  for (const key of tileKeys(s, b)) {
    const t = tiles.get(key);
    if (t) t.fresh = false;
    pending.delete(key);
  }
  requestRender();
}
export function tileDone(key, image, part = null) {
  dropTile(key);
  tiles.set(key, { image, fresh: true, part });
  const s = +key.split(":")[0];
  for (const [e, r] of recent) if (r.s === s && r.keys.delete(key) && !r.keys.size) recent.delete(e);
}

export function requestRender() {
  if (!painting.frame) painting.frame = requestAnimationFrame(render);
}
// Resolves once everything in view is drawn.
const drawnWaiting = [];
export const viewDrawn = () =>
  new Promise((resolve) => {
    drawnWaiting.push(resolve);
    requestRender();
  });
// The same, or after `ms` at the latest: a hidden window draws no frames.
export const viewDrawnOr = (ms) =>
  Promise.race([viewDrawn(), new Promise((resolve) => setTimeout(resolve, ms))]);

// Asks for tile (s, tx, ty), or the part `need` of it that is in view, unless it is up to
// date or on its way: from a painter, or drawn here while the frame's time budget lasts.
// With `batch`, a painter's tile joins the batch, for sendTiles, rather than going at once.
function askTile(s, tx, ty, budgetEnd, need = null, batch = null) {
  const key = `${s}:${tx}:${ty}`,
    tile = tiles.get(key),
    asked = pending.get(key);
  if ((tile && tile.fresh && partHolds(tile.part, need)) || (asked && partHolds(asked.part, need))) return;
  if (painting.painters.length) {
    const token = ++painting.tileToken;
    pending.set(key, { token, part: need });
    const area = need ? (need.x1 - need.x0) * (need.y1 - need.y0) : TILE * TILE;
    const t = { key, token, s, tx, ty, part: need, area };
    if (batch) batch.push(t);
    else sendTiles([t]);
  } else if (performance.now() < budgetEnd) {
    tileDone(key, renderTile(windowPage, s, tx, ty, need), need);
  }
}
// Tiles to the painters: those of a sheet in blocks of neighbours, one block a painter,
// each block drawn at once (where a tile is a whole number of device pixels wide); each
// block to the painter with the least still to draw, so that the view is shared evenly.
function sendTiles(list) {
  const n = painting.painters.length,
    whole = Number.isInteger(TILE * view.dpr);
  for (const s of new Set(list.map((t) => t.s))) {
    const mine = list.filter((t) => t.s === s);
    for (const block of whole ? blocksOf(mine, n) : mine.map((t) => [t])) {
      const area = block.reduce((a, t) => a + t.area, 0);
      const i = painterQueued.indexOf(Math.min(...painterQueued));
      painterQueued[i] += area;
      const tiles = block.map(({ key, token, tx, ty, part, area }) => ({ key, token, tx, ty, part, area }));
      painting.painters[i].postMessage({
        type: "tiles",
        s,
        list: tiles,
        scale: view.scale,
        dpr: view.dpr,
        dark: view.dark,
      });
    }
  }
}
// Up to n blocks of whole columns of tiles, or of whole rows, each about an n-th of the
// tiles' area: of the two, the one whose biggest block is the smaller.
function blocksOf(list, n) {
  const biggest = (blocks) => Math.max(...blocks.map((b) => b.reduce((a, t) => a + t.area, 0)));
  const byColumn = blocksAlong(list, n, "tx"),
    byRow = blocksAlong(list, n, "ty");
  return biggest(byRow) < biggest(byColumn) ? byRow : byColumn;
}
function blocksAlong(list, n, axis) {
  const lines = new Map();
  for (const t of [...list].sort((a, b) => a[axis] - b[axis])) {
    if (!lines.has(t[axis])) lines.set(t[axis], []);
    lines.get(t[axis]).push(t);
  }
  const total = list.reduce((a, t) => a + t.area, 0),
    blocks = [[]];
  let done = 0;
  for (const line of lines.values()) {
    const area = line.reduce((a, t) => a + t.area, 0);
    if (
      blocks[blocks.length - 1].length &&
      blocks.length < n &&
      done + area / 2 > (total * blocks.length) / n
    )
      blocks.push([]);
    blocks[blocks.length - 1].push(...line);
    done += area;
  }
  return blocks;
}
// The part of a tile whose top-left corner is at (x, y) in the view that lies in the view
// of w by h, with `margin` around it; null when that is the whole tile.
const VIEW_MARGIN = 48;
function partInView(x, y, w, h, margin = 0) {
  const part = {
    x0: Math.max(0, -margin - x),
    y0: Math.max(0, -margin - y),
    x1: Math.min(TILE, w + margin - x),
    y1: Math.min(TILE, h + margin - y),
  };
  return part.x0 <= 0 && part.y0 <= 0 && part.x1 >= TILE && part.y1 >= TILE ? null : part;
}
// The tile rows of sheet s between the view's top and bottom (CSS px), clipped to the sheet.
function tileRange(s, sl, st, w, top, bottom) {
  const left = view.originX - sl,
    y = PAD + view.sheetTops[s] * view.scale - st;
  const sw = SHEET_W * view.scale,
    sh = sheetHeight(s) * view.scale;
  return {
    left,
    top: y,
    tx0: Math.max(0, Math.floor(-left / TILE)),
    tx1: Math.floor((Math.min(w, left + sw) - left - 1) / TILE),
    ty0: Math.max(0, Math.floor((top - y) / TILE)),
    ty1: Math.floor((Math.min(bottom, y + sh) - y - 1) / TILE),
  };
}
// Once the view is complete and the painters idle, the tiles half a screen above and
// below it are drawn ahead, nearest first, so that scrolling finds them ready (not on
// high-density screens, whose tiles take four times the memory).
const drawsAhead = () => painting.painters.length > 0 && view.dpr <= 1.5;
function drawAhead(sl, st, w, h) {
  if (!drawsAhead() || pending.size) return;
  for (let s = 0; s < sheets().length; s++) {
    const r = tileRange(s, sl, st, w, -h / 2, h * 1.5);
    const rows = [];
    for (let ty = r.ty0; ty <= r.ty1; ty++) rows.push(ty);
    const mid = (h / 2 - r.top) / TILE;
    rows.sort((a, b) => Math.abs(a - mid) - Math.abs(b - mid));
    for (const ty of rows) for (let tx = r.tx0; tx <= r.tx1; tx++) askTile(s, tx, ty, 0);
  }
}

// Asks for the tiles in view (w by h, scrolled to sl, st), those for the painters at once.
// A new tile is drawn where it is in view first, the rest once the view is complete; a part
// that a scroll outgrew is asked again with a margin, for the next small scroll; a whole
// tile that went out of date (an edit) is drawn whole again at once.
function askView(sl, st, w, h, budgetEnd) {
  const batch = [];
  for (let s = 0; s < sheets().length; s++) {
    const r = tileRange(s, sl, st, w, 0, h);
    if (r.top > h || r.top + sheetHeight(s) * view.scale < 0) continue;
    for (let ty = r.ty0; ty <= r.ty1; ty++)
      for (let tx = r.tx0; tx <= r.tx1; tx++) {
        const x = r.left + tx * TILE,
          y = r.top + ty * TILE;
        const seen = partInView(x, y, w, h),
          old = tiles.get(`${s}:${tx}:${ty}`);
        const need =
          old && old.part && !partHolds(old.part, seen) ? partInView(x, y, w, h, VIEW_MARGIN) : seen;
        askTile(s, tx, ty, budgetEnd, old && !old.part ? null : need, batch);
      }
  }
  sendTiles(batch);
  if (painting.markAsked) {
    painting.markAsked = false;
    performance.mark("skeinfold-view-asked");
  }
}

export function render() {
  painting.frame = 0;
  const w = viewport.clientWidth,
    h = viewport.clientHeight;
  // The tiles are asked for before anything is painted here: the painters start at once.
  if (view.cur) {
    for (const e of imagesLoaded.splice(0)) {
      const s = sheets().findIndex((list) => list.includes(e));
      if (s >= 0 && !painting.painters.length) invalidate(s, bbox(e));
    }
    askView(viewport.scrollLeft, viewport.scrollTop, w, h, performance.now() + 14);
  }
  syncPageLinks();
  syncReadableText();
  if (painting.under) painting.under.sync();
  const pw = Math.round(w * view.dpr),
    ph = Math.round(h * view.dpr);
  if (viewCanvas.width !== pw || viewCanvas.height !== ph) {
    viewCanvas.width = live.width = pw;
    viewCanvas.height = live.height = ph;
    viewCanvas.style.width = live.style.width = w + "px";
    viewCanvas.style.height = live.style.height = h + "px";
  }
  vctx.setTransform(1, 0, 0, 1, 0, 0);
  vctx.clearRect(0, 0, pw, ph);
  if (!view.cur) return;
  const sl = viewport.scrollLeft,
    st = viewport.scrollTop;
  let missing = false;
  // Room for the view's tiles and those drawn ahead (two screens' height in all).
  const maxTiles =
    (Math.ceil(w / TILE) + 2) * (drawsAhead() ? 2 * Math.ceil(h / TILE) + 4 : Math.ceil(h / TILE) + 2) + 8;
  for (let s = 0; s < sheets().length; s++) {
    const r = tileRange(s, sl, st, w, 0, h),
      left = r.left,
      top = r.top;
    const sw = SHEET_W * view.scale,
      sh = sheetHeight(s) * view.scale;
    if (top > h || top + sh < 0) continue;
    vctx.save();
    vctx.shadowColor = "rgba(20,16,40,.18)";
    vctx.shadowBlur = 12 * view.dpr;
    vctx.shadowOffsetY = 2 * view.dpr;
    vctx.fillStyle = paperColor();
    vctx.fillRect(left * view.dpr, top * view.dpr, sw * view.dpr, sh * view.dpr);
    vctx.restore();
    if (view.backdrop) {
      vctx.save();
      vctx.beginPath();
      vctx.rect(left * view.dpr, top * view.dpr, sw * view.dpr, sh * view.dpr);
      vctx.clip();
      drawBackdrop();
      vctx.restore();
    }
    if (painting.under) painting.under.draw(s, left, top);
    for (let ty = r.ty0; ty <= r.ty1; ty++)
      for (let tx = r.tx0; tx <= r.tx1; tx++) {
        const key = `${s}:${tx}:${ty}`,
          x = left + tx * TILE,
          y = top + ty * TILE;
        const seen = partInView(x, y, w, h),
          tile = tiles.get(key);
        if (tile) {
          tiles.delete(key);
          tiles.set(key, tile);
        } // most recently used last
        if (!tile || !tile.fresh || !partHolds(tile.part, seen)) missing = true;
        if (tile) vctx.drawImage(tile.image, Math.round(x * view.dpr), Math.round(y * view.dpr));
      }
  }
  for (const key of tiles.keys()) {
    if (tiles.size <= maxTiles) break;
    dropTile(key);
  }
  if (missing && !painting.painters.length) requestRender();
  if (!missing) {
    view.backdrop = null;
    drawAhead(sl, st, w, h);
    for (const resolve of drawnWaiting.splice(0)) resolve();
  }
  // "drawn": everything in view is drawn (pictures may still be decoding).
  viewport.dataset.drawn = String(!missing);
  viewport.dataset.state =
    missing || painting.imagesPending || painting.painterImages || view.cur.parsing ? "loading" : "ready";
  renderLive();
}

// A painter: a worker that draws tiles of the open page from its own copy of it, so that
// the window stays responsive while a busy page fills in. The window gives it the page
// ("load", "layout"), its edits ("change", "heights", "hide") and asks for tiles ("tiles");
// the first painter also reads the window's last page at start-up ("read"), before the
// window's script has run.
import {
  bbox,
  bboxes,
  boxAround,
  drawElement as drawAny,
  drawIn,
  inkStyle,
  overlaps,
  paperColor,
} from "./elements.js";
import { contentExtent } from "./elements.js";
import { SHEET_H, SHEET_W, TILE } from "./geometry.js";
import { clamp } from "./helpers.js";
import { entryBytes, pageEntry, parseDoc } from "./pagefile.js";
import { packMessage } from "./packwork.js";
import { renderTile, tileArea } from "./render/paint.js";
import { view } from "./state.js";

const W = { sheets: [], heights: [], seeThrough: false },
  byId = new Map(),
  bitmaps = new Map(),
  decoding = new Map();
let pendingImages = 0;
const hidden = new Set();
const sheets = () => W.sheets,
  sheetHeight = (s) => W.heights[s] || 0;
const newCanvas = (size) => new OffscreenCanvas(size, size);
// Pictures are decoded once each, when a tile first shows them: a tile waits for its
// pictures, so that the view is drawn once, whole, and pictures out of view cost nothing.
// Pictures a tile was drawn without all the same (one that came in with an edit while
// the tile waited): once decoded, their tiles are drawn again.
const missed = new Set();
function decode(src) {
  let done = decoding.get(src);
  if (!done) {
    pendingImages++;
    done = fetch(src)
      .then((r) => r.blob())
      .then((blob) => createImageBitmap(blob))
      .then(
        (bmp) => bitmaps.set(src, bmp),
        () => bitmaps.set(src, null),
      )
      .finally(() => {
        pendingImages--;
        self.postMessage({ type: "image", src, images: pendingImages, redraw: missed.delete(src) });
      });
    decoding.set(src, done);
  }
  return done;
}
function drawableOf(e) {
  const b = bitmaps.get(e.src);
  if (!b && !bitmaps.has(e.src)) {
    missed.add(e.src);
    decode(e.src);
  }
  return b || null;
}
// The page's elements for another painter as typed arrays, handed over without a copy:
// rebuilt there far quicker than the page's text is parsed. Ink strokes go as their points
// and a style each (told apart by its values and their types); the other elements (text,
// pictures, anything unusual) as they are. Each stroke's box, needed to lay the page out
// and to draw it, is taken on the same pass over the points.
const styleKey = (e) =>
  [e.color, e.opacity, e.size, e.tip, e.smooth, e.shape].map((v) => typeof v + ":" + v).join("\u0001");
// The number of stroke e's style among `styles`, which gains it when it is new (`ids`: each
// style's key to its number).
function styleIdOf(e, ids, styles) {
  const key = styleKey(e);
  if (!ids.has(key)) {
    ids.set(key, styles.length);
    styles.push({
      color: e.color,
      opacity: e.opacity,
      size: e.size,
      tip: e.tip,
      smooth: e.smooth,
      shape: e.shape,
    });
  }
  return ids.get(key);
}
function layoutOf(lists) {
  let n = 0,
    points = 0;
  for (const list of lists)
    for (const e of list) {
      n++;
      points += e.points.length;
    }
  const xs = new Float64Array(points),
    ys = new Float64Array(points),
    ps = new Float64Array(points);
  const ends = new Uint32Array(n),
    style = new Int32Array(n),
    styles = [],
    styleIds = new Map(),
    others = [];
  let i = 0,
    k = 0;
  for (const list of lists)
    for (const e of list) {
      const from = k;
      let plain = e.shape !== "image" && typeof e.text !== "string",
        x0 = Infinity,
        y0 = Infinity,
        x1 = -Infinity,
        y1 = -Infinity,
        pressed = false;
      for (const q of e.points) {
        if (!plain) break;
        const x = q && q.x,
          y = q && q.y,
          p = q && q.p;
        if (typeof x !== "number" || typeof y !== "number" || (p !== undefined && typeof p !== "number")) {
          plain = false;
          break;
        }
        xs[k] = x;
        ys[k] = y;
        ps[k] = p === undefined ? NaN : p;
        k++;
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
        if (p !== undefined) pressed = true;
      }
      style[i] = -1;
      if (plain) {
        style[i] = styleIdOf(e, styleIds, styles);
        if (k > from && !bboxes.has(e)) bboxes.set(e, boxAround(e, x0, y0, x1, y1, pressed));
      } else {
        k = from;
        others.push(e);
      }
      ends[i++] = k;
    }
  return { counts: lists.map((list) => list.length), xs, ys, ps, ends, style, styles, others };
}
// The page's elements read straight from its JSON (UTF-8 bytes) into the arrays layoutOf
// makes, without an object for each point (a busy page has hundreds of thousands): the
// points of a stroke are read here when they are plain numbers, everything else goes to
// JSON.parse, each element without its points, so that values read exactly as they would
// from the whole text. Gives { top, layout }, top being the page without its elements;
// null for anything unusual (a key with escapes, a key given twice, a sheet or element of
// another type, a text JSON.parse rejects), which is then read the usual way.
function scanPage(bytes) {
  try {
    return scanPageBytes(bytes);
  } catch {
    return null;
  }
}
const TEN = [1];
for (let e = 1; e <= 22; e++) TEN.push(TEN[e - 1] * 10); // exact up to 1e22
const POINTS = [...new TextEncoder().encode('"points"')],
  SHEETS = [...new TextEncoder().encode('"strokesByPage"')];
function scanPageBytes(bytes) {
  const n = bytes.length,
    cap = Math.floor(n / 13) + 1; // a point takes 13 bytes at least
  const xs = new Float64Array(cap),
    ys = new Float64Array(cap),
    ps = new Float64Array(cap);
  const ends = [],
    style = [],
    styles = [],
    styleIds = new Map(),
    others = [],
    counts = [];
  const decoder = new TextDecoder(),
    text = (a, b) => decoder.decode(bytes.subarray(a, b));
  let k = 0;
  const space = (i) => {
    let c = bytes[i];
    while (c === 32 || c === 10 || c === 13 || c === 9) c = bytes[++i];
    return i;
  };
  // Whether the key from its quote at q to the one at j is `word` (quotes included).
  const isKey = (q, j, word) => {
    if (j - q + 1 !== word.length) return false;
    for (let i = 1; i < word.length - 1; i++) if (bytes[q + i] !== word[i]) return false;
    return true;
  };
  // The closing quote of the key at i; -1 when it holds an escape (or does not end).
  const keyEnd = (i) => {
    for (let j = i + 1; j < n; j++) {
      const c = bytes[j];
      if (c === 34) return j;
      if (c === 92) return -1;
    }
    return -1;
  };
  // The end of the value at i, found by its brackets and strings only (JSON.parse checks
  // what it holds later); -1 when it does not end.
  const skip = (i) => {
    for (let depth = 0; i < n; i++) {
      const c = bytes[i];
      if (c === 34) {
        for (i++; i < n && bytes[i] !== 34; i++) if (bytes[i] === 92) i++;
        if (i >= n) return -1;
        if (!depth) return i + 1;
      } else if (c === 91 || c === 123) depth++;
      else if (c === 93 || c === 125) {
        if (!depth) return i;
        if (!--depth) return i + 1;
      } else if (!depth && (c === 44 || c === 32 || c === 10 || c === 13 || c === 9)) return i;
    }
    return -1;
  };
  // The members of the object whose "{" is at i: member(key's quote, its closing quote,
  // the value's start) gives the value's end. The object's end, or -1.
  const members = (i, member) => {
    i = space(i + 1);
    if (bytes[i] === 125) return i + 1;
    for (;;) {
      if (bytes[i] !== 34) return -1;
      const j = keyEnd(i);
      if (j < 0) return -1;
      const colon = space(j + 1);
      if (bytes[colon] !== 58) return -1;
      i = member(i, j, space(colon + 1));
      if (i < 0) return -1;
      i = space(i);
      if (bytes[i] === 125) return i + 1;
      if (bytes[i] !== 44) return -1;
      i = space(i + 1);
    }
  };
  // The items of the list whose "[" is at i, item(i) giving each one's end. The list's end, or -1.
  const items = (i, item) => {
    i = space(i + 1);
    if (bytes[i] === 93) return i + 1;
    for (;;) {
      i = item(i);
      if (i < 0) return -1;
      i = space(i);
      if (bytes[i] === 93) return i + 1;
      if (bytes[i] !== 44) return -1;
      i = space(i + 1);
    }
  };
  // A stroke's points, the list at i, into the arrays from k on: the list's end, or -1
  // (k as it was) unless each point is { x, y } or { x, y, p } of numbers. One loop with
  // the numbers read in place: it runs once, so it has to be quick before it is warm.
  // Up to 15 digits, the digits as an integer divided by a power of ten is the correctly
  // rounded value, as JSON.parse gives; longer numbers and exponents go to Number().
  const pointsAt = (i) => {
    let q = k;
    i = space(i + 1);
    if (bytes[i] === 93) return i + 1;
    for (;;) {
      if (bytes[i] !== 123) return -1;
      let x = 0,
        y = 0,
        p = NaN,
        seen = 0;
      i = space(i + 1);
      for (;;) {
        if (bytes[i] !== 34 || bytes[i + 2] !== 34) return -1;
        const name = bytes[i + 1],
          bit = name === 120 ? 1 : name === 121 ? 2 : name === 112 ? 4 : 0;
        if (!bit || seen & bit) return -1;
        seen |= bit;
        i = space(i + 3);
        if (bytes[i] !== 58) return -1;
        i = space(i + 1);
        const from = i;
        let c = bytes[i],
          m = 0,
          digits = 0,
          scale = 0,
          v = 0;
        if (c === 45) c = bytes[++i];
        if (c === 48) {
          digits = 1;
          c = bytes[++i];
        } else if (c >= 49 && c <= 57) {
          do {
            m = m * 10 + c - 48;
            digits++;
            c = bytes[++i];
          } while (c >= 48 && c <= 57);
        } else return -1;
        if (c === 46) {
          c = bytes[++i];
          if (!(c >= 48 && c <= 57)) return -1;
          do {
            m = m * 10 + c - 48;
            digits++;
            scale++;
            c = bytes[++i];
          } while (c >= 48 && c <= 57);
        }
        if (c === 101 || c === 69) {
          c = bytes[++i];
          if (c === 43 || c === 45) c = bytes[++i];
          if (!(c >= 48 && c <= 57)) return -1;
          do c = bytes[++i];
          while (c >= 48 && c <= 57);
          digits = Infinity;
        }
        if (digits > 15) v = Number(text(from, i));
        else v = bytes[from] === 45 ? -(m / TEN[scale]) : m / TEN[scale];
        if (bit === 1) x = v;
        else if (bit === 2) y = v;
        else p = v;
        i = space(i);
        if (bytes[i] === 125) break;
        if (bytes[i] !== 44) return -1;
        i = space(i + 1);
      }
      if ((seen & 3) !== 3) return -1;
      xs[q] = x;
      ys[q] = y;
      ps[q] = p;
      q++;
      i = space(i + 1);
      if (bytes[i] === 93) {
        k = q;
        return i + 1;
      }
      if (bytes[i] !== 44) return -1;
      i = space(i + 1);
    }
  };
  // Strokes mostly share their text but for the points: each such text is parsed once,
  // found again by a hash of its bytes (those before and after the points).
  const known = new Map(); // hash -> [{ head, tail, id }]
  const same = (a, b, c) => {
    if (c.length !== b - a) return false;
    for (let i = 0; i < c.length; i++) if (bytes[a + i] !== c[i]) return false;
    return true;
  };
  const hashOf = (a, b, h) => {
    for (let i = a; i < b; i++) h = Math.imul(h ^ bytes[i], 16777619);
    return h;
  };
  // One element: a plain stroke into the arrays, anything else kept as parsed.
  const element = (i) => {
    if (bytes[i] !== 123) return -1;
    const from = k;
    let at = -1,
      after = -1,
      twice = false;
    const end = members(i, (q, j, v) => {
      if (!isKey(q, j, POINTS)) return skip(v);
      twice = at >= 0;
      at = v;
      after = bytes[v] === 91 ? pointsAt(v) : -1;
      return after >= 0 ? after : skip(v);
    });
    if (end < 0 || twice) return -1;
    let id;
    if (after >= 0) {
      const hash = hashOf(after, end, hashOf(i, at, 0x811c9dc5)),
        list = known.get(hash) || [];
      const hit = list.find((r) => same(i, at, r.head) && same(after, end, r.tail));
      if (hit) id = hit.id;
      else {
        const e = JSON.parse(text(i, at) + "[]" + text(after, end));
        if (e.shape === "image" || typeof e.text === "string") id = -1;
        else id = styleIdOf(e, styleIds, styles);
        list.push({ head: bytes.slice(i, at), tail: bytes.slice(after, end), id });
        known.set(hash, list);
      }
      if (id < 0) {
        k = from;
        others.push(JSON.parse(text(i, end)));
      }
    } else {
      const e = JSON.parse(text(i, end));
      if (!Array.isArray(e.points)) return end; // no element: left out, as normalDoc does
      id = -1;
      others.push(e);
    }
    style.push(id);
    ends.push(k);
    counts[counts.length - 1]++;
    return end;
  };
  const sheet = (i) => {
    if (bytes[i] !== 91) return -1;
    counts.push(0);
    return items(i, element);
  };
  // The page: its elements here, the rest parsed with an empty list in their place.
  let at = -1,
    after = -1;
  const start = space(0);
  if (bytes[start] !== 123) return null;
  const end = members(start, (q, j, v) => {
    if (!isKey(q, j, SHEETS)) return skip(v);
    if (at >= 0) return -1;
    at = v;
    after = bytes[v] === 91 ? items(v, sheet) : -1;
    return after;
  });
  if (end < 0 || at < 0 || space(end) !== n) return null;
  const top = JSON.parse(text(0, at) + "[]" + text(after, n));
  if (!counts.length) counts.push(0);
  const layout = {
    counts,
    xs: xs.slice(0, k),
    ys: ys.slice(0, k),
    ps: ps.slice(0, k),
    ends: Uint32Array.from(ends),
    style: Int32Array.from(style),
    styles,
    others,
  };
  return { top, layout };
}
// A stroke rebuilt from the arrays: its box is known at once, its points are made when
// it is first drawn (most strokes of a busy page are out of view for a while).
class Ink {
  constructor(style, l, from, to) {
    Object.assign(this, style);
    this.arrays = l;
    this.from = from;
    this.to = to;
    this.pressed = false;
  }
  // Its line as tracePath traces it, straight from the arrays (ink without pressure).
  trace(target) {
    const { xs, ys } = this.arrays,
      from = this.from,
      to = this.to;
    target.moveTo(xs[from], ys[from]);
    if (to - from === 1) {
      target.lineTo(xs[from] + 0.01, ys[from]);
      return;
    }
    if (!this.smooth || to - from < 3) {
      for (let k = from + 1; k < to; k++) target.lineTo(xs[k], ys[k]);
      return;
    }
    for (let k = from + 1; k < to - 1; k++)
      target.quadraticCurveTo(xs[k], ys[k], (xs[k] + xs[k + 1]) / 2, (ys[k] + ys[k + 1]) / 2);
    target.lineTo(xs[to - 1], ys[to - 1]);
  }
  get points() {
    const l = this.arrays,
      pts = [];
    for (let k = this.from; k < this.to; k++)
      pts.push(Number.isNaN(l.ps[k]) ? { x: l.xs[k], y: l.ys[k] } : { x: l.xs[k], y: l.ys[k], p: l.ps[k] });
    Object.defineProperty(this, "points", {
      value: pts,
      writable: true,
      enumerable: true,
      configurable: true,
    });
    return pts;
  }
}
function fromLayout(l) {
  let i = 0,
    k = 0,
    o = 0;
  return l.counts.map((count) => {
    const list = [];
    for (let c = 0; c < count; c++, i++) {
      const from = k,
        end = l.ends[i];
      k = end;
      if (l.style[i] < 0) {
        list.push(l.others[o++]);
        continue;
      }
      const e = new Ink(l.styles[l.style[i]], l, from, end);
      if (end > from) {
        let x0 = Infinity,
          y0 = Infinity,
          x1 = -Infinity,
          y1 = -Infinity,
          pressed = false;
        for (let j = from; j < end; j++) {
          const x = l.xs[j],
            y = l.ys[j];
          if (x < x0) x0 = x;
          if (x > x1) x1 = x;
          if (y < y0) y0 = y;
          if (y > y1) y1 = y;
          if (!Number.isNaN(l.ps[j])) pressed = true;
        }
        bboxes.set(e, boxAround(e, x0, y0, x1, y1, pressed));
        e.pressed = pressed;
      }
      list.push(e);
    }
    return list;
  });
}
function pointCount(e) {
  return e instanceof Ink ? e.to - e.from : Array.isArray(e.points) ? e.points.length : 0;
}
// Ink without pressure is traced from the arrays straight onto the canvas: far quicker
// than making its points and a Path2D, and drawn the same. The rest as the page draws it.
function drawElement(ctx, e, fresh = false) {
  if (!(e instanceof Ink) || e.pressed || e.to === e.from) {
    drawAny(ctx, e, fresh);
    return;
  }
  ctx.save();
  ctx.globalAlpha = clamp(e.opacity == null ? 1 : +e.opacity, 0.02, 1);
  inkStyle(ctx, e);
  ctx.beginPath();
  e.trace(ctx);
  ctx.stroke();
  ctx.restore();
}
drawIn({ drawable: drawableOf, pointCount });
// The painter's copy of the page as renderTile draws it.
const painterPage = { sheets, sheetHeight, hidden, newCanvas, drawElement, seeThrough: () => W.seeThrough };
// The left and right edge of the page's elements, as contentExtent gives them, without
// making the points of strokes rebuilt from arrays: their boxes are known.
function extentOf(lists) {
  let [x0, x1] = contentExtent(lists.map((list) => list.filter((e) => !(e instanceof Ink))));
  for (const list of lists)
    for (const e of list) {
      if (!(e instanceof Ink) || e.to === e.from) continue;
      const b = bbox(e);
      if (b.x0 < x0) x0 = b.x0;
      if (b.x1 > x1) x1 = b.x1;
    }
  return [x0, x1];
}
// The pictures of sheet s in `area` (page units) that are still to be decoded.
function picturesToDecode(s, area) {
  const waits = [];
  for (const e of W.sheets[s] || []) {
    if (e.shape === "image" && e.src && !bitmaps.has(e.src) && overlaps(bbox(e), area))
      waits.push(decode(e.src));
  }
  return waits;
}
// The canvas areas are drawn on, kept from one area to the next: a new canvas costs a
// painter tens of milliseconds before it draws anything. Made now, while the painter waits
// for its first page; made again, larger, for an area it cannot hold.
let areaCanvas = null;
function canvasFor(w, h) {
  if (!areaCanvas || areaCanvas.width < w || areaCanvas.height < h) {
    areaCanvas = new OffscreenCanvas(
      Math.max(w, areaCanvas ? areaCanvas.width : 0),
      Math.max(h, areaCanvas ? areaCanvas.height : 0),
    );
    areaCanvas.getContext("2d").clearRect(0, 0, 1, 1);
  }
  return areaCanvas;
}
canvasFor(1024, 1024);
const WHOLE = { x0: 0, y0: 0, x1: TILE, y1: TILE };
// The device pixels (tile size a whole number of them) that tile t's part covers, and
// the rectangle around the parts of all tiles in `list`.
function pixelsOf(t, dpr) {
  const p = t.part || WHOLE,
    side = TILE * dpr;
  return {
    x0: t.tx * side + Math.floor(p.x0 * dpr),
    y0: t.ty * side + Math.floor(p.y0 * dpr),
    x1: t.tx * side + Math.ceil(p.x1 * dpr),
    y1: t.ty * side + Math.ceil(p.y1 * dpr),
  };
}
function regionOf(list, dpr) {
  const px = list.map((t) => pixelsOf(t, dpr));
  const r = {
    x0: Math.min(...px.map((q) => q.x0)),
    y0: Math.min(...px.map((q) => q.y0)),
    x1: Math.max(...px.map((q) => q.x1)),
    y1: Math.max(...px.map((q) => q.y1)),
  };
  // The region in page units at `scale`.
  r.area = (scale) => {
    const k = scale * dpr;
    return { x0: r.x0 / k, y0: r.y0 / k, x1: r.x1 / k, y1: r.y1 / k };
  };
  return r;
}
// Sheet s drawn in region r as renderTile draws a tile, at the top left of the kept
// canvas; the rest of it left transparent.
function renderRegion(s, r) {
  const w = r.x1 - r.x0,
    h = r.y1 - r.y0,
    c = canvasFor(w, h),
    ctx = c.getContext("2d");
  ctx.save();
  ctx.clearRect(0, 0, c.width, c.height);
  ctx.beginPath();
  ctx.rect(0, 0, w, h);
  ctx.clip();
  const k = view.scale * view.dpr;
  ctx.setTransform(k, 0, 0, k, -r.x0, -r.y0);
  ctx.beginPath();
  ctx.rect(0, 0, SHEET_W, sheetHeight(s));
  ctx.clip();
  if (!W.seeThrough) {
    ctx.fillStyle = paperColor();
    ctx.fillRect(0, 0, SHEET_W, sheetHeight(s));
  }
  const area = r.area(view.scale);
  for (const e of sheets()[s]) if (!hidden.has(e) && overlaps(bbox(e), area)) drawElement(ctx, e);
  ctx.restore();
  return c;
}
// Tile t cut out of region r as drawn (a promise of its bitmap): its square of the region,
// transparent where it reaches beyond. The region holds the tile's part and, at most, more
// of the page as drawn. Cut this way, no canvas is made for a tile.
function cutTile(drawn, r, t, dpr) {
  const side = TILE * dpr;
  return createImageBitmap(drawn, t.tx * side - r.x0, t.ty * side - r.y0, side, side);
}
// The page to draw from now on: its sheets' elements, numbered from firstId, and heights.
function use(lists, heights, firstId) {
  W.sheets = lists;
  W.heights = heights;
  hidden.clear();
  byId.clear();
  let id = firstId;
  for (const list of W.sheets) for (const e of list) byId.set(id++, e);
}
const heightsOf = (doc) =>
  doc.strokesByPage.map((_, s) => SHEET_H + (Number(doc.pageExtra && doc.pageExtra[s]) || 0));
// A page's JSON (UTF-8 bytes) read for drawing: its sheets' elements, their heights, and the
// arrays it was read into (null when it was read the usual way).
function pageOf(bytes) {
  const page = scanPage(bytes);
  if (!page) {
    const doc = parseDoc(new TextDecoder().decode(bytes));
    return { lists: doc.strokesByPage, heights: heightsOf(doc), layout: null };
  }
  const { top, layout } = page;
  return {
    lists: fromLayout(layout),
    heights: heightsOf({ pageExtra: top.pageExtra, strokesByPage: layout.counts }),
    layout,
  };
}
const arraysOf = (l) => [l.xs.buffer, l.ys.buffer, l.ps.buffer, l.ends.buffer, l.style.buffer];
// The page this painter read at start-up (the window's last page) is taken as if loaded,
// unless the window has loaded one meanwhile; the window is told either way, with what
// it needs to lay the page out and the page for the other painters.
let loaded = false;
const now = () => performance.timeOrigin + performance.now();
async function readEarly(m) {
  const res = await fetch(m.url, { cache: "no-store", headers: m.headers });
  if (!res.ok) return null;
  const bytes = new Uint8Array(await res.arrayBuffer()),
    readAt = now();
  const entry = pageEntry(bytes),
    raw = await entryBytes(entry);
  return { raw, crc: entry.crc, tag: res.headers.get("ETag"), readAt, inflatedAt: now() };
}
function takeEarly(r) {
  let read = null;
  try {
    if (!loaded && r) read = pageOf(r.raw);
  } catch {
    /* damaged: the window reads it and tells */
  }
  if (!read) {
    self.postMessage({ type: "early", page: null, images: pendingImages });
    return;
  }
  const parsedAt = now();
  use(read.lists, read.heights, 1);
  // The arrays go to the other painters; this one keeps its own, which its strokes read.
  const l = read.layout,
    layout = l
      ? {
          ...l,
          xs: l.xs.slice(),
          ys: l.ys.slice(),
          ps: l.ps.slice(),
          ends: l.ends.slice(),
          style: l.style.slice(),
        }
      : layoutOf(W.sheets);
  const page = {
    raw: r.raw,
    crc: r.crc,
    tag: r.tag,
    readAt: r.readAt,
    inflatedAt: r.inflatedAt,
    parsedAt,
    extent: extentOf(W.sheets),
    heights: W.heights,
    firstId: 1,
    layout,
  };
  self.postMessage({ type: "early", page, images: pendingImages }, [r.raw.buffer, ...arraysOf(layout)]);
}
self.onmessage = async ({ data: m }) => {
  if (m.type === "read") {
    readEarly(m)
      .catch(() => null)
      .then(takeEarly);
  } else if (m.type === "load") {
    loaded = true;
    const read = pageOf(typeof m.text === "string" ? new TextEncoder().encode(m.text) : m.text);
    use(read.lists, read.heights, m.firstId);
    W.seeThrough = !!m.seeThrough;
    // What the window needs to lay the page out before it has parsed the page itself.
    if (m.report)
      self.postMessage({
        type: "parsed",
        token: m.report,
        extent: extentOf(W.sheets),
        heights: W.heights,
        images: pendingImages,
      });
  } else if (m.type === "layout") {
    use(fromLayout(m.layout), m.heights, m.firstId);
    W.seeThrough = false;
  } else if (m.type === "change") {
    const arr = W.sheets[m.s];
    if (m.to) byId.set(m.toId, m.to);
    if (m.from && m.to) arr[m.i] = m.to;
    else if (m.to) arr.splice(m.i, 0, m.to);
    else arr.splice(m.i, 1);
  } else if (m.type === "heights") {
    W.heights = m.heights;
  } else if (m.type === "hide") {
    if (m.clear) hidden.clear();
    else {
      const e = byId.get(m.id);
      if (e) {
        if (m.on) hidden.add(e);
        else hidden.delete(e);
      }
    }
  } else if (packMessage(m)) {
    // a save of the window's page (see packer.js)
  } else if (m.type === "tiles") {
    // Several tiles side by side are drawn at once, as one area, and then cut apart: a
    // stroke across their edges is drawn once rather than once a tile. A tile that is not
    // a whole number of device pixels wide is drawn on its own.
    const one = !Number.isInteger(TILE * m.dpr),
      r = one ? null : regionOf(m.list, m.dpr);
    const t0 = m.list[0],
      area = one ? tileArea(t0.tx, t0.ty, t0.part || WHOLE, m.scale) : r.area(m.scale);
    const waits = picturesToDecode(m.s, area);
    if (waits.length) await Promise.all(waits);
    view.scale = m.scale;
    view.dpr = m.dpr;
    view.dark = m.dark;
    // All cut at once, before the canvas can be drawn on for other tiles.
    const drawn = one ? null : renderRegion(m.s, r);
    const bitmaps = one
      ? m.list.map((t) => renderTile(painterPage, m.s, t.tx, t.ty, t.part).transferToImageBitmap())
      : await Promise.all(m.list.map((t) => cutTile(drawn, r, t, m.dpr)));
    m.list.forEach((t, i) =>
      self.postMessage(
        { type: "tile", key: t.key, token: t.token, area: t.area, bitmap: bitmaps[i], images: pendingImages },
        [bitmaps[i]],
      ),
    );
  }
};

import { FONT, LINE, PRESSURE_MAX, PRESSURE_MIN, TEXT_PAD } from "./geometry.js";
import { clamp } from "./helpers.js";
import { breakLines, breakUnits, cellParasOf, isRich, parasText } from "./richtext.js";
import { view } from "./state.js";
import { drawRichText, layoutOf, measureText } from "./textdraw.js";

/* =====================================================================
   Elements: bounding boxes, paths, pictures, drawing
   ===================================================================== */
export const bboxes = new WeakMap(),
  paths = new WeakMap(),
  images = new WeakMap();
// Text boxes are known by their text: page files write them without a "shape".
export const isText = (e) => typeof e.text === "string" && (!e.shape || e.shape === "text");
export const PAPER = "#ffffff",
  DARK_PAPER = "#202127";
export const paperColor = () => (view.dark ? DARK_PAPER : PAPER);
// How an ink colour shows on the paper. On dark paper dark ink is mirrored into the
// light range (its hue kept): black becomes white, navy a pale blue; light ink stays.
const inkShown = new Map();
export function inkColor(color) {
  if (!view.dark) return color;
  let shown = inkShown.get(color);
  if (shown) return shown;
  const m = /^#([0-9a-f]{6})$/i.exec(color) || /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(color);
  if (!m) return color;
  const hex = m.length === 2 ? m[1] : m[1] + m[1] + m[2] + m[2] + m[3] + m[3];
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);
  const max = Math.max(r, g, b),
    min = Math.min(r, g, b),
    l = (max + min) / 2;
  const sat = max === min ? 0 : (max - min) / (1 - Math.abs(2 * l - 1));
  let hue = 0;
  if (max !== min)
    hue =
      max === r
        ? ((g - b) / (max - min) + 6) % 6
        : max === g
          ? (b - r) / (max - min) + 2
          : (r - g) / (max - min) + 4;
  shown =
    l >= 0.6
      ? color
      : `hsl(${Math.round(hue * 60)} ${Math.round(sat * 100)}% ${Math.round((1 - l / 1.5) * 100)}%)`;
  inkShown.set(color, shown);
  return shown;
}

export function bbox(e) {
  let b = bboxes.get(e);
  if (b) return b;
  const pts = Array.isArray(e.points) ? e.points : [];
  let x0 = Infinity,
    y0 = Infinity,
    x1 = -Infinity,
    y1 = -Infinity,
    pressed = false;
  for (const p of pts) {
    if (p.x < x0) x0 = p.x;
    if (p.x > x1) x1 = p.x;
    if (p.y < y0) y0 = p.y;
    if (p.y > y1) y1 = p.y;
    if (p.p !== undefined) pressed = true;
  }
  b = pts.length ? boxAround(e, x0, y0, x1, y1, pressed) : { x0: 0, y0: 0, x1: 0, y1: 0 };
  bboxes.set(e, b);
  return b;
}
// The box around all of the elements, null when there are none.
export function boxOf(list) {
  let b = null;
  for (const e of list) {
    const r = bbox(e);
    b = b
      ? {
          x0: Math.min(b.x0, r.x0),
          y0: Math.min(b.y0, r.y0),
          x1: Math.max(b.x1, r.x1),
          y1: Math.max(b.y1, r.y1),
        }
      : { ...r };
  }
  return b;
}
// The box of element e whose points lie within x0..x1, y0..y1 (`pressed`: some of them
// carry a pressure), with room for its ink or its text.
export function boxAround(e, x0, y0, x1, y1, pressed) {
  if (isText(e)) {
    const lay = gridOf(e) || (isRich(e) ? layoutOf(e) : { boxW: 0, boxH: 0 }); // room for all it draws
    x1 = Math.max(x1, x0 + (+e.boxW || 0), x0 + lay.boxW);
    y1 = Math.max(y1, y0 + (+e.boxH || 0), y0 + lay.boxH);
  }
  const grow = isText(e) || e.shape === "image" ? 2 : ((+e.size || 1) * (pressed ? PRESSURE_MAX : 1)) / 2 + 2;
  return { x0: x0 - grow, y0: y0 - grow, x1: x1 + grow, y1: y1 + grow };
}
export const overlaps = (a, b) => a.x0 <= b.x1 && a.x1 >= b.x0 && a.y0 <= b.y1 && a.y1 >= b.y0;

export function tracePath(target, pts, smooth) {
  target.moveTo(pts[0].x, pts[0].y);
  if (pts.length === 1) {
    target.lineTo(pts[0].x + 0.01, pts[0].y);
    return;
  }
  if (!smooth || pts.length < 3) {
    for (let i = 1; i < pts.length; i++) target.lineTo(pts[i].x, pts[i].y);
    return;
  }
  // Quadratic curves through the midpoints: smooth ink without overshoot.
  for (let i = 1; i < pts.length - 1; i++) {
    const p = pts[i],
      n = pts[i + 1];
    target.quadraticCurveTo(p.x, p.y, (p.x + n.x) / 2, (p.y + n.y) / 2);
  }
  const last = pts[pts.length - 1];
  target.lineTo(last.x, last.y);
}
export function pathOf(e) {
  let p = paths.get(e);
  if (!p) {
    p = inkPath(e);
    paths.set(e, p);
  }
  return p;
}
// A stroke's path. Ink from a pen that reports pressure keeps it per point ("p", 0 to 1);
// its width follows the pressure, so it is drawn as a filled outline (marked "filled"):
// a disc at each sample joined by quadrilaterals, all wound the same way so that the
// nonzero fill is their union. A point without "p" draws at the stroke's "size".
export const inkRadius = (size, q) =>
  (size * (typeof q.p === "number" ? PRESSURE_MIN + (PRESSURE_MAX - PRESSURE_MIN) * clamp(q.p, 0, 1) : 1)) /
  2;
export function inkPath(e) {
  const path = new Path2D(),
    pts = e.points;
  if (!pts.some((q) => typeof q.p === "number")) {
    tracePath(path, pts, e.smooth);
    return path;
  }
  path.filled = true;
  const size = Math.max(0.5, +e.size || 1);
  let line = pts.map((q) => ({ x: q.x, y: q.y, r: inkRadius(size, q) }));
  if (e.smooth && line.length >= 3) {
    // The midpoint curves tracePath draws, in short straight pieces.
    const mid = (a, b) => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2, r: (a.r + b.r) / 2 });
    const out = [line[0]];
    for (let i = 1; i < line.length - 1; i++) {
      const a = out[out.length - 1],
        c = line[i],
        b = mid(c, line[i + 1]);
      for (let k = 1; k <= 4; k++) {
        const t = k / 4,
          u = 1 - t;
        out.push({
          x: u * u * a.x + 2 * u * t * c.x + t * t * b.x,
          y: u * u * a.y + 2 * u * t * c.y + t * t * b.y,
          r: u * u * a.r + 2 * u * t * c.r + t * t * b.r,
        });
      }
    }
    out.push(line[line.length - 1]);
    line = out;
  }
  for (let i = 0; i < line.length; i++) {
    const b = line[i];
    path.moveTo(b.x + b.r, b.y);
    path.arc(b.x, b.y, b.r, 0, Math.PI * 2);
    if (!i) continue;
    const a = line[i - 1],
      len = Math.hypot(b.x - a.x, b.y - a.y);
    if (!len) continue;
    const nx = -(b.y - a.y) / len,
      ny = (b.x - a.x) / len;
    path.moveTo(a.x - nx * a.r, a.y - ny * a.r);
    path.lineTo(b.x - nx * b.r, b.y - ny * b.r);
    path.lineTo(b.x + nx * b.r, b.y + ny * b.r);
    path.lineTo(a.x + nx * a.r, a.y + ny * a.r);
    path.closePath();
  }
  return path;
}

// How many points element e has (the painters tell for their strokes without making them).
// What drawing takes from where it runs, the window or a painter: a picture's image as
// decoded there (null while it is not), and the point count of elements it made itself.
const host = { drawable: () => null, pointCount: (e) => (Array.isArray(e.points) ? e.points.length : 0) };
export function drawIn({ drawable, pointCount }) {
  if (drawable) host.drawable = drawable;
  if (pointCount) host.pointCount = pointCount;
}
const pointCount = (e) => host.pointCount(e);
export function drawElement(ctx, e, fresh = false) {
  if (!pointCount(e)) return;
  ctx.save();
  ctx.globalAlpha = clamp(e.opacity == null ? 1 : +e.opacity, 0.02, 1);
  if (e.shape === "image") {
    const img = host.drawable(e),
      pts = e.points;
    if (img && pts.length >= 2) {
      ctx.drawImage(img, pts[0].x, pts[0].y, pts[1].x - pts[0].x, pts[1].y - pts[0].y);
    }
  } else if (isText(e) && isRich(e) && !gridOf(e)) {
    drawRichText(ctx, e, inkColor);
  } else if (isText(e)) {
    const size = +e.fontSize || 33,
      pts = e.points;
    ctx.fillStyle = inkColor(e.color || "#1a1a2e");
    ctx.font = `${size}px ${FONT}`;
    ctx.textBaseline = "middle";
    const lines = drawCells(ctx, e) ? [] : String(e.text || "").split("\n");
    for (let i = 0; i < lines.length; i++) {
      ctx.fillText(lines[i], pts[0].x + TEXT_PAD, pts[0].y + TEXT_PAD + (i + 0.5) * size * LINE);
    }
  } else {
    inkStyle(ctx, e);
    const path = fresh ? inkPath(e) : pathOf(e);
    if (path.filled) ctx.fill(path);
    else ctx.stroke(path);
  }
  ctx.restore();
}
// The canvas state ink is drawn with (its alpha aside).
export function inkStyle(ctx, e) {
  const square = e.tip === "square";
  ctx.strokeStyle = ctx.fillStyle = inkColor(e.color || "#000000");
  ctx.lineWidth = Math.max(0.5, +e.size || 1);
  ctx.lineCap = square ? "square" : "round";
  ctx.lineJoin = square ? "bevel" : "round";
  if (square) ctx.globalCompositeOperation = view.dark ? "screen" : "multiply"; // highlighter lets ink show through
}

// The grid of a table's text box (its cells, where its columns and rows stand, which
// borders and shading it draws), or null when the box holds no cells or its text was
// edited since (the cells no longer read as its lines). Kept: elements never change.
const grids = new WeakMap();
export function gridOf(e) {
  if (!grids.has(e)) grids.set(e, makeGrid(e));
  return grids.get(e);
}
function makeGrid(e) {
  const rows = e.cells;
  if (
    !Array.isArray(rows) ||
    !rows.length ||
    !rows.every((r) => Array.isArray(r) && r.every((c) => typeof c === "string"))
  )
    return null;
  const trim = (t) => String(t).replace(/\s+$/, "");
  if (trim(rows.map((r) => r.join("  |  ")).join("\n")) !== trim(e.text)) return null;
  const size = +e.fontSize || 33,
    cols = Math.max(1, ...rows.map((r) => r.length));
  const given = columnWidths(e.colW, cols);
  const rich = richCells(e, rows, size);
  const g = given ? wrappedGrid(e, rows, size, given, rich) : evenGrid(e, rows, size, cols, rich);
  const lefts = [];
  g.widths.reduce((x, w) => {
    lefts.push(x);
    return x + w;
  }, e.points[0].x);
  const tops = [];
  g.heights.reduce((y, h) => {
    tops.push(y);
    return y + h;
  }, e.points[0].y);
  rich.forEach((row, r) => row.forEach((c, j) => c && (c.points = [{ x: lefts[j], y: tops[r] }])));
  return {
    ...g,
    rows,
    rich,
    size,
    lefts,
    tops,
    top: e.points[0].y,
    borders: e.borders !== false,
    shade: rows.map((row, r) => row.map((_, j) => shadeOf(e.shade, r, j))),
  };
}
// The file's column widths when it gives one for each column, else null.
function columnWidths(colW, cols) {
  if (!Array.isArray(colW) || colW.length < cols) return null;
  const w = colW.slice(0, cols).map(Number);
  return w.every((x) => Number.isFinite(x) && x > 0) ? w : null;
}
const HEX = /^#[0-9a-f]{6}$/i;
const shadeOf = (shade, r, j) => {
  const c = Array.isArray(shade) && Array.isArray(shade[r]) ? shade[r][j] : null;
  return HEX.test(c) ? c : null;
};
// Each cell with paragraphs of its own ("cellParas") as a rich text box of its own, laid
// out (textdraw.js layoutOf) once its wrap width is set; null for a plain cell.
function richCells(e, rows, size) {
  return rows.map((row, r) =>
    row.map((_, j) => {
      const paras = cellParasOf(e, r, j);
      return paras && { text: parasText(paras), paras, fontSize: size, color: e.color, wrapW: 0 };
    }),
  );
}
const setWraps = (rich, widths) =>
  rich.forEach((row) => row.forEach((c, j) => c && (c.wrapW = Math.max(1, (widths[j] || 0) - 2 * TEXT_PAD))));
// Columns as wide as their texts, scaled to the box; rows of one height, a cell one line.
function evenGrid(e, rows, size, cols, rich) {
  const chars = (t) => [...t].length;
  const want = Array.from(
    { length: cols },
    (_, j) => Math.ceil(Math.max(0, ...rows.map((r) => chars(r[j] || ""))) * size * 0.52) + 2 * TEXT_PAD,
  );
  const total = want.reduce((a, b) => a + b, 0);
  const boxW = +e.boxW > 0 ? +e.boxW : total,
    boxH = +e.boxH > 0 ? +e.boxH : rows.length * (Math.ceil(size * LINE) + 2 * TEXT_PAD),
    rowH = boxH / rows.length;
  const widths = want.map((w) => (w * boxW) / total);
  setWraps(rich, widths);
  return {
    widths,
    heights: rows.map(() => rowH),
    lines: rows.map((row) => row.map((t) => [t])),
    wrapped: false,
    rowH,
    boxW,
    boxH,
  };
}
// Columns of the given widths, each cell's text wrapped within its column; each row as
// tall as its tallest cell, the rows together at least as tall as the box.
function wrappedGrid(e, rows, size, widths, rich) {
  const font = `${size}px ${FONT}`,
    m = (t) => measureText(t, font),
    lineH = size * LINE;
  const lines = rows.map((row) =>
    row.map((t, j) =>
      breakLines(breakUnits([{ t }], m), Math.max(size, widths[j] - 2 * TEXT_PAD), m).map((units) =>
        units
          .flatMap((u) => u.parts.map((p) => p.t))
          .join("")
          .trimEnd(),
      ),
    ),
  );
  setWraps(rich, widths);
  const natural = lines.map((row, r) =>
    Math.max(
      ...row.map((l, j) =>
        rich[r][j] ? layoutOf(rich[r][j]).boxH : Math.max(1, l.length) * lineH + 2 * TEXT_PAD,
      ),
    ),
  );
  const sum = natural.reduce((a, b) => a + b, 0),
    extra = +e.boxH > sum ? (+e.boxH - sum) / rows.length : 0;
  const heights = natural.map((h) => h + extra);
  return {
    widths,
    heights,
    lines,
    wrapped: true,
    lineH,
    boxW: widths.reduce((a, b) => a + b, 0),
    boxH: heights.reduce((a, b) => a + b, 0),
  };
}
// Where the lines of cell (r, j) of grid g stand: [{ text, x, y, w, h }] in page units
// (a line's text is drawn at its middle).
export function cellLines(g, r, j) {
  const x = g.lefts[j] + TEXT_PAD,
    w = g.widths[j] - TEXT_PAD;
  const rich = g.rich[r] && g.rich[r][j];
  if (rich)
    return layoutOf(rich).lines.map((l) => ({
      text: l.items.map((it) => it.t).join(""),
      x: g.lefts[j] + l.x,
      w: g.widths[j] - l.x,
      y: g.tops[r] + l.top,
      h: l.h,
    }));
  const cell = g.lines[r][j] || [];
  if (!g.wrapped) return cell.map((text) => ({ text, x, w, y: g.tops[r], h: g.heights[r] }));
  return cell.map((text, i) => ({ text, x, w, y: g.tops[r] + TEXT_PAD + i * g.lineH, h: g.lineH }));
}
// Draws a table's grid with its cells' texts; false when the box is drawn as plain text.
export function drawCells(ctx, e) {
  const g = gridOf(e);
  if (!g) return false;
  const cellRect = (r, j) => [g.lefts[j], g.tops[r], g.widths[j], g.heights[r]];
  ctx.save();
  g.shade.forEach((row, r) =>
    row.forEach((c, j) => {
      if (!c || j >= g.lefts.length) return;
      ctx.fillStyle = inkColor(c);
      ctx.fillRect(...cellRect(r, j));
    }),
  );
  if (g.borders) drawBorders(ctx, g);
  ctx.restore();
  g.rows.forEach((row, r) =>
    row.forEach((text, j) => {
      if (!text || j >= g.lefts.length) return;
      ctx.save();
      ctx.beginPath();
      ctx.rect(...cellRect(r, j));
      ctx.clip();
      if (g.rich[r][j]) drawRichText(ctx, g.rich[r][j], inkColor);
      else for (const l of cellLines(g, r, j)) ctx.fillText(l.text, l.x, l.y + l.h / 2);
      ctx.restore();
    }),
  );
  return true;
}
function drawBorders(ctx, g) {
  const x0 = g.lefts[0];
  ctx.strokeStyle = "#8a8fa3";
  ctx.lineWidth = Math.max(g.size / 22, 1 / (view.scale * view.dpr)); // at least a device pixel
  ctx.strokeRect(x0, g.top, g.boxW, g.boxH);
  ctx.beginPath();
  for (let r = 1; r < g.rows.length; r++) {
    ctx.moveTo(x0, g.tops[r]);
    ctx.lineTo(x0 + g.boxW, g.tops[r]);
  }
  for (let j = 1; j < g.lefts.length; j++) {
    ctx.moveTo(g.lefts[j], g.top);
    ctx.lineTo(g.lefts[j], g.top + g.boxH);
  }
  ctx.stroke();
}
// The left and right edge of the elements of all sheets ([Infinity, -Infinity] when none).
export function contentExtent(lists) {
  let x0 = Infinity,
    x1 = -Infinity;
  for (const list of lists)
    for (const e of list) {
      if (!e.points.length) continue;
      const b = bbox(e);
      if (b.x0 < x0) x0 = b.x0;
      if (b.x1 > x1) x1 = b.x1;
    }
  return [x0, x1];
}

import { bbox, overlaps, paperColor } from "../elements.js";
import { SHEET_W, TILE } from "../geometry.js";
import { view } from "../state.js";

// Tiles are drawn alike in the window and in the painters, each from its own copy of the
// page: `page` gives its sheets(), sheetHeight(s), the elements hidden from the tiles, a
// canvas of a size (newCanvas), how an element is drawn (drawElement) and whether tiles
// leave the paper out (seeThrough(): a PDF's notes, drawn over the PDF's pages).

// Draws tile (s, tx, ty), or only its part { x0, y0, x1, y1 } (CSS px within the tile):
// outside the part the tile stays transparent, and elements there are not drawn at all.
export function renderTile(page, s, tx, ty, part = null) {
  const { sheets, sheetHeight, hidden, newCanvas, drawElement } = page;
  const c = newCanvas(Math.ceil(TILE * view.dpr));
  const ctx = c.getContext("2d");
  const p = part || { x0: 0, y0: 0, x1: TILE, y1: TILE },
    dpr = view.dpr;
  if (part) {
    const x0 = Math.floor(p.x0 * dpr),
      y0 = Math.floor(p.y0 * dpr);
    ctx.beginPath();
    ctx.rect(x0, y0, Math.ceil(p.x1 * dpr) - x0, Math.ceil(p.y1 * dpr) - y0);
    ctx.clip();
  }
  const k = view.scale * dpr;
  ctx.setTransform(k, 0, 0, k, -tx * TILE * dpr, -ty * TILE * dpr);
  const h = sheetHeight(s);
  ctx.beginPath();
  ctx.rect(0, 0, SHEET_W, h);
  ctx.clip();
  if (!page.seeThrough()) {
    ctx.fillStyle = paperColor();
    ctx.fillRect(0, 0, SHEET_W, h);
  }
  const area = tileArea(tx, ty, p, view.scale);
  for (const e of sheets()[s]) if (!hidden.has(e) && overlaps(bbox(e), area)) drawElement(ctx, e);
  return c;
}
// The part p (CSS px within the tile) of tile (tx, ty) in page units at `scale`.
export function tileArea(tx, ty, p, scale) {
  const x = tx * TILE,
    y = ty * TILE;
  return { x0: (x + p.x0) / scale, y0: (y + p.y0) / scale, x1: (x + p.x1) / scale, y1: (y + p.y1) / scale };
}

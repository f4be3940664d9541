/* =====================================================================
   Page geometry. Page units: 220 per inch; content starts at (600, 600).
   A page file holds one or more sheets (strokesByPage), each as wide as
   SHEET_W and SHEET_H tall plus its pageExtra.
   ===================================================================== */
export const SHEET_W = 3600,
  SHEET_H = 3800,
  SHEET_GAP = 90;
export const COLUMN_X = 480,
  COLUMN_W = 2640; // where content usually is: 600 to 3000 plus a little air
export const COLUMN_Y = 420; // a page opens scrolled to just above where content starts
export const PAD = 28; // CSS px around the sheets
export const BASE_SCALE = 96 / 220; // CSS px per page unit at 100 %
export const TILE = 512; // tile edge in CSS px
export const FONT = '"Segoe UI", system-ui, -apple-system, "DejaVu Sans", sans-serif';
export const TEXT_PAD = 6,
  LINE = 1.3;
// Ink width at no and at full pressure, as a share of the stroke's "size" (0.5 gives "size").
export const PRESSURE_MIN = 0.3,
  PRESSURE_MAX = 1.7;

// What the automatic zoom fits into the window takes at least this width (page units),
// less in a narrow window, and FIT_AIR beside the content.
export const FIT_MIN_W = 1400,
  FIT_MIN_W_NARROW = 1000,
  FIT_AIR = 60;

// Client point -> sheet and sheet-local page units, the sheets' origin being `origin`
// (client px: the viewport's corner less its scrolling) and `view` telling the zoom
// (scale), where the sheets start (originX) and the sheets' tops (sheetTops). A point
// between two sheets belongs to the nearer one; `sheet` (>= 0) asks for a given sheet.
export function pagePoint(origin, { scale, originX, sheetTops }, clientX, clientY, sheet = -1) {
  const ux = (clientX - origin.left - originX) / scale;
  const uy = (clientY - origin.top - PAD) / scale;
  let s = sheet;
  if (s < 0) {
    s = 0;
    while (s + 1 < sheetTops.length && uy >= sheetTops[s + 1] - SHEET_GAP / 2) s++;
  }
  return { s, x: ux, y: uy - sheetTops[s] };
}

export function spanOf([left, right], minW) {
  const x0 = Math.min(COLUMN_X + 120, left),
    x1 = Math.max(COLUMN_X + 120 + minW, right);
  return [Math.max(0, x0 - FIT_AIR), Math.min(SHEET_W, x1 + FIT_AIR)];
}
export const zoomKey = (o) => [o.nb, o.sec, o.file].join("/");

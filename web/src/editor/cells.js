/* =====================================================================
   A table's cells as the table editor changes them: { cells, colW, shade }
   (docs/rich-text.md "Tables"), every row as long as the widest, one width
   a column and one shade (or null) a cell, so that inserting or deleting a
   row or column keeps the three aligned. Pure: no page, no DOM.
   ===================================================================== */
// Cells of a row are joined so in the box's "text", rows with line feeds: as the importer
// writes it, and as the page reads a table back as its grid (elements.js gridOf).
export const CELL_JOIN = "  |  ";
export const tableText = (cells) => cells.map((r) => r.join(CELL_JOIN)).join("\n");

const HEX = /^#[0-9a-f]{6}$/i;
// The model of element e's table; `widths` are the drawn column widths, for the columns the
// file gives none for.
export function tableModel(e, widths = []) {
  const rows = Array.isArray(e.cells) && e.cells.length ? e.cells : [[""]];
  const cols = Math.max(1, ...rows.map((r) => r.length));
  const cells = rows.map((r) => Array.from({ length: cols }, (_, j) => String(r[j] ?? "")));
  const given = Array.isArray(e.colW) ? e.colW : [];
  const colW = Array.from({ length: cols }, (_, j) =>
    +given[j] > 0 ? +given[j] : +widths[j] > 0 ? Math.round(+widths[j]) : 200,
  );
  const shade = cells.map((r, i) =>
    r.map((_, j) => {
      const c = Array.isArray(e.shade) && Array.isArray(e.shade[i]) ? e.shade[i][j] : null;
      return HEX.test(c) ? c : null;
    }),
  );
  return { cells, colW, shade };
}
export function newTable(rows, cols, width) {
  return {
    cells: Array.from({ length: rows }, () => Array(cols).fill("")),
    colW: Array(cols).fill(width),
    shade: Array.from({ length: rows }, () => Array(cols).fill(null)),
  };
}
const spliced = (list, at, del, ...add) => {
  const out = list.slice();
  out.splice(at, del, ...add);
  return out;
};
// A row of empty cells inserted before row `at` (at the end when `at` is the row count).
export function insertRow(m, at) {
  const cols = m.colW.length;
  return {
    cells: spliced(m.cells, at, 0, Array(cols).fill("")),
    colW: m.colW,
    shade: spliced(m.shade, at, 0, Array(cols).fill(null)),
  };
}
// A column inserted before column `at`, as wide as the column it stands beside.
export function insertColumn(m, at) {
  const beside = m.colW[Math.min(at, m.colW.length - 1)] || m.colW[at - 1];
  return {
    cells: m.cells.map((r) => spliced(r, at, 0, "")),
    colW: spliced(m.colW, at, 0, beside),
    shade: m.shade.map((r) => spliced(r, at, 0, null)),
  };
}
// Without row `at`; null when it was the last (the table goes).
export function deleteRow(m, at) {
  if (m.cells.length <= 1) return null;
  return { cells: spliced(m.cells, at, 1), colW: m.colW, shade: spliced(m.shade, at, 1) };
}
export function deleteColumn(m, at) {
  if (m.colW.length <= 1) return null;
  return {
    cells: m.cells.map((r) => spliced(r, at, 1)),
    colW: spliced(m.colW, at, 1),
    shade: m.shade.map((r) => spliced(r, at, 1)),
  };
}
// The keys a table box writes for model m: "shade" only when a cell has one.
export function tableKeys(m) {
  const cells = m.cells.map((r) => r.map((t) => t.replace(/\s+$/, "")));
  const keys = { cells, colW: m.colW.slice(), text: tableText(cells).replace(/\s+$/, "") };
  if (m.shade.some((r) => r.some(Boolean))) keys.shade = m.shade.map((r) => r.slice());
  return keys;
}

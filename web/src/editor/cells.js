/* =====================================================================
   A table's cells as the table editor changes them: { cells, colW, shade }
   and, when any cell is formatted, { paras } (docs/rich-text.md "Tables"),
   every row as long as the widest, one width a column and one shade (or
   null) and one list of paragraphs (or null) a cell, so that inserting or
   deleting a row or column keeps them aligned. Pure: no page, no DOM.
   ===================================================================== */
import { cellParasOf, isFormatted, parasText } from "../richtext.js";

// Cells of a row are joined so in the box's "text", rows with line feeds: as the importer
// writes it, and as the page reads a table back as its grid (elements.js gridOf).
export const CELL_JOIN = "  |  ";
export const tableText = (cells) => cells.map((r) => r.join(CELL_JOIN)).join("\n");

const HEX = /^#[0-9a-f]{6}$/i;
// The keys of the model that hold one value a cell, and what a new cell holds.
const PER_CELL = { cells: "", shade: null, paras: null };
const eachCellKey = (m, fn) =>
  Object.fromEntries(Object.keys(PER_CELL).flatMap((k) => (m[k] ? [[k, fn(m[k], PER_CELL[k])]] : [])));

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
  const paras = cells.map((r, i) => r.map((_, j) => cellParasOf(e, i, j)));
  return paras.some((r) => r.some(Boolean)) ? { cells, colW, shade, paras } : { cells, colW, shade };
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
  return { ...eachCellKey(m, (rows, empty) => spliced(rows, at, 0, Array(cols).fill(empty))), colW: m.colW };
}
// A column inserted before column `at`, as wide as the column it stands beside.
export function insertColumn(m, at) {
  const beside = m.colW[Math.min(at, m.colW.length - 1)] || m.colW[at - 1];
  return {
    ...eachCellKey(m, (rows, empty) => rows.map((r) => spliced(r, at, 0, empty))),
    colW: spliced(m.colW, at, 0, beside),
  };
}
// Without row `at`; null when it was the last (the table goes).
export function deleteRow(m, at) {
  if (m.cells.length <= 1) return null;
  return { ...eachCellKey(m, (rows) => spliced(rows, at, 1)), colW: m.colW };
}
export function deleteColumn(m, at) {
  if (m.colW.length <= 1) return null;
  return { ...eachCellKey(m, (rows) => rows.map((r) => spliced(r, at, 1))), colW: spliced(m.colW, at, 1) };
}
// Column `j` made `w` wide (at least `least`).
export const withColumnWidth = (m, j, w, least) => ({
  ...m,
  colW: spliced(m.colW, j, 1, Math.max(least, Math.round(w))),
});
// The keys a table box writes for model m: "shade" only when a cell has one, "cellParas"
// only when a cell's paragraphs are formatted (null for the others); "cells" always holds
// each cell's text, so that a reader of "cells" alone loses only the formatting.
export function tableKeys(m) {
  const rich = (i, j) => {
    const p = m.paras && m.paras[i] && m.paras[i][j];
    return p && isFormatted(p) ? p : null;
  };
  const cells = m.cells.map((r, i) =>
    r.map((t, j) => (rich(i, j) ? parasText(rich(i, j)) : t).replace(/\s+$/, "")),
  );
  const keys = { cells, colW: m.colW.slice(), text: tableText(cells).replace(/\s+$/, "") };
  if (m.shade.some((r) => r.some(Boolean))) keys.shade = m.shade.map((r) => r.slice());
  if (cells.some((r, i) => r.some((_, j) => rich(i, j))))
    keys.cellParas = cells.map((r, i) => r.map((_, j) => trimParas(rich(i, j))));
  return keys;
}
// A cell's paragraphs without the empty ones at its end (as its text is trimmed).
function trimParas(paras) {
  if (!paras) return null;
  const out = paras.slice();
  while (out.length > 1 && !out[out.length - 1].runs.length) out.pop();
  return out;
}

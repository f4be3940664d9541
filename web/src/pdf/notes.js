// A PDF's notes: the page file beside the PDF that holds what was written on it, and how
// its sheets line up with the PDF's pages (see docs/pdf-notes.md). No window-only imports.
import { SHEET_H, SHEET_W } from "../geometry.js";

// ".NAME.pdf.notes.jotwick" beside "NAME.pdf": the store and its tree keep it with the PDF.
export const notesNameOf = (pdfName) => `.${pdfName}.notes.jotwick`;
// The PDF whose notes `name` is, or null.
export const pdfOfNotes = (name) => {
  const m = /^\.(.+\.pdf)\.notes\.jotwick$/i.exec(name);
  return m ? m[1] : null;
};

// Page units per PDF point: the PDF at its printed size (220 units an inch), smaller only
// when a page is wider than a sheet.
export const unitsPerPoint = (widthPt) => Math.min(220 / 72, SHEET_W / Math.max(1, widthPt));

// The PDF page (0-based) each sheet shows, -1 for a blank sheet. A page file without
// "pdfPages" shows its first pdfPageCount sheets as the PDF's first pages.
export function pdfPagesOf(doc) {
  const n = doc.strokesByPage.length;
  if (Array.isArray(doc.pdfPages) && doc.pdfPages.length === n)
    return doc.pdfPages.map((p) => (Number.isInteger(p) && p >= 0 ? p : -1));
  const count = Number(doc.pdfPageCount) || 0;
  return doc.strokesByPage.map((_, s) => (s < count ? s : -1));
}

// Lines the notes up with a PDF of `count` pages, page p being sizeOf(p) = [w, h] points:
// each page has a sheet (a page new to the PDF gets one after the sheet of the page
// before it), a sheet is at least as tall as its page, and the counts are told. Sheets of
// pages the PDF no longer has keep their notes and their place. Changes `doc` in place.
export function fitToPdf(doc, count, sizeOf) {
  let pages = pdfPagesOf(doc);
  const extra = doc.strokesByPage.map((_, s) => {
    const v = Array.isArray(doc.pageExtra) ? Number(doc.pageExtra[s]) : NaN;
    return Number.isFinite(v) ? v : null;
  });
  // A new page file holds one empty blank sheet: the PDF's pages take its place.
  if (!doc.pdfPages && !doc.pdfPageCount && pages.length === 1 && !doc.strokesByPage[0].length) {
    doc.strokesByPage = [];
    pages = [];
    extra.length = 0;
  }
  const have = new Set(pages);
  for (let p = 0; p < count; p++) {
    if (have.has(p)) continue;
    let at = 0;
    for (let s = 0; s < pages.length; s++) if (pages[s] >= 0 && pages[s] < p) at = s + 1;
    pages.splice(at, 0, p);
    doc.strokesByPage.splice(at, 0, []);
    extra.splice(at, 0, null);
  }
  doc.pageExtra = pages.map((p, s) => {
    const least = p >= 0 && p < count ? pageHeight(sizeOf(p)) - SHEET_H : 0;
    return extra[s] === null ? least : Math.max(extra[s], least);
  });
  doc.pdfPages = pages;
  doc.pdfPageCount = count;
  doc.blankPageCount = pages.filter((p) => p < 0).length;
  return doc;
}
// The height in page units of a PDF page of [w, h] points.
export const pageHeight = ([w, h]) => Math.ceil(h * unitsPerPoint(w));

// A blank sheet after sheet s, as tall as a page's sheet.
export function insertBlankAfter(doc, s) {
  const pages = pdfPagesOf(doc);
  const extra = doc.strokesByPage.map((_, i) => Number(doc.pageExtra && doc.pageExtra[i]) || 0);
  pages.splice(s + 1, 0, -1);
  extra.splice(s + 1, 0, 0);
  doc.strokesByPage.splice(s + 1, 0, []);
  doc.pdfPages = pages;
  doc.pageExtra = extra;
  doc.blankPageCount = pages.filter((p) => p < 0).length;
}

// Room for notes below a sheet: a quarter of a sheet more each time.
export function widenMargin(doc, s) {
  const extra = doc.strokesByPage.map((_, i) => Number(doc.pageExtra && doc.pageExtra[i]) || 0);
  extra[s] += Math.round(SHEET_H / 4);
  doc.pageExtra = extra;
}

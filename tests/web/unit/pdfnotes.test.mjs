// How a PDF's notes line up with its pages (web/src/pdf/notes.js), under node.
import test from "node:test";
import assert from "node:assert/strict";
import { SHEET_H } from "../../../web/src/geometry.js";
import {
  fitToPdf,
  insertBlankAfter,
  notesNameOf,
  pageHeight,
  pdfOfNotes,
  widenMargin,
} from "../../../web/src/pdf/notes.js";
import { newDoc } from "../../../web/src/pagefile.js";

const letter = () => [612, 792];
const ink = (tag) => ({ points: [{ x: 1, y: 1 }], tag });

test("the notes are a hidden page file named after the PDF", () => {
  assert.equal(notesNameOf("Scan (2).pdf"), ".Scan (2).pdf.notes.jotwick");
  assert.equal(pdfOfNotes(notesNameOf("Scan (2).pdf")), "Scan (2).pdf");
  for (const name of ["Scan.pdf", "Scan.pdf.notes.jotwick", ".Scan.notes.jotwick", "Page.jotwick"])
    assert.equal(pdfOfNotes(name), null, name);
});

test("new notes get one sheet a page, each as tall as its page", () => {
  const doc = fitToPdf(newDoc(), 3, (p) => (p === 1 ? [842, 595] : [612, 792]));
  assert.deepEqual(doc.pdfPages, [0, 1, 2]);
  assert.equal(doc.strokesByPage.length, 3);
  assert.deepEqual(doc.pageExtra, [
    pageHeight([612, 792]) - SHEET_H,
    pageHeight([842, 595]) - SHEET_H,
    2420 - SHEET_H,
  ]);
  assert.equal(doc.pdfPageCount, 3);
  assert.equal(doc.blankPageCount, 0);
});

test("notes stay with their PDF page when the PDF grows, shrinks or had blank sheets put in", () => {
  const cases = [
    // [notes' pages, the PDF's page count now, pages expected]
    [[0, -1, 1], 4, [0, -1, 1, 2, 3]],
    [[0, 1, 2, -1], 2, [0, 1, 2, -1]],
    [[-1, 1], 2, [0, -1, 1]],
  ];
  for (const [pages, count, want] of cases) {
    const doc = { strokesByPage: pages.map((p) => [ink(p)]), pdfPages: pages, pdfPageCount: pages.length };
    fitToPdf(doc, count, letter);
    assert.deepEqual(doc.pdfPages, want, JSON.stringify(pages));
    // Every sheet that had notes still has them, beside the same page.
    doc.strokesByPage.forEach((list, s) => {
      if (list.length) assert.equal(list[0].tag, doc.pdfPages[s]);
    });
    assert.equal(doc.blankPageCount, want.filter((p) => p < 0).length);
  }
});

test("a sheet keeps the room it was given, and grows for a taller page", () => {
  const doc = { strokesByPage: [[], []], pdfPages: [0, 1], pageExtra: [500, -3000] };
  fitToPdf(doc, 2, letter);
  assert.deepEqual(doc.pageExtra, [500, 2420 - SHEET_H]);
});

test("a blank sheet goes in after the sheet asked for", () => {
  const doc = fitToPdf(newDoc(), 2, letter);
  doc.strokesByPage[1].push(ink(1));
  insertBlankAfter(doc, 0);
  assert.deepEqual(doc.pdfPages, [0, -1, 1]);
  assert.deepEqual(doc.pageExtra, [2420 - SHEET_H, 0, 2420 - SHEET_H]);
  assert.equal(doc.strokesByPage[2][0].tag, 1);
  assert.equal(doc.blankPageCount, 1);
});

test("a widened margin is kept when the notes meet their PDF again", () => {
  const doc = fitToPdf(newDoc(), 2, letter);
  widenMargin(doc, 1);
  assert.deepEqual(doc.pageExtra, [2420 - SHEET_H, 2420 - SHEET_H + SHEET_H / 4]);
  fitToPdf(doc, 2, letter);
  assert.deepEqual(doc.pageExtra, [2420 - SHEET_H, 2420 - SHEET_H + SHEET_H / 4]);
});

// Browser tests of rich text boxes: drawn in their formatting, to-dos ticked by a click,
// edited with the keys (bold, lists, to-dos), pasted HTML made safe, and plain boxes left
// as they were. Every effect is read back from the saved page file or from the canvas.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { appTest, serverAndBrowser, openAppWindow, openPage, eventually, toClient } from "./harness.mjs";
import { readPageFile, writeImportStyle } from "./pagefile.mjs";

let server, browser;
serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

/* ---------- helpers ---------- */
const onDisk = (...parts) => path.join(server.notebooks, ...parts);
const elements = (...parts) => readPageFile(fs.readFileSync(onDisk(...parts))).strokesByPage[0];
function putPage(list, parts) {
  fs.mkdirSync(path.dirname(onDisk(...parts)), { recursive: true });
  fs.writeFileSync(
    onDisk(...parts),
    writeImportStyle({
      version: 1,
      paperStyle: "blank",
      currentPage: 0,
      blankPageCount: 1,
      pdfPageCount: 0,
      strokesByPage: [list],
    }),
  );
}
// A text box at (x, y) of the paragraphs (or of plain text when `paras` is a string).
function textBox(x, y, paras, more = {}) {
  const plain = typeof paras === "string";
  return {
    points: [
      { x, y },
      { x: x + 400, y },
      { x: x + 400, y: y + 55 },
      { x, y: y + 55 },
    ],
    boxW: 400,
    boxH: 55,
    color: "#1a1a2e",
    fontSize: 33,
    opacity: 1,
    size: 1,
    smooth: false,
    text: plain ? paras : paras.map((p) => p.runs.map((r) => r.t).join("")).join("\n"),
    ...(plain ? {} : { paras }),
    ...more,
  };
}
// How many dark pixels the view's canvas shows within the page rectangle (x0, y0)-(x1, y1).
async function inkIn(page, x0, y0, x1, y1) {
  const a = await toClient(page, x0, y0),
    b = await toClient(page, x1, y1);
  return page.evaluate(
    ([a, b]) => {
      const c = document.getElementById("view"),
        r = c.getBoundingClientRect(),
        k = c.width / r.width;
      const d = c
        .getContext("2d")
        .getImageData((a.x - r.left) * k, (a.y - r.top) * k, (b.x - a.x) * k, (b.y - a.y) * k).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] < 300) n++;
      return n;
    },
    [a, b],
  );
}
const saved = (page) => page.locator('#saveState[data-state="saved"]').waitFor();
const tool = (page, name) => page.locator("#toolbar").getByRole("button", { name, exact: true }).click();
async function clickAt(page, x, y) {
  const p = await toClient(page, x, y);
  await page.mouse.click(p.x, p.y);
}

/* ---------- tests ---------- */
appTest("a text box with paragraphs draws its runs, headings and to-dos in their formatting", async () => {
  const words = "Wide words here";
  putPage(
    [
      textBox(700, 700, words),
      textBox(700, 900, [{ runs: [{ t: words, b: true }] }]),
      textBox(700, 1100, [{ style: "h1", runs: [{ t: words }] }]),
      textBox(700, 1300, [{ tag: { type: "todo" }, runs: [{ t: words }] }]),
      // paras that no longer say what the text says: drawn as plain text
      textBox(700, 1500, words, { paras: [{ runs: [{ t: "Other", b: true }] }] }),
    ],
    ["Rich", "Drawn", "Kinds.jotwick"],
  );
  const page = await openAppWindow(browser);
  await openPage(page, "Rich", "Drawn", "Kinds");
  const plain = await eventually(() => inkIn(page, 690, 690, 1500, 800), "the plain box drawn");
  const bold = await inkIn(page, 690, 890, 1500, 1000);
  const heading = await inkIn(page, 690, 1090, 1500, 1200);
  const todo = await inkIn(page, 690, 1290, 1500, 1400);
  const stale = await inkIn(page, 690, 1490, 1500, 1600);
  assert.ok(bold > plain * 1.3, `a bold run is darker: ${bold} vs ${plain}`);
  assert.ok(heading > bold, `a heading is larger and bold: ${heading} vs ${bold}`);
  assert.ok(todo > plain * 1.05, `a to-do has its box: ${todo} vs ${plain}`);
  assert.equal(stale, plain, "stale paragraphs are ignored");
  await page.context().close();
});

appTest("a click on a to-do's box ticks it, saved with when; undo unticks it", async () => {
  putPage(
    [
      textBox(700, 700, [
        { tag: { type: "todo", done: false }, runs: [{ t: "Buy milk" }] },
        { runs: [{ t: "x" }] },
      ]),
    ],
    ["Rich", "Todo", "Ticks.jotwick"],
  );
  const page = await openAppWindow(browser);
  await openPage(page, "Rich", "Todo", "Ticks");
  await tool(page, "Pen");
  await clickAt(page, 724, 727);
  await saved(page);
  const ticked = await eventually(() => elements("Rich", "Todo", "Ticks.jotwick")[0].paras[0].tag, "ticked");
  assert.equal(ticked.done, true);
  assert.ok(Math.abs(Date.parse(ticked.doneAt) - Date.now()) < 60000, `doneAt ${ticked.doneAt}`);
  assert.equal(elements("Rich", "Todo", "Ticks.jotwick").length, 1, "no stroke was drawn");
  await page.locator("#viewport").focus();
  await page.keyboard.press("Control+z");
  const back = await eventually(() => {
    const tag = elements("Rich", "Todo", "Ticks.jotwick")[0].paras[0].tag;
    return tag.done === false && tag;
  }, "unticked");
  assert.deepEqual(back, { type: "todo", done: false });
  await page.context().close();
});

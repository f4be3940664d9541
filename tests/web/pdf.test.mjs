// Browser tests of PDFs in the application page: a PDF of a section shows as sheets drawn
// by pdf.js, with its text and links, takes notes kept in a page file beside it, and says
// why when it cannot be shown.
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  appTest,
  canvasPixel,
  eventually,
  expand,
  openAppWindow,
  putPage,
  serverAndBrowser,
  storeFiles,
  toClient,
} from "./harness.mjs";
import { makePdf } from "./pdfmaker.mjs";

let server, browser;
serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});
const { onDisk, readDisk } = storeFiles(() => server);
const isInk = ([r, g, b]) => r + g + b < 150;
const NOTES = ".Scan.pdf.notes.jotwick";
// PDF point (x, y) from the top left of page 1, in page units of its sheet (220 a inch).
const unit = (pt) => (pt * 220) / 72;

function putPdf(bytes, name = "Scan.pdf") {
  fs.mkdirSync(onDisk("Docs", "Papers"), { recursive: true });
  fs.writeFileSync(onDisk("Docs", "Papers", name), bytes);
}
async function openPdf(name = "Scan") {
  const page = await openAppWindow(browser);
  await expand(page, "notebook", "Docs");
  await expand(page, "section", "Papers");
  await page.locator("#tree").getByRole("button", { name, exact: true }).click();
  await page.waitForFunction((t) => document.title === `${t} — Skeinfold`, name);
  return page;
}
const firstSheetDrawn = (page) => page.locator('.pdfSheet[data-sheet="0"][data-drawn="true"]').waitFor();

appTest("a PDF opens as sheets with its ink, text and links, and takes notes beside it", async () => {
  const bytes = makePdf(3);
  putPdf(bytes);
  const page = await openPdf();
  await firstSheetDrawn(page);
  // The tree shows the PDF, not its notes.
  assert.equal(await page.locator("#tree").getByRole("button", { name: /notes/ }).count(), 0);
  // The PDF's black square, drawn on the view canvas; paper beside it.
  await page.waitForFunction(() => document.getElementById("viewport").dataset.state === "ready");
  assert.ok(isInk(await canvasPixel(page, await toClient(page, unit(144), unit(144)))), "the PDF's square");
  assert.ok(!isInk(await canvasPixel(page, await toClient(page, unit(400), unit(144)))), "paper beside it");
  // Its words are in the text layer; its web link is a link, its inner link goes to its page.
  const text = page.locator('.pdfSheet[data-sheet="0"] .pdfText');
  await eventually(
    async () => (await text.textContent()).includes("Page 1 of the test PDF"),
    "the text layer",
  );
  assert.equal(
    await page.locator('.pdfSheet[data-sheet="0"] a.pdfLink[href="https://example.com/pdf"]').count(),
    1,
  );
  assert.equal(await page.locator('.pdfSheet[data-sheet="0"] a.pdfLink[href="#"]').count(), 1);
  // The words lie over their ink, and the select tool selects them.
  await page.getByRole("button", { name: "Select", exact: true }).click();
  await page.evaluate(() => document.getElementById("viewport").scrollTo(0, 0));
  const words = await page.locator('.pdfSheet[data-sheet="0"] .pdfText span').first().boundingBox();
  let inked = 0;
  for (let x = words.x; x < words.x + words.width; x += 3)
    if (isInk(await canvasPixel(page, { x, y: words.y + words.height * 0.6 }))) inked++;
  assert.ok(inked > 5, `ink under the text layer's words: ${inked}`);
  await page.mouse.move(words.x + 2, words.y + words.height / 2);
  await page.mouse.down();
  await page.mouse.move(words.x + words.width - 2, words.y + words.height / 2, { steps: 5 });
  await page.mouse.up();
  assert.equal(await page.evaluate(() => String(getSelection())), "Page 1 of the test PDF");
  // The link inside the PDF goes to the last page.
  await page.locator('.pdfSheet[data-sheet="0"] a.pdfLink[href="#"]').click();
  await page.locator('.pdfSheet[data-sheet="2"][data-drawn="true"]').waitFor();
  assert.ok(
    await page.evaluate(() => document.getElementById("viewport").scrollTop > 0),
    "scrolled to the last page",
  );
  await page.evaluate(() => document.getElementById("viewport").scrollTo(0, 0));

  // A pen stroke on the first page goes into the notes file; the PDF stays as it was.
  await page.getByRole("button", { name: "Pen" }).click();
  const a = await toClient(page, unit(300), unit(300));
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  for (const d of [20, 50, 90]) await page.mouse.move(a.x + d, a.y + d / 2, { steps: 3 });
  await page.mouse.up();
  const notes = await eventually(() => {
    const doc = readDisk("Docs", "Papers", NOTES);
    return doc.strokesByPage[0].length === 1 && doc;
  }, "the stroke in the notes");
  assert.deepEqual(notes.pdfPages, [0, 1, 2]);
  assert.equal(notes.pdfPageCount, 3);
  assert.ok(fs.readFileSync(onDisk("Docs", "Papers", "Scan.pdf")).equals(bytes), "the PDF is unchanged");

  // A blank page after page 1, from the page menu.
  await page.getByRole("button", { name: "Page 1 menu" }).click();
  await page.getByRole("menuitem", { name: "Insert blank page after" }).click();
  await eventually(() => {
    const doc = readDisk("Docs", "Papers", NOTES);
    return JSON.stringify(doc.pdfPages) === "[0,-1,1,2]" && doc.strokesByPage[0].length === 1;
  }, "the blank sheet in the notes");

  // After a reload the stroke and the blank sheet are there, over the same PDF page.
  await page.reload();
  await page.locator("html[data-started]").waitFor({ state: "attached" });
  await page.waitForFunction(() => document.title === "Scan — Skeinfold");
  await firstSheetDrawn(page);
  const shown = await page.evaluate(() => document.querySelectorAll(".pdfSheet").length);
  assert.ok(shown >= 2, `sheets shown: ${shown}`);
  await page.waitForFunction(() => document.getElementById("viewport").dataset.state === "ready");
  assert.ok(
    isInk(await canvasPixel(page, await toClient(page, unit(144), unit(144)))),
    "the PDF after reload",
  );
  // The stroke: ink where it was drawn (its middle), on the PDF's white.
  const mid = await page.evaluate(
    ({ x, y }) => {
      const v = document.getElementById("viewport"),
        r = v.getBoundingClientRect(),
        d = v.dataset;
      return {
        x: r.left + +d.originX + x * +d.scale - v.scrollLeft,
        y: r.top + +d.originY + y * +d.scale - v.scrollTop,
      };
    },
    { x: notes.strokesByPage[0][0].points[1].x, y: notes.strokesByPage[0][0].points[1].y },
  );
  assert.ok(
    (await canvasPixel(page, mid)).some((c) => c < 200),
    "the stroke after reload",
  );
  assert.ok(
    fs.readFileSync(onDisk("Docs", "Papers", "Scan.pdf")).equals(bytes),
    "the PDF is still unchanged",
  );
  await page.context().close();
});

appTest("a damaged or encrypted PDF says so in place of its pages, and its notes stay editable", async () => {
  const cases = [
    ["Broken", Buffer.from("%PDF-1.4\nthis is no PDF at all\n"), /damaged/],
    ["Locked", makePdf(2, { password: "secret" }), /password/],
  ];
  for (const [name, bytes, why] of cases) {
    putPdf(bytes, `${name}.pdf`);
    const page = await openPdf(name);
    const message = page.locator(".pdfFailed");
    await message.waitFor();
    assert.match(await message.textContent(), /^This PDF cannot be shown: /, name);
    assert.match(await message.textContent(), why, name);
    await page.getByRole("button", { name: "Pen" }).click();
    const a = await toClient(page, 900, 900);
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.mouse.move(a.x + 60, a.y + 30, { steps: 4 });
    await page.mouse.up();
    await eventually(
      () => readDisk("Docs", "Papers", `.${name}.pdf.notes.jotwick`).strokesByPage[0].length === 1,
      `the note on ${name}`,
    );
    assert.ok(fs.readFileSync(onDisk("Docs", "Papers", `${name}.pdf`)).equals(bytes), name);
    await page.context().close();
  }
});

appTest("a PDF renamed while open keeps its notes, saved under its new name", async () => {
  putPdf(makePdf(1), "Old.pdf");
  const page = await openPdf("Old");
  await firstSheetDrawn(page);
  const stroke = async (x) => {
    await page.getByRole("button", { name: "Pen" }).click();
    const a = await toClient(page, x, 1500);
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.mouse.move(a.x + 60, a.y + 30, { steps: 4 });
    await page.mouse.up();
  };
  await stroke(900);
  await eventually(
    () => readDisk("Docs", "Papers", ".Old.pdf.notes.jotwick").strokesByPage[0].length === 1,
    "the first note",
  );
  await page.locator("#pageTitle").fill("New");
  await page.locator("#pageTitle").press("Enter");
  await page.waitForFunction(() => document.title === "New — Skeinfold");
  await stroke(1400);
  await eventually(
    () => readDisk("Docs", "Papers", ".New.pdf.notes.jotwick").strokesByPage[0].length === 2,
    "both notes under the new name",
  );
  assert.ok(
    !fs.existsSync(onDisk("Docs", "Papers", ".Old.pdf.notes.jotwick")),
    "no notes left under the old name",
  );
  await page.context().close();
});

appTest("a long PDF draws the pages near the view only, and lets go of those far away", async () => {
  putPdf(makePdf(40), "Long.pdf");
  const page = await openPdf("Long");
  await firstSheetDrawn(page);
  const near = () =>
    page.evaluate(() => [...document.querySelectorAll(".pdfSheet")].map((e) => +e.dataset.sheet));
  assert.ok((await near()).length < 10, `sheets held at the top: ${await near()}`);
  await page.evaluate(() => {
    const v = document.getElementById("viewport");
    v.scrollTop = v.scrollHeight;
  });
  await page.locator('.pdfSheet[data-sheet="39"][data-drawn="true"]').waitFor();
  const held = await near();
  assert.ok(held.length < 10 && held.every((s) => s > 30), `sheets held at the end: ${held}`);
  await page.context().close();
});

appTest("a word in a PDF's notes is found by the search, and opens the PDF", async () => {
  putPdf(makePdf(2), "Found.pdf");
  const box = {
    shape: "text",
    points: [
      { x: 700, y: 2000 },
      { x: 1100, y: 2000 },
      { x: 1100, y: 2055 },
      { x: 700, y: 2055 },
    ],
    text: "marmalade reminder",
    fontSize: 33,
    color: "#1a1a2e",
    boxW: 400,
    boxH: 55,
  };
  putPage(server, [], ["Docs", "Papers", ".Found.pdf.notes.jotwick"], {
    strokesByPage: [[box], []],
    pdfPages: [0, 1],
    pdfPageCount: 2,
  });
  const page = await openAppWindow(browser);
  await page.locator("body").press("Control+k");
  await page.getByRole("combobox", { name: "Search all notebooks" }).fill("marmalade");
  const hit = page.locator("#searchResults").getByRole("option").first();
  await hit.waitFor();
  assert.equal(await hit.locator(".hit-title").textContent(), "Found");
  await hit.click();
  await page.waitForFunction(() => document.title === "Found — Skeinfold");
  await firstSheetDrawn(page);
  await page.locator('#viewport[data-found="0"]').waitFor();
  await page.context().close();
});

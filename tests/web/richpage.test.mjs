// Browser tests of a rich page beyond its editor: a text box's width handle (with Select and
// on the open editor) re-wraps its text or scales a table's columns, as one undo step; and
// the text the canvas draws is in the accessibility tree, with its structure, and follows edits.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  appTest,
  serverAndBrowser,
  openAppWindow,
  openPage,
  eventually,
  toClient,
  putPage as putStorePage,
} from "./harness.mjs";
import { readPageFile } from "./pagefile.mjs";

let server, browser;
serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const elements = (...parts) =>
  readPageFile(fs.readFileSync(path.join(server.notebooks, ...parts))).strokesByPage[0];
const tool = (page, name) => page.locator("#toolbar").getByRole("button", { name, exact: true }).click();
// A text box at (x, y), w wide and h high, of `text` with `more` keys.
function textBox(x, y, w, h, text, more = {}) {
  return {
    points: [
      { x, y },
      { x: x + w, y },
      { x: x + w, y: y + h },
      { x, y: y + h },
    ],
    boxW: w,
    boxH: h,
    color: "#1a1a2e",
    fontSize: 33,
    opacity: 1,
    size: 1,
    smooth: false,
    text,
    ...more,
  };
}
// Drags with the mouse from page point a to page point b.
async function drag(page, a, b) {
  const from = await toClient(page, a.x, a.y),
    to = await toClient(page, b.x, b.y);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, to.y, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 3 });
  await page.mouse.up();
}
async function clickAt(page, x, y) {
  const p = await toClient(page, x, y);
  await page.mouse.click(p.x, p.y);
}

appTest(
  "a selected box's width handle re-wraps its text, keeps a few characters, and undoes in one step",
  async () => {
    const words = "one two three four five six seven eight nine ten";
    const parts = ["Width", "Width part", "Plain.jotwick"];
    putStorePage(server, [textBox(600, 600, 800, 55, words, { futureKey: 1 })], parts);
    const page = await openAppWindow(browser);
    await openPage(page, "Width", "Width part", "Plain");
    await tool(page, "Select");
    await clickAt(page, 650, 620);
    await drag(page, { x: 1400, y: 627 }, { x: 900, y: 640 });
    const [box] = await eventually(() => {
      const list = elements(...parts);
      return list[0].wrapW && list;
    }, "the new width saved");
    assert.ok(Math.abs(box.wrapW + 12 - 300) < 8, `wrapW ${box.wrapW}`);
    assert.equal(box.boxW, Math.ceil(box.wrapW) + 12);
    assert.equal(box.points[1].x, 600 + box.boxW);
    assert.ok(box.boxH > 3 * 55, `the text wraps onto more lines: boxH ${box.boxH}`);
    assert.equal(box.text, words);
    assert.equal(box.futureKey, 1);
    // Its handle moves with it; dragged past its left side it stops at a few characters.
    await drag(page, { x: 600 + box.boxW, y: 600 + box.boxH / 2 }, { x: 640, y: 640 });
    const [narrow] = await eventually(() => {
      const list = elements(...parts);
      return list[0].wrapW < box.wrapW && list;
    }, "the narrowest width saved");
    assert.ok(Math.abs(narrow.wrapW - 4 * 33 * 0.6) < 1, `wrapW ${narrow.wrapW}`);
    await page.locator("#viewport").focus();
    await page.keyboard.press("Control+z");
    await page.keyboard.press("Control+z");
    const [back] = await eventually(() => {
      const list = elements(...parts);
      return list[0].wrapW === undefined && list;
    }, "both widths undone");
    assert.equal(back.boxW, 800);
    await page.context().close();
  },
);

appTest("a table's width handle scales its columns in proportion", async () => {
  const parts = ["Width", "Width part", "Table.jotwick"];
  const cells = [
    ["Name", "Place"],
    ["Ada", "London"],
  ];
  const table = textBox(600, 600, 600, 120, "Name  |  Place\nAda  |  London", { cells, colW: [200, 400] });
  putStorePage(server, [table], parts);
  const page = await openAppWindow(browser);
  await openPage(page, "Width", "Width part", "Table");
  await tool(page, "Select");
  await clickAt(page, 650, 620);
  const [before] = elements(...parts);
  const mid = (before.points[0].y + before.points[2].y) / 2;
  await drag(page, { x: 1200, y: mid }, { x: 1500, y: mid });
  const [wide] = await eventually(() => {
    const list = elements(...parts);
    return list[0].boxW !== 600 && list;
  }, "the new width saved");
  assert.ok(Math.abs(wide.boxW - 900) < 8, `boxW ${wide.boxW}`);
  assert.ok(Math.abs(wide.colW[1] / wide.colW[0] - 2) < 0.01, `colW ${wide.colW}`);
  assert.ok(Math.abs(wide.colW[0] + wide.colW[1] - wide.boxW) < 1, `colW ${wide.colW}`);
  assert.deepEqual(wide.cells, cells);
  assert.equal(wide.wrapW, undefined);
  await page.context().close();
});

appTest(
  "the open editor's width handle sets the width its text wraps at, saved with the typing",
  async () => {
    const parts = ["Width", "Width part", "Editor.jotwick"];
    putStorePage(server, [], parts);
    const page = await openAppWindow(browser);
    await openPage(page, "Width", "Width part", "Editor");
    await tool(page, "Text");
    await clickAt(page, 700, 700);
    await page.keyboard.type("words that wrap once the box is narrow");
    const handle = page.locator(".width-handle"),
      frame = page.locator(".textEditorBox"); // the editor's border and padding
    // The handle follows the editor's size once the browser has laid it out.
    await page.waitForFunction(
      () => {
        const h = document.querySelector(".width-handle").getBoundingClientRect(),
          b = document.querySelector(".textEditorBox").getBoundingClientRect();
        return Math.abs(h.x + h.width / 2 - b.right) < 3;
      },
      null,
      { timeout: 5000 },
    );
    const hb = await handle.boundingBox(),
      eb = await frame.boundingBox();
    await page.mouse.move(hb.x + hb.width / 2, hb.y + hb.height / 2);
    await page.mouse.down();
    await page.mouse.move(eb.x + eb.width / 3, hb.y + hb.height / 2, { steps: 4 });
    await page.mouse.up();
    const narrowed = await frame.boundingBox();
    assert.ok(narrowed.height > eb.height * 1.5, "the editor's text wraps as it is dragged");
    await page.keyboard.type("!");
    await page.keyboard.press("Escape");
    const [box] = await eventually(() => elements(...parts).length && elements(...parts), "the box saved");
    assert.equal(box.text, "words that wrap once the box is narrow!");
    const scale = await page.evaluate(() => +document.getElementById("viewport").dataset.scale);
    assert.ok(Math.abs(box.wrapW - eb.width / 3 / scale + 14) < 6, `wrapW ${box.wrapW}`);
    assert.equal(await handle.count(), 0, "the handle goes with the editor");
    await page.context().close();
  },
);

appTest(
  "screen readers read the page's text with its headings, lists, to-dos, links and tables",
  async () => {
    const parts = ["Read", "Read part", "Rich.jotwick"];
    const paras = [
      { style: "h2", runs: [{ t: "Packing" }] },
      { list: { type: "number", format: "1." }, runs: [{ t: "Passport" }] },
      { list: { type: "number", format: "1." }, runs: [{ t: "Tickets" }] },
      { tag: { type: "todo", done: true }, runs: [{ t: "Charger" }] },
      {
        tag: { type: "todo", done: false },
        runs: [{ t: "Book " }, { t: "hotel", href: "https://example.com/h" }],
      },
    ];
    const text = paras.map((p) => p.runs.map((r) => r.t).join("")).join("\n");
    const cells = [
      ["Day", "Town"],
      ["Mon", "Oslo"],
    ];
    putStorePage(
      server,
      [
        textBox(600, 1400, 500, 120, "Day  |  Town\nMon  |  Oslo", { cells }),
        textBox(600, 600, 700, 400, text, { paras }),
      ],
      parts,
    );
    const page = await openAppWindow(browser);
    await openPage(page, "Read", "Read part", "Rich");
    const canvas = page.getByRole("application", { name: "Page canvas" });
    await canvas.getByRole("heading", { name: "Packing", level: 2 }).waitFor();
    assert.deepEqual(await canvas.getByRole("list").getByRole("listitem").allTextContents(), [
      "Passport",
      "Tickets",
    ]);
    const charger = canvas.getByRole("checkbox", { name: "Charger" });
    assert.equal(await charger.getAttribute("aria-checked"), "true");
    assert.equal(
      await canvas.getByRole("checkbox", { name: "Book hotel" }).getAttribute("aria-checked"),
      "false",
    );
    assert.equal(
      await canvas.getByRole("link", { name: "hotel" }).first().getAttribute("href"),
      "https://example.com/h",
    );
    assert.deepEqual(await canvas.getByRole("table").getByRole("cell").allTextContents(), [
      "Day",
      "Town",
      "Mon",
      "Oslo",
    ]);
    // In reading order: the box at the top first, though the table comes first in the file.
    const order = await page
      .locator("#pageText")
      .evaluate((l) => [...l.children].map((c) => c.textContent.slice(0, 7)));
    assert.deepEqual(order, ["Packing", "DayTown"]);
    // It changes nothing on the page: a click where the text stands reaches the page below.
    const p = await toClient(page, 650, 640);
    const under = await page.evaluate(
      ({ x, y }) => !!document.elementFromPoint(x, y).closest("#pageText"),
      p,
    );
    assert.equal(under, false);
    // Drawing the page again (a scroll) leaves the layer as it was built.
    await page.evaluate(() => (window.builtHeading = document.querySelector("#pageText h2")));
    await page.locator("#viewport").evaluate((v) => (v.scrollTop += 40));
    await page.waitForTimeout(300);
    assert.ok(await page.evaluate(() => document.querySelector("#pageText h2") === window.builtHeading));
    // An edit shows in it.
    await tool(page, "Text");
    await clickAt(page, 640, 620);
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" now");
    await page.keyboard.press("Escape");
    await canvas.getByRole("checkbox", { name: "Book hotel now" }).waitFor();
    await page.context().close();
  },
);

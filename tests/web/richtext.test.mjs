// Browser tests of rich text boxes: drawn in their formatting, to-dos ticked by a click,
// edited with the keys (bold, lists, to-dos), pasted HTML made safe, and plain boxes left
// as they were. Every effect is read back from the saved page file or from the canvas.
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

/* ---------- helpers ---------- */
const onDisk = (...parts) => path.join(server.notebooks, ...parts);
const elements = (...parts) => readPageFile(fs.readFileSync(onDisk(...parts))).strokesByPage[0];
const putPage = (list, parts) => putStorePage(server, list, parts);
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
// How many dark pixels (their channels' sum below `dark`) the view's canvas shows within
// the page rectangle (x0, y0)-(x1, y1).
async function inkIn(page, x0, y0, x1, y1, dark = 300) {
  const a = await toClient(page, x0, y0),
    b = await toClient(page, x1, y1);
  return page.evaluate(
    ([a, b, dark]) => {
      const c = document.getElementById("view"),
        r = c.getBoundingClientRect(),
        k = c.width / r.width;
      const d = c
        .getContext("2d")
        .getImageData((a.x - r.left) * k, (a.y - r.top) * k, (b.x - a.x) * k, (b.y - a.y) * k).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] < dark) n++;
      return n;
    },
    [a, b, dark],
  );
}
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

// Opens a new text box at page point (x, y) with the Text tool.
async function newBox(page, x, y) {
  await tool(page, "Text");
  await clickAt(page, x, y);
  return page.getByRole("textbox", { name: "Text box" });
}
// An empty page of a notebook of its own (a window's sidebar lists what was there as it opened).
function emptyPage(nb, title) {
  putPage([], [nb, nb + " part", title + ".jotwick"]);
  return () => elements(nb, nb + " part", title + ".jotwick");
}
// The editor's text: its paragraphs' texts joined with line feeds.
const editorText = (box) => box.evaluate((ed) => [...ed.children].map((d) => d.textContent).join("\n"));

appTest("Ctrl+B then typing writes a bold run; a new box wraps at the width it grew to", async () => {
  const saved = emptyPage("Keys", "Bold");
  const page = await openAppWindow(browser);
  await openPage(page, "Keys", "Keys part", "Bold");
  await newBox(page, 800, 800);
  await page.keyboard.type("plain ");
  await page.keyboard.press("Control+b");
  await page.keyboard.type("bold");
  await page.keyboard.press("Control+b");
  await page.keyboard.type(" again");
  await page.keyboard.press("Escape");
  const [box] = await eventually(() => saved().length && saved(), "the box saved");
  assert.equal(box.text, "plain bold again");
  assert.deepEqual(box.paras, [{ runs: [{ t: "plain " }, { t: "bold", b: true }, { t: " again" }] }]);
  assert.ok(box.wrapW > 100 && box.wrapW < 600, `wrapW ${box.wrapW}`);
  assert.ok(box.boxW >= box.wrapW + 12, "the box holds its wrap width");
  await page.context().close();
});

appTest("Enter continues a list and ends it on an empty item; typed shortcuts make lists", async () => {
  const saved = emptyPage("Enter", "Lists");
  const page = await openAppWindow(browser);
  await openPage(page, "Enter", "Enter part", "Lists");
  await newBox(page, 800, 800);
  for (const k of [
    "1. one",
    "Enter",
    "two",
    "Enter",
    "Enter",
    "* dot",
    "Enter",
    "Enter",
    "- dash",
    "Enter",
    "Enter",
    "after",
  ])
    if (k === "Enter") await page.keyboard.press("Enter");
    else await page.keyboard.type(k);
  await page.keyboard.press("Escape");
  const [box] = await eventually(() => saved().length && saved(), "the box saved");
  const number = { type: "number", format: "1." },
    bullet = { type: "bullet", glyph: "•" };
  assert.equal(box.text, "one\ntwo\ndot\ndash\nafter");
  assert.deepEqual(box.paras, [
    { list: number, runs: [{ t: "one" }] },
    { list: number, runs: [{ t: "two" }] },
    { list: bullet, runs: [{ t: "dot" }] },
    { list: bullet, runs: [{ t: "dash" }] },
    { runs: [{ t: "after" }] },
  ]);
  await page.context().close();
});

appTest("the editor's list numbers follow a paragraph made a bullet and one taken out", async () => {
  emptyPage("Numbers", "Renumber");
  const page = await openAppWindow(browser);
  await openPage(page, "Numbers", "Numbers part", "Renumber");
  const box = await newBox(page, 800, 800);
  await page.keyboard.type("1. one");
  for (const k of ["two", "three"]) {
    await page.keyboard.press("Enter");
    await page.keyboard.type(k);
  }
  const markers = () => box.evaluate((ed) => [...ed.children].map((d) => d.dataset.marker));
  assert.deepEqual(await markers(), ["1.", "2.", "3."]);
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("Control+Period");
  assert.deepEqual(await markers(), ["1.", "•", "1."]);
  await page.keyboard.press("End");
  await page.keyboard.press("Shift+Home");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  assert.equal(await editorText(box), "one\nthree");
  assert.deepEqual(await markers(), ["1.", "2."]);
  await page.context().close();
});

appTest("pasted HTML keeps its formats, links and lists but brings no script or picture", async () => {
  const saved = emptyPage("Pasting", "Html");
  const page = await openAppWindow(browser);
  await openPage(page, "Pasting", "Pasting part", "Html");
  const box = await newBox(page, 800, 800);
  await page.keyboard.type("Got: ");
  await box.evaluate((ed) => {
    const data = new DataTransfer();
    data.setData(
      "text/html",
      '<p style="color:red"><b>Bold</b> <span style="font-style:italic">it</span><script>window.pwned=1</script>' +
        '<img src="x" onerror="window.pwned=2"> <a href="javascript:window.pwned=3">bad</a> ' +
        '<a href="https://example.com/" onclick="window.pwned=4">good</a></p><ul><li>one</li><li>two</li></ul>',
    );
    data.setData("text/plain", "Bold it bad good\none\ntwo");
    ed.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  });
  assert.equal(
    await page.locator("#textEditor script, #textEditor img, #textEditor a, #textEditor [onclick]").count(),
    0,
  );
  await page.keyboard.press("Escape");
  const [e] = await eventually(() => saved().length && saved(), "the box saved");
  assert.equal(await page.evaluate(() => window.pwned), undefined, "nothing pasted ran");
  assert.equal(e.text, "Got: Bold it bad good\none\ntwo");
  const bullet = { type: "bullet", glyph: "•" };
  assert.deepEqual(e.paras, [
    {
      runs: [
        { t: "Got: " },
        { t: "Bold", b: true },
        { t: " " },
        { t: "it", i: true },
        { t: " bad " },
        { t: "good", href: "https://example.com/" },
      ],
    },
    { list: bullet, runs: [{ t: "one" }] },
    { list: bullet, runs: [{ t: "two" }] },
  ]);
  await page.context().close();
});

appTest("an old plain box opened and closed, or edited back, stays as it was", async () => {
  const old = textBox(700, 700, "Line one\n  indented  \n\nlast", { futureKey: { kept: 1 } });
  putPage([old], ["Old", "Old part", "Plain.jotwick"]);
  const before = fs.readFileSync(onDisk("Old", "Old part", "Plain.jotwick"));
  const page = await openAppWindow(browser);
  await openPage(page, "Old", "Old part", "Plain");
  const box = await newBox(page, 760, 720);
  assert.equal(await editorText(box), "Line one\n  indented  \n\nlast");
  await page.keyboard.press("Escape");
  await newBox(page, 760, 720);
  await page.keyboard.type("x");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Escape");
  await page.waitForTimeout(1500);
  assert.ok(
    fs.readFileSync(onDisk("Old", "Old part", "Plain.jotwick")).equals(before),
    "the file is not written",
  );
  // An edit writes the new text, still without paragraphs.
  await newBox(page, 760, 720);
  await page.keyboard.type("!");
  await page.keyboard.press("Escape");
  const [e] = await eventually(() => {
    const list = elements("Old", "Old part", "Plain.jotwick");
    return list[0].text.endsWith("!") && list;
  }, "the edit saved");
  assert.equal(e.text, old.text + "!");
  assert.equal(e.paras, undefined);
  assert.equal(e.wrapW, undefined);
  assert.deepEqual(e.futureKey, { kept: 1 });
  await page.context().close();
});

appTest('"- [ ] " makes a to-do; a click on its box ticks it, saved with when; undo unticks it', async () => {
  const saved = emptyPage("Todo", "Ticks");
  const page = await openAppWindow(browser);
  await openPage(page, "Todo", "Todo part", "Ticks");
  await newBox(page, 700, 720);
  await page.keyboard.type("- [ ] Buy milk");
  await page.keyboard.press("Escape");
  const [box] = await eventually(() => saved().length && saved(), "the to-do saved");
  assert.equal(box.text, "Buy milk");
  assert.deepEqual(box.paras, [{ tag: { type: "todo", done: false }, runs: [{ t: "Buy milk" }] }]);
  await tool(page, "Pen");
  await clickAt(page, box.points[0].x + 24, box.points[0].y + 27);
  await page.locator('#saveState[data-state="saved"]').waitFor();
  const ticked = await eventually(
    () => elements("Todo", "Todo part", "Ticks.jotwick")[0].paras[0].tag,
    "ticked",
  );
  assert.equal(ticked.done, true);
  assert.ok(Math.abs(Date.parse(ticked.doneAt) - Date.now()) < 60000, `doneAt ${ticked.doneAt}`);
  assert.equal(elements("Todo", "Todo part", "Ticks.jotwick").length, 1, "no stroke was drawn");
  await page.locator("#viewport").focus();
  await page.keyboard.press("Control+z");
  const back = await eventually(() => {
    const tag = elements("Todo", "Todo part", "Ticks.jotwick")[0].paras[0].tag;
    return tag.done === false && tag;
  }, "unticked");
  assert.deepEqual(back, { type: "todo", done: false });
  await page.context().close();
});

appTest("Ctrl+Alt+H highlights what is typed next, and again turns it off", async () => {
  const saved = emptyPage("Marks", "Highlight");
  const page = await openAppWindow(browser);
  await openPage(page, "Marks", "Marks part", "Highlight");
  await newBox(page, 800, 800);
  for (const k of ["a", "Control+Alt+h", "b", "Control+Alt+h", "c", "Control+Alt+h", "Control+Alt+h", "d"])
    if (k.length > 1) await page.keyboard.press(k);
    else await page.keyboard.type(k);
  await page.keyboard.press("Escape");
  const [box] = await eventually(() => saved().length && saved(), "the box saved");
  assert.deepEqual(box.paras, [{ runs: [{ t: "a" }, { t: "b", mark: "#ffee55" }, { t: "cd" }] }]);
  await page.context().close();
});

appTest("the format bar's buttons and style menu format the selection and show its state", async () => {
  const saved = emptyPage("Bar", "Buttons");
  const page = await openAppWindow(browser);
  await openPage(page, "Bar", "Bar part", "Buttons");
  await newBox(page, 800, 800);
  const bar = page.getByRole("toolbar", { name: "Text format" });
  const bold = bar.getByRole("button", { name: "Bold" });
  assert.equal(await bold.getAttribute("title"), "Bold (Ctrl+B)");
  await page.keyboard.type("plain ");
  await bold.click();
  await page.keyboard.type("bold");
  assert.equal(await bold.getAttribute("aria-pressed"), "true");
  await bold.click();
  await page.keyboard.type(" again");
  assert.equal(await bold.getAttribute("aria-pressed"), "false");
  await bar.getByRole("button", { name: /^Paragraph style/ }).click();
  await bar.getByRole("menuitemradio", { name: "Heading 1" }).click();
  await bar.getByRole("button", { name: "Bullets" }).click();
  assert.equal(await bar.getByRole("button", { name: "Bullets" }).getAttribute("aria-pressed"), "true");
  await page.keyboard.press("Escape");
  const [box] = await eventually(() => saved().length && saved(), "the box saved");
  assert.deepEqual(box.paras, [
    {
      style: "h1",
      list: { type: "bullet", glyph: "•" },
      runs: [{ t: "plain " }, { t: "bold", b: true }, { t: " again" }],
    },
  ]);
  await page.context().close();
});

appTest(
  "a table draws in the columns its file gives, wrapping its cells, shaded, with borders hidden",
  async () => {
    const table = (y, cells, more) => ({
      ...textBox(700, y, cells.map((r) => r.join("  |  ")).join("\n"), { boxH: 110 }),
      cells,
      ...more,
    });
    const long = "many words that wrap within the column";
    putPage(
      [
        table(
          700,
          [
            ["one", "two"],
            ["three", "four"],
          ],
          {},
        ),
        table(
          1100,
          [
            [long, ""],
            ["three", "four"],
          ],
          {
            colW: [200, 200],
            borders: false,
            shade: [[null, "#203040"], null],
          },
        ),
      ],
      ["Tables", "Tables part", "Grid.jotwick"],
    );
    const page = await openAppWindow(browser);
    await openPage(page, "Tables", "Tables part", "Grid");
    const edge = (y) => inkIn(page, 720, y - 3, 880, y + 3, 700); // any grey at a table's top edge
    await eventually(() => inkIn(page, 690, 690, 1100, 820), "the plain table drawn");
    assert.ok((await edge(700)) > 0, "a plain table has its borders");
    assert.equal(await edge(1100), 0, "borders: false hides them");
    const secondLine = await inkIn(page, 705, 1100 + 12 + 42, 895, 1100 + 12 + 78);
    assert.ok(secondLine > 0, "the long cell wraps within its 200 wide column");
    const shaded = await inkIn(page, 910, 1106, 1090, 1140),
      text = await inkIn(page, 705, 1106, 885, 1140);
    assert.ok(
      shaded > 3 * text,
      `the shaded cell is filled: ${shaded} dark pixels, its text neighbour ${text}`,
    );
    await page.context().close();
  },
);

appTest("a link in a wrapped rich box opens from where its run is drawn", async () => {
  const before = "Words enough to fill the first line of the box before ";
  putPage(
    [
      textBox(700, 700, [{ runs: [{ t: before }, { t: "the link", href: "https://example.com/x" }] }], {
        wrapW: 380,
      }),
    ],
    ["Links", "Links part", "Wrapped.jotwick"],
  );
  const page = await openAppWindow(browser);
  await openPage(page, "Links", "Links part", "Wrapped");
  const link = page.locator("#pageLinks a.page-link");
  await eventually(async () => (await link.count()) === 1, "the link placed");
  assert.equal(await link.getAttribute("href"), "https://example.com/x");
  const box = await link.boundingBox(),
    top = await toClient(page, 700, 700),
    lineBelow = await toClient(page, 700, 700 + 12 + 33);
  assert.ok(box.y >= lineBelow.y - 2, `the link sits on a wrapped line: ${box.y} vs ${lineBelow.y}`);
  assert.ok(box.x < top.x + 380, "within the wrap width");
  await page.context().close();
});

appTest(
  "a long box edits where the caret goes: keys, a click on far text and Ctrl+A reach every paragraph",
  async () => {
    const N = 400;
    const paras = Array.from({ length: N }, (_, i) => ({ runs: [{ t: `Para ${i}`, b: i % 7 === 0 }] }));
    const box = textBox(700, 300, paras, { boxH: N * 43, wrapW: 376 });
    putPage([box], ["Long", "Long part", "Box.jotwick"]);
    const saved = () => elements("Long", "Long part", "Box.jotwick")[0];
    const page = await openAppWindow(browser);
    await openPage(page, "Long", "Long part", "Box");
    const ed = await newBox(page, 760, 320);
    const counts = () =>
      page.evaluate(() => ({
        editable: document.getElementById("textEditor").children.length,
        all: document.querySelectorAll(":is(#textEditor, .textEditorBox > .frozen) > div").length,
      }));
    const opened = await counts();
    assert.equal(opened.all, N, "every paragraph is shown");
    assert.ok(opened.editable < N / 2, `only the caret's part is editable (${opened.editable})`);

    await page.keyboard.press("Control+Home");
    await page.keyboard.type("A");
    for (let i = 0; i < 150; i++) await page.keyboard.press("ArrowDown");
    await page.keyboard.press("End");
    await page.keyboard.type("B");
    const far = page.locator(".textEditorBox > .frozen > div", { hasText: /^Para 350$/ });
    await far.click({ position: { x: 4, y: 12 } });
    await page.keyboard.type("C");
    assert.equal((await counts()).all, N, "moving the editable part keeps every paragraph once");
    await page.keyboard.press("Escape");
    const want = paras.map((p) => p.runs[0].t);
    want[0] = "A" + want[0];
    want[150] += "B";
    want[350] = "C" + want[350];
    const edited = await eventually(() => saved().text.includes("C") && saved(), "the edits saved");
    assert.deepEqual(edited.text.split("\n"), want);
    assert.equal(edited.paras[350].runs.map((r) => r.t).join(""), "CPara 350");
    assert.equal(edited.paras[7].runs[0].b, true, "untouched paragraphs keep their runs");

    await newBox(page, 760, 320);
    await page.keyboard.press("Control+a");
    await page.keyboard.type("Z");
    assert.equal(await editorText(ed), "Z");
    await page.keyboard.press("Escape");
    await eventually(() => saved().text === "Z", "all replaced");
    await page.context().close();
  },
);

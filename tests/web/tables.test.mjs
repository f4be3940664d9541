// Browser tests of tables made and edited in the page: inserted from the format bar or by Tab
// after a word, typed in cell by cell, their rows and columns changed from the editor's menu,
// pasted from HTML; and the editor's context menu formatting a selection. Every effect is
// read back from the saved page file (and a table from the page's export).
import assert from "node:assert/strict";
import {
  appTest,
  serverAndBrowser,
  openAppWindow,
  openPage,
  eventually,
  toClient,
  putPage,
  storeFiles,
} from "./harness.mjs";

let server, browser;
serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

/* ---------- helpers ---------- */
const tool = (page, name) => page.locator("#toolbar").getByRole("button", { name, exact: true }).click();
async function clickAt(page, x, y, options = {}) {
  const p = await toClient(page, x, y);
  await page.mouse.click(p.x, p.y, options);
}
// An empty page of a notebook of its own, opened in a new window; the page's saved elements.
async function emptyPage(nb, title) {
  const parts = [nb, nb + " part", title + ".jotwick"];
  putPage(server, [], parts);
  const page = await openAppWindow(browser, { permissions: ["clipboard-read", "clipboard-write"] });
  await openPage(page, nb, nb + " part", title);
  const { readDisk } = storeFiles(() => server);
  return { page, saved: () => readDisk(...parts).strokesByPage[0], parts };
}
async function newBox(page, x, y) {
  await tool(page, "Text");
  await clickAt(page, x, y);
  return page.getByRole("textbox", { name: "Text box" });
}
const cell = (page, r, j) => page.getByRole("cell", { name: `Row ${r}, column ${j}` });
// The texts of the open table editor's cells: each cell's paragraphs joined with line feeds.
const editorCells = (page) =>
  page
    .locator("#textEditor table")
    .evaluate((t) =>
      [...t.rows].map((tr) =>
        [...tr.cells].map((td) => [...td.childNodes].map((n) => n.textContent).join("\n")),
      ),
    );
async function menuItem(page, r, j, name) {
  await cell(page, r, j).click({ button: "right" });
  await page.getByRole("menu").getByRole("menuitem", { name, exact: true }).click();
}

/* ---------- tests ---------- */
appTest(
  "a table from the format bar: typed in with Tab, a row added at its end, columns added and deleted from its menu",
  async () => {
    const { page, saved, parts } = await emptyPage("Grid", "Typed");
    await newBox(page, 800, 800);
    await page.locator("#formatBar").getByRole("button", { name: "Table" }).click();
    await page.keyboard.type("a");
    for (const t of ["b", "c", "d", "e"]) {
      await page.keyboard.press("Tab");
      await page.keyboard.type(t);
    }
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.type("D");
    await page.keyboard.press("Enter"); // a second line in the cell
    await page.keyboard.type("2");
    assert.deepEqual(await editorCells(page), [
      ["a", "b"],
      ["c", "D\n2"],
      ["e", ""],
    ]);
    await menuItem(page, 1, 1, "Insert column right");
    await page.keyboard.type("n"); // the new column's cell has the caret
    await page.keyboard.press("Escape");
    const [box] = await eventually(() => saved().length && saved(), "the table saved");
    assert.deepEqual(box.cells, [
      ["a", "n", "b"],
      ["c", "", "D\n2"],
      ["e", "", ""],
    ]);
    assert.equal(box.colW.length, 3);
    assert.ok(
      box.colW.every((w) => w === box.colW[0] && w > 100),
      `colW ${box.colW}`,
    );
    assert.equal(box.text, "a  |  n  |  b\nc  |    |  D\n2\ne  |    |");
    assert.ok(box.boxW >= box.colW[0] * 3, `boxW ${box.boxW}`);

    // Reopened, it is the grid again; a column and a row deleted, Ctrl+Enter adds a row.
    await tool(page, "Text");
    await clickAt(page, box.points[0].x + 20, box.points[0].y + 20);
    assert.deepEqual(await editorCells(page), box.cells);
    await menuItem(page, 1, 2, "Delete column");
    await menuItem(page, 3, 1, "Delete row");
    await cell(page, 1, 1).click();
    await page.keyboard.press("Control+Enter");
    await page.keyboard.type("x");
    await page.keyboard.press("Escape");
    const [after] = await eventually(
      () => saved()[0].colW.length === 2 && saved(),
      "the changed table saved",
    );
    assert.deepEqual(after.cells, [
      ["a", "b"],
      ["x", ""],
      ["c", "D\n2"],
    ]);
    assert.deepEqual(after.colW, [box.colW[0], box.colW[2]]);

    // The export writes its cells.
    const exported = await page.evaluate(async ([nb, sec, file]) => {
      const q = (format) =>
        `/api/export?${new URLSearchParams({ notebook: nb, section: sec, file, format })}`;
      const h = { "X-Jotwick-Password": sessionStorage.getItem("jtpw") || "" };
      return Promise.all(["html", "md"].map(async (f) => (await fetch(q(f), { headers: h })).text()));
    }, parts);
    assert.match(exported[0], /<td[^>]*>\s*x\s*<\/td>/);
    assert.match(exported[1], /\|\s*a\s*\|\s*b\s*\|/);

    // Deleting the last column deletes the table.
    await clickAt(page, after.points[0].x + 20, after.points[0].y + 20);
    await menuItem(page, 1, 1, "Delete column");
    await menuItem(page, 1, 1, "Delete column");
    await eventually(() => saved().length === 0, "the table deleted");
    await page.keyboard.press("Control+z"); // the table's edit is one undo step
    await eventually(() => saved().length === 1 && saved()[0].colW.length === 2, "the table back");
    await page.context().close();
  },
);

appTest("Tab after a word in a new box makes a table of two columns", async () => {
  const { page, saved } = await emptyPage("Tabbed", "Word");
  await newBox(page, 800, 800);
  await page.keyboard.type("Name");
  await page.keyboard.press("Tab");
  await page.keyboard.type("Value");
  await page.keyboard.press("Tab");
  await page.keyboard.type("second");
  await page.keyboard.press("Escape");
  const [box] = await eventually(() => saved().length && saved(), "the table saved");
  assert.deepEqual(box.cells, [
    ["Name", "Value"],
    ["second", ""],
  ]);
  // The toolbar's Table button, with no box open: a new table below the last one.
  await page.locator("#toolbar").getByRole("button", { name: "Table", exact: true }).click();
  await page.keyboard.type("t");
  await page.keyboard.press("Escape");
  const [, made] = await eventually(() => saved().length === 2 && saved(), "the second table saved");
  assert.deepEqual(made.cells, [
    ["t", ""],
    ["", ""],
  ]);
  assert.ok(made.points[0].y > box.points[2].y, "below the first");
  await page.context().close();
});

appTest(
  "pasted HTML with a table makes a table box, on the page or from a text box, and runs nothing",
  async () => {
    const { page, saved } = await emptyPage("Pasted", "Sheet");
    const html =
      '<table><tr><td style="background:#ffcc00"><b>Fruit</b><script>window.pwned=1</script></td>' +
      '<td><img src="x" onerror="window.pwned=2">Count</td></tr><tr><td>Apple<br>green</td><td>3</td></tr></table>';
    const paste = (selector) =>
      page.locator(selector).evaluate((target, html) => {
        const data = new DataTransfer();
        data.setData("text/html", html);
        data.setData("text/plain", "Fruit\tCount\nApple green\t3");
        // as a word processor's copy: with a picture of the table
        const png = Uint8Array.from(
          atob(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
          ),
          (c) => c.charCodeAt(0),
        );
        data.items.add(new File([png], "table.png", { type: "image/png" }));
        target.dispatchEvent(
          new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }),
        );
      }, html);
    await page.locator("#viewport").focus();
    await paste("#viewport");
    const [onPage] = await eventually(() => saved().length && saved(), "the pasted table saved");
    const cells = [
      ["Fruit", "Count"],
      ["Apple\ngreen", "3"],
    ];
    assert.deepEqual(onPage.cells, cells);
    assert.deepEqual(onPage.shade, [
      ["#ffcc00", null],
      [null, null],
    ]);
    const boldFruit = [
      [[{ runs: [{ t: "Fruit", b: true }] }], null],
      [null, null],
    ];
    assert.deepEqual(onPage.cellParas, boldFruit, "the bold cell keeps its bold");
    await newBox(page, 800, 1200);
    await page.keyboard.type("Above");
    await paste("#textEditor");
    const list = await eventually(() => saved().length === 3 && saved(), "the box and the table saved").catch(
      (err) => assert.fail(err.message + JSON.stringify(saved())),
    );
    assert.deepEqual(list[2].cells, cells);
    assert.deepEqual(list[2].cellParas, boldFruit);
    assert.equal(list[1].text, "Above");
    // Into a cell of a table, a table brings its text.
    await clickAt(page, list[2].points[0].x + 20, list[2].points[0].y + 20);
    await page.keyboard.press("End");
    await paste("#textEditor td:focus");
    await page.keyboard.press("Escape");
    const inCell = await eventually(
      () => saved()[2].cells[0][0] !== "Fruit" && saved(),
      "the cell pasted into",
    );
    assert.equal(inCell.length, 3, "no table box of its own");
    assert.equal(inCell[2].cells[0][0], "FruitFruit  |  Count\nApple\ngreen  |  3");
    assert.equal(await page.evaluate(() => window.pwned), undefined, "nothing pasted ran");
    await page.context().close();
  },
);

// Dark pixels the canvas shows in cell (r, j) of table box e (page units), a little inside
// its borders.
async function cellInk(page, e, r, j) {
  const x0 = e.points[0].x + e.colW.slice(0, j).reduce((a, b) => a + b, 0),
    rowH = e.boxH / e.cells.length,
    y0 = e.points[0].y + r * rowH;
  const a = await toClient(page, x0 + 6, y0 + 6),
    b = await toClient(page, x0 + e.colW[j] - 6, y0 + rowH - 6);
  return page.evaluate(
    ([a, b]) => {
      const c = document.getElementById("view"),
        r = c.getBoundingClientRect(),
        k = c.width / r.width;
      const d = c
        .getContext("2d")
        .getImageData(
          Math.round((a.x - r.left) * k),
          Math.round((a.y - r.top) * k),
          Math.round((b.x - a.x) * k),
          Math.round((b.y - a.y) * k),
        ).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] < 400) n++;
      return n;
    },
    [a, b],
  );
}

appTest(
  "a cell's formatting: Ctrl+B in a cell is saved as its paragraphs, drawn bold and kept when reopened; a column border dragged sets that column's width",
  async () => {
    const { page, saved } = await emptyPage("Rich", "Cells");
    await newBox(page, 800, 800);
    await page.locator("#formatBar").getByRole("button", { name: "Table" }).click();
    await page.keyboard.type("wwww");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Control+b");
    await page.keyboard.type("wwww");
    await page.keyboard.press("Escape");
    const [box] = await eventually(() => saved().length && saved(), "the table saved");
    assert.deepEqual(box.cells, [
      ["wwww", "wwww"],
      ["", ""],
    ]);
    assert.deepEqual(box.cellParas, [
      [null, [{ runs: [{ t: "wwww", b: true }] }]],
      [null, null],
    ]);
    // Drawn with the rich layout: the bold cell holds more ink than the plain one.
    await page.locator('#viewport[data-state="ready"]').waitFor();
    const [plain, bold] = await eventually(async () => {
      const ink = [await cellInk(page, box, 0, 0), await cellInk(page, box, 0, 1)];
      return ink[0] > 0 && ink;
    }, "the cells drawn");
    assert.ok(bold > plain * 1.2, `ink: plain ${plain}, bold ${bold}`);

    // Reopened, the cell is bold in the editor; a column's border dragged widens that column.
    await tool(page, "Text");
    await clickAt(page, box.points[0].x + 20, box.points[0].y + 20);
    assert.equal(await cell(page, 1, 2).locator("b").textContent(), "wwww");
    // The format bar works on the cell with the focus: the first cell made italic, as a list.
    await cell(page, 1, 1).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Shift+Home");
    const bar = page.locator("#formatBar");
    await bar.getByRole("button", { name: "Italic" }).click();
    await bar.getByRole("button", { name: "Bullets" }).click();
    const handle = page.getByRole("separator", { name: "Column 1 width" });
    const h = await handle.boundingBox();
    await page.mouse.move(h.x + h.width / 2, h.y + 10);
    await page.mouse.down();
    await page.mouse.move(h.x + h.width / 2 + 40, h.y + 10, { steps: 4 });
    await page.mouse.move(h.x + h.width / 2 + 80, h.y + 10, { steps: 4 });
    await page.mouse.up();
    await page.keyboard.press("Escape");
    const [after] = await eventually(
      () => saved()[0].colW[0] !== box.colW[0] && saved(),
      "the new width saved",
    );
    assert.ok(after.colW[0] > box.colW[0] + 20, `colW ${box.colW} then ${after.colW}`);
    assert.equal(after.colW[1], box.colW[1], "the other column stays");
    assert.ok(Math.abs(after.boxW - (after.colW[0] + after.colW[1])) < 1, "the box's width follows");
    assert.deepEqual(
      after.cellParas,
      [
        [[{ list: { type: "bullet", glyph: "•" }, runs: [{ t: "wwww", i: true }] }], box.cellParas[0][1]],
        [null, null],
      ],
      "the bold kept, the bar's italic and bullet saved",
    );
    await page.context().close();
  },
);

appTest(
  "a table's formatted cells from a file: their links live where drawn, read aloud as links",
  async () => {
    const parts = ["Linked cells", "Part", "Table.jotwick"];
    const text = "Name  |  Site\nAda  |  see example";
    putPage(
      server,
      [
        {
          text,
          cells: [
            ["Name", "Site"],
            ["Ada", "see example"],
          ],
          colW: [200, 300],
          cellParas: [
            [[{ runs: [{ t: "Name", b: true }] }], null],
            [null, [{ runs: [{ t: "see " }, { t: "example", href: "https://example.org/" }] }]],
          ],
          points: [{ x: 300, y: 300 }],
          fontSize: 33,
          color: "#1a1a2e",
        },
      ],
      parts,
    );
    const page = await openAppWindow(browser);
    await openPage(page, ...parts.slice(0, 2), "Table");
    const link = page.locator('#pageLinks a.page-link[href="https://example.org/"]');
    await link.waitFor({ state: "attached" });
    const b = await link.boundingBox(),
      cellLeft = await toClient(page, 500, 300);
    assert.ok(b.x > cellLeft.x, `the link stands in the second column: ${b.x} > ${cellLeft.x}`);
    assert.equal(await page.locator("#pageText td a").getAttribute("href"), "https://example.org/");
    assert.equal(await page.locator("#pageText td").first().textContent(), "Name");
    await page.context().close();
  },
);

appTest(
  "the text editor's context menu applies Bold to the selection and opens from the keyboard; a click places the caret",
  async () => {
    const { page, saved } = await emptyPage("Menu", "Bold");
    await newBox(page, 800, 800);
    await page.keyboard.type("plain bold");
    for (let i = 0; i < 4; i++) await page.keyboard.press("Shift+ArrowLeft");
    const r = await page.evaluate(() => {
      const b = getSelection().getRangeAt(0).getBoundingClientRect();
      return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
    });
    await page.mouse.click(r.x, r.y, { button: "right" });
    const menu = page.getByRole("menu", { name: "Text actions" });
    await menu.getByRole("menuitem", { name: "Bold" }).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Shift+F10");
    await assert.doesNotReject(menu.waitFor());
    await page.keyboard.press("Escape");
    assert.equal(await menu.count(), 0);
    await page.keyboard.type("!");
    // A click in the open editor puts its caret there.
    const start = await page.locator("#textEditor").evaluate((ed) => {
      const r = document.createRange(),
        t = ed.querySelector("div").firstChild;
      r.setStart(t, 0);
      r.setEnd(t, 1);
      const b = r.getBoundingClientRect();
      return { x: b.left + 1, y: b.top + b.height / 2 };
    });
    await page.mouse.click(start.x, start.y);
    await page.keyboard.type(">");
    await page.keyboard.press("Escape");
    const [e] = await eventually(() => saved().length && saved(), "the box saved");
    assert.deepEqual(e.paras, [{ runs: [{ t: ">plain " }, { t: "bold!", b: true }] }]);
    // With Select, a double click opens the box and another one in it selects a word.
    await tool(page, "Select");
    await page.mouse.dblclick(start.x + 30, start.y);
    await page.mouse.dblclick(start.x + 30, start.y);
    assert.equal(await page.locator("#textEditor").count(), 1);
    assert.equal(await page.evaluate(() => String(getSelection()).trim()), "plain");
    await page.context().close();
  },
);

appTest("Ctrl+K links the selection to a web address asked for, and refuses any other", async () => {
  const { page, saved } = await emptyPage("Linked", "Words");
  await newBox(page, 800, 800);
  await page.keyboard.type("bad good");
  for (const [address, words] of [
    ["https://example.com/", 4],
    ["javascript:window.pwned=1", 8],
  ]) {
    await page.keyboard.press("End");
    for (let i = 0; i < words; i++) await page.keyboard.press("Shift+ArrowLeft");
    page.once("dialog", (d) => d.accept(address));
    await page.keyboard.press("Control+k");
  }
  await page.keyboard.press("Escape");
  const [e] = await eventually(() => saved().length && saved(), "the box saved");
  assert.deepEqual(e.paras, [{ runs: [{ t: "bad " }, { t: "good", href: "https://example.com/" }] }]);
  await page.context().close();
});

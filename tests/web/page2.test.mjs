// Browser tests of the application page: one page open in two windows, the
// sidebar and the page's layout, names and messages.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  ORIGIN,
  eventually,
  appTest,
  storeFiles,
  toClient,
  serverAndBrowser,
  openAppWindow,
  expand,
  openPage,
  canvasPixel,
  putPage as putStorePage,
} from "./harness.mjs";
import { writeImportStyle, busyPage, solidPng } from "./pagefile.mjs";

let server, browser;
serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

/* ---------- helpers ---------- */
const { onDisk, readDisk } = storeFiles(() => server);
const elements = (...parts) => readDisk(...parts).strokesByPage.flat();
const pageOf = (elementList) => ({
  version: 1,
  paperStyle: "blank",
  currentPage: 0,
  blankPageCount: 1,
  pdfPageCount: 0,
  strokesByPage: [elementList],
});
const putPage = (elementList, ...parts) => putStorePage(server, elementList, parts);

// An application window of its own (a browser context: its own storage and focus).
const openWindow = (viewport) => openAppWindow(browser, { viewport });
const pixel = canvasPixel;
const isInk = ([r, g, b]) => r + g + b < 300;
async function draw(page, x, y) {
  await page.getByRole("button", { name: "Pen" }).click();
  const a = await toClient(page, x, y);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  for (const d of [
    [30, 20],
    [70, 10],
    [110, 40],
  ])
    await page.mouse.move(a.x + d[0], a.y + d[1], { steps: 4 });
  await page.mouse.up();
  return a;
}
// Opens the text box at page point (x, y) and replaces its text.
async function retype(page, x, y, text) {
  await page.getByRole("button", { name: "Text", exact: true }).click();
  const p = await toClient(page, x, y);
  await page.mouse.click(p.x, p.y);
  const box = page.getByRole("textbox", { name: "Text box" });
  await box.fill(text);
  await box.press("Escape");
}
const textBox = (text, x, y) => ({
  points: [
    { x, y },
    { x: x + 200, y },
    { x: x + 200, y: y + 55 },
    { x, y: y + 55 },
  ],
  text,
  fontSize: 33,
  color: "#1a1a2e",
  opacity: 1,
  size: 1,
  smooth: false,
  boxW: 200,
  boxH: 55,
});

/* ---------- tests ---------- */
appTest("two windows drawing on one page keep both windows' strokes", async () => {
  putPage([textBox("Shared", 900, 1500)], "Both", "Desk", "Plan.jotwick");
  const a = await openWindow(),
    b = await openWindow();
  // The second window hears of no change from outside (outside.js): it keeps the version it read.
  await b.route("**/api/events", (route) => route.abort());
  await b.reload();
  await b.locator("html[data-started]").waitFor({ state: "attached" });
  await openPage(a, "Both", "Desk", "Plan");
  await openPage(b, "Both", "Desk", "Plan");
  const shapesOnDisk = () =>
    elements("Both", "Desk", "Plan.jotwick")
      .map((e) => e.shape || "text")
      .sort();

  await draw(a, 800, 800);
  await eventually(() => shapesOnDisk().length === 2, "the first window's stroke on disk");
  // The second window still shows the version it read; its save must not drop the first stroke.
  await draw(b, 1400, 900);
  await eventually(() => shapesOnDisk().length === 3, "both strokes on disk");
  await b.locator('#saveState[data-state="saved"]').waitFor();
  assert.deepEqual(shapesOnDisk(), ["freehand", "freehand", "text"]);

  // Brought to the front, the first window shows the second window's stroke.
  await a.evaluate(() => window.dispatchEvent(new Event("focus")));
  const there = await toClient(a, 1400, 900);
  await eventually(async () => isInk(await pixel(a, there)), "the other window's stroke drawn");
  // The README's picture of the app (scripts/screenshot.sh asks for it).
  if (process.env.SKEIN_SCREENSHOT) await a.screenshot({ path: process.env.SKEIN_SCREENSHOT });

  // A text box removed in one window while the other edits it: both the edit and the
  // other window's stroke are kept, and the user is told.
  await retype(a, 920, 1520, "");
  await draw(a, 800, 1200);
  await eventually(
    () => shapesOnDisk().join() === "freehand,freehand,freehand",
    "the text box removed on disk",
  );
  await retype(b, 920, 1520, "Shared and edited");
  await b.getByRole("alert").filter({ hasText: "changed in another window" }).waitFor();
  await eventually(() => shapesOnDisk().length === 4, "the edited text box back on disk");
  assert.deepEqual(
    elements("Both", "Desk", "Plan.jotwick")
      .filter((e) => e.text)
      .map((e) => e.text),
    ["Shared and edited"],
  );
  await a.context().close();
  await b.context().close();
});

appTest("a window brought to the front shows the notebooks another window added meanwhile", async () => {
  fs.mkdirSync(onDisk("Kept Here", "Notes"), { recursive: true });
  const a = await openWindow(),
    b = await openWindow();
  const notebookRow = (w, name) =>
    w.getByRole("button", { name: new RegExp(`^(Expand|Collapse) notebook ${name}$`) });
  await notebookRow(a, "Kept Here").waitFor();
  await b.getByRole("button", { name: "New notebook" }).click();
  await b.getByRole("textbox", { name: "Notebook name" }).fill("Made Elsewhere");
  await b.keyboard.press("Enter");
  await eventually(() => fs.existsSync(onDisk("Made Elsewhere")), "the other window's notebook on disk");
  assert.equal(await notebookRow(a, "Made Elsewhere").count(), 0, "not shown before the window comes back");

  // A name being typed in the sidebar is not drawn over; once it is done, the list is brought up to date.
  await a.getByRole("button", { name: "New notebook" }).click();
  await a.getByRole("textbox", { name: "Notebook name" }).fill("Half typ");
  await a.evaluate(() => window.dispatchEvent(new Event("focus")));
  await a.waitForTimeout(300);
  assert.equal(await a.getByRole("textbox", { name: "Notebook name" }).inputValue(), "Half typ");
  await a.keyboard.press("Escape");
  await a.evaluate(() => window.dispatchEvent(new Event("focus")));
  await notebookRow(a, "Made Elsewhere").waitFor();
  await a.context().close();
  await b.context().close();
});

appTest(
  "a long notebook list scrolls in the sidebar; the footer and the toolbar stay in the window",
  async () => {
    for (let i = 0; i < 28; i++)
      fs.mkdirSync(onDisk(`Notebook ${String(i).padStart(2, "0")}`, "Notes"), { recursive: true });
    for (let i = 0; i < 30; i++) putPage([], "Zeta", "Long", `Page ${String(i).padStart(2, "0")}.jotwick`);
    const w = await openWindow({ width: 1280, height: 800 });
    const tree = w.locator("#tree");
    const inWindow = async (locator) => {
      const r = await locator.boundingBox();
      return r && r.y >= 0 && r.y + r.height <= 800;
    };
    assert.ok(
      await inWindow(w.getByRole("button", { name: "About Skeinfold" })),
      "the sidebar's footer is in the window",
    );
    const box = await tree.boundingBox();
    await w.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await w.mouse.wheel(0, 600);
    await eventually(() => tree.evaluate((t) => t.scrollTop > 0), "the list to scroll with the wheel");

    await openPage(w, "Zeta", "Long", "Page 29");
    const pageRow = w.getByRole("button", { name: "Page 29", exact: true });
    assert.ok(await inWindow(pageRow), "the chosen page's row is in the window");
    assert.ok(await inWindow(w.getByRole("toolbar", { name: "Page tools" })), "the toolbar is in the window");
    assert.ok(
      await inWindow(w.getByRole("button", { name: "About Skeinfold" })),
      "the footer is still in the window",
    );
    assert.deepEqual(
      await w.evaluate(() => [document.scrollingElement.scrollTop, document.getElementById("app").scrollTop]),
      [0, 0],
    );
    await w.context().close();
  },
);

appTest("a name the store would refuse stays in its field with the reason and a name it takes", async () => {
  putPage([], "Names", "Inbox", "Alpha.jotwick");
  putPage([], "Names", "Inbox", "Beta.jotwick");
  const w = await openWindow();
  await expand(w, "notebook", "Names");
  await expand(w, "section", "Inbox");
  const cases = [
    {
      what: "new notebook",
      field: "Notebook name",
      typed: "Plans: 24/25?",
      reason: /can't contain/,
      offer: "Plans- 24-25-",
      start: () => w.getByRole("button", { name: "New notebook" }).click(),
      made: ["Plans- 24-25-"],
    },
    {
      what: "renamed page",
      field: "Page name",
      typed: "alpha",
      reason: /already used/,
      offer: "alpha (2)",
      start: async () => {
        await w.getByRole("button", { name: "Page actions for Beta" }).click();
        await w.getByRole("menuitem", { name: "Rename page" }).click();
      },
      made: ["Names", "Inbox", "alpha (2).jotwick"],
    },
    {
      what: "page title",
      field: "Page title",
      typed: "Q3 | Q4",
      reason: /can't contain/,
      offer: "Q3 - Q4",
      start: () => openPage(w, "Names", "Inbox", "Alpha"),
      made: ["Names", "Inbox", "Q3 - Q4.jotwick"],
    },
  ];
  for (const c of cases) {
    await c.start();
    const field = w.getByRole("textbox", { name: c.field });
    await field.fill(c.typed);
    await field.press("Enter");
    await w.getByRole("alert").filter({ hasText: c.reason }).waitFor();
    assert.equal(await field.inputValue(), c.typed, `${c.what}: the typed name is kept`);
    await w.getByRole("button", { name: `Use “${c.offer}”` }).click();
    await eventually(() => fs.existsSync(onDisk(...c.made)), `${c.what}: ${c.made.join("/")}`);
    if (c.field === "Notebook name") await w.getByRole("textbox", { name: "Section name" }).press("Escape");
  }
  await w.context().close();
});

appTest("failures are told in plain words, with the technical text under Details", async () => {
  fs.mkdirSync(onDisk("Words", "Box"), { recursive: true });
  fs.writeFileSync(onDisk("Words", "Box", "Broken.jotwick"), "not a page file");
  putPage([], "Words", "Box", "Fine.jotwick");
  const w = await openWindow();
  const alert = (text) => w.getByRole("alert").filter({ hasText: text });

  // A damaged page: not shown as saved.
  await expand(w, "notebook", "Words");
  await expand(w, "section", "Box");
  await w.getByRole("button", { name: "Broken", exact: true }).click();
  await alert("This page file is damaged and could not be opened").getByText("Details").waitFor();
  assert.notEqual(await w.locator("#saveState").innerText(), "Saved");

  // No server: the edit is kept and saved once the server answers again.
  await openPage(w, "Words", "Box", "Fine");
  await w.context().setOffline(true);
  await draw(w, 900, 900);
  await alert("Skeinfold is not running — your changes are kept and will be saved when it is back").waitFor();
  assert.match(await alert("Skeinfold is not running").locator("details code").textContent(), /fetch/i);
  await w.context().setOffline(false);
  await eventually(
    () => elements("Words", "Box", "Fine.jotwick").length === 1,
    "the stroke saved once the server answers",
  );

  // A damaged OneNote file.
  await w.getByRole("button", { name: "Import OneNote" }).click();
  await w.locator("#importInput").setInputFiles({
    name: "Broken.one",
    mimeType: "application/octet-stream",
    buffer: Buffer.alloc(4096, 7),
  });
  await w.locator("#importStart").click();
  await w
    .locator("#importError")
    .filter({ hasText: "This OneNote file is damaged and could not be read." })
    .waitFor();
  assert.match(await w.locator("#importError details code").textContent(), /^onenote: /);
  await w.context().close();
});

appTest("a section keeps its colour when another is added, and new text is readable", async () => {
  putPage([], "Colours", "Beta", "Note.jotwick");
  const w = await openWindow();
  await expand(w, "notebook", "Colours");
  const colourOf = (name) =>
    w
      .getByRole("button", { name, exact: true })
      .locator(".dot")
      .evaluate((d) => getComputedStyle(d).backgroundColor);
  const before = await colourOf("Beta");
  await w.getByRole("button", { name: "Notebook actions for Colours" }).click();
  await w.getByRole("menuitem", { name: "New section" }).click();
  await w.getByRole("textbox", { name: "Section name" }).fill("Aaa");
  await w.keyboard.press("Enter");
  await w.waitForFunction(() => document.title === "Untitled Page — Skeinfold");
  assert.equal(await colourOf("Beta"), before, "the colour of the section that was there");

  // A text box written at the zoom a page opens with is about 16 px on screen.
  await w.locator('#viewport[data-state="ready"]').waitFor();
  await w.getByRole("button", { name: "Text", exact: true }).click();
  const p = await toClient(w, 900, 900);
  await w.mouse.click(p.x, p.y);
  const px = await w
    .getByRole("textbox", { name: "Text box" })
    .evaluate((t) => parseFloat(getComputedStyle(t).fontSize));
  assert.ok(px >= 15, `text size on screen ${px} px`);
  await w.keyboard.press("Escape");
  await w.context().close();
});

appTest("automatic zoom fits the page's content to the window; a chosen zoom is kept per page", async () => {
  const stroke = (x0, x1, y) => ({
    points: [
      { x: x0, y },
      { x: x1, y: y + 40 },
    ],
    color: "#1a1a2e",
    size: 6,
    opacity: 1,
    shape: "freehand",
    smooth: true,
  });
  putPage([stroke(640, 900, 800), stroke(3100, 3400, 900)], "Zoom", "Fit", "Wide.jotwick");
  putPage([stroke(700, 1200, 800)], "Zoom", "Fit", "Narrow.jotwick");
  const w = await openWindow({ width: 1280, height: 800 });
  // Where page points are on the screen as the page opened, and the viewport's edges.
  const placed = () =>
    w.evaluate(() => {
      const v = document.getElementById("viewport"),
        r = v.getBoundingClientRect(),
        d = v.dataset;
      const x = (u) => r.left + +d.originX + u * +d.scale - v.scrollLeft;
      return { left: x(640), right: x(3400), min: r.left, max: r.left + v.clientWidth };
    });
  const zoom = () => w.locator("#zoomLabel").textContent();

  await openPage(w, "Zoom", "Fit", "Wide");
  const wide = await placed();
  assert.ok(
    wide.left >= wide.min && wide.right <= wide.max,
    `content from ${wide.left} to ${wide.right} in ${wide.min}..${wide.max}`,
  );
  const automatic = await zoom();

  await w.getByRole("button", { name: "Zoom in" }).click();
  await w.getByRole("button", { name: "Zoom in" }).click();
  const chosen = await zoom();
  assert.notEqual(chosen, automatic);
  await openPage(w, "Zoom", "Fit", "Narrow");
  assert.notEqual(await zoom(), chosen, "another page opens at its automatic zoom");
  await openPage(w, "Zoom", "Fit", "Wide");
  assert.equal(await zoom(), chosen, "the zoom chosen for the page");
  await w.getByRole("button", { name: /automatic zoom/ }).click();
  assert.equal(await zoom(), automatic);
  await w.context().close();
});

appTest("on a phone the sidebar is a drawer and the toolbar one row", async () => {
  putPage([], "Phone", "Pocket", "Groceries.jotwick");
  const w = await openWindow({ width: 390, height: 844 });
  const sidebarShown = () =>
    w
      .locator("#sidebar")
      .evaluate((s) => getComputedStyle(s).visibility === "visible" && s.getBoundingClientRect().width > 0);
  assert.equal(await sidebarShown(), false, "the drawer starts closed");
  await w.getByRole("button", { name: "Show sidebar" }).click();
  assert.equal(await sidebarShown(), true);
  await w.mouse.click(370, 600); // beside the drawer
  assert.equal(await sidebarShown(), false, "a tap beside the drawer closes it");
  await w.getByRole("button", { name: "Show sidebar" }).click();
  await openPage(w, "Phone", "Pocket", "Groceries");
  assert.equal(await sidebarShown(), false, "choosing a page closes the drawer");

  const bar = await w.getByRole("toolbar", { name: "Page tools" }).boundingBox();
  assert.ok(bar.height <= 60, `toolbar height ${bar.height}`);
  const title = await w.getByRole("textbox", { name: "Page title" }).boundingBox();
  assert.ok(title.width >= 300, `title width ${title.width}`);
  const percent = parseInt(await w.locator("#zoomLabel").textContent(), 10);
  assert.ok(percent >= 50, `automatic zoom ${percent}%`);
  await w.context().close();
});

appTest("the keyboard reaches the page at once and writes on it without a pointer", async () => {
  putPage([], "Keys", "Board", "Typed.jotwick");
  const w = await openWindow();
  await openPage(w, "Keys", "Board", "Typed");
  // The chosen tool is stored before the reload, so that the page opens again with it.
  const stored = w.waitForResponse((r) => r.url().includes("/api/config") && r.request().method() === "POST");
  await w.getByRole("button", { name: "Pen" }).click();
  await stored;
  await w.reload(); // the page opens again, with nothing focused yet
  await w.locator('#viewport[data-state="ready"]').waitFor();
  assert.equal(await w.getByRole("button", { name: "Pen" }).getAttribute("aria-pressed"), "true");
  await w.keyboard.press("Tab");
  assert.equal(await w.evaluate(() => document.activeElement.textContent), "Skip to page");
  await w.keyboard.press("Enter");
  assert.equal(await w.evaluate(() => document.activeElement.id), "viewport");
  assert.notEqual(
    await w.locator("#viewport").evaluate((v) => getComputedStyle(v).outlineStyle),
    "none",
    "a visible focus ring",
  );

  // Enter opens a text box at the caret; what is typed there never reaches the tool keys.
  const sentence = "Please erase the old plan, then type here";
  for (const text of [sentence, "Second line"]) {
    await w.keyboard.press("Enter");
    await w.keyboard.type(text);
    await w.keyboard.press("Escape");
  }
  assert.equal(
    await w.getByRole("button", { name: "Pen" }).getAttribute("aria-pressed"),
    "true",
    "the tool is unchanged",
  );
  // With the Text tool, typing on the page starts a text box.
  await w.getByRole("button", { name: "Text", exact: true }).click();
  await w.locator("#viewport").focus();
  await w.keyboard.type("Quick note");
  await w.keyboard.press("Escape");
  const texts = () => elements("Keys", "Board", "Typed.jotwick").filter((e) => e.text);
  await eventually(() => texts().length === 3, "three text boxes on disk");
  assert.deepEqual(
    texts().map((e) => e.text),
    [sentence, "Second line", "Quick note"],
  );
  assert.ok(texts()[1].points[0].y > texts()[0].points[0].y, "the second box is below the first");
  await w.context().close();
});

appTest("a page moves one place with Alt+arrow keys, and to another section with Move to…", async () => {
  putPage([], "Order", "First", "One.jotwick");
  putPage([], "Order", "First", "Two.jotwick");
  fs.mkdirSync(onDisk("Order", "Second"));
  const w = await openWindow();
  await expand(w, "notebook", "Order");
  await expand(w, "section", "First");
  const pages = () =>
    w.getByRole("group", { name: "Pages of First" }).locator(".row.page .label").allTextContents();
  assert.deepEqual(await pages(), ["One", "Two"]);
  await w.getByRole("button", { name: "One", exact: true }).focus();
  await w.keyboard.press("Alt+ArrowDown");
  await eventually(async () => (await pages()).join() === "Two,One", "One below Two");
  assert.equal(
    await w.evaluate(() => document.activeElement.title),
    "One.jotwick",
    "the moved page keeps the focus",
  );

  await w.getByRole("button", { name: "Page actions for One" }).click();
  await w.getByRole("menuitem", { name: "Move to…" }).click();
  await w.getByRole("combobox", { name: "Section" }).selectOption({ label: "Order › Second" });
  await w.getByRole("button", { name: "Move", exact: true }).click();
  await eventually(
    () => fs.existsSync(onDisk("Order", "Second", "One.jotwick")),
    "the page in the other section",
  );
  await w.context().close();
});

appTest(
  "the notebook list is one tab stop; arrow keys move through it and open what they reach",
  async () => {
    putPage([], "Arrow", "Keys", "Down.jotwick");
    const w = await openWindow();
    const inTree = () => w.evaluate(() => document.getElementById("tree").contains(document.activeElement));
    const focused = () => w.evaluate(() => document.activeElement.textContent.trim());
    await w.getByRole("button", { name: "Import OneNote" }).focus();
    await w.keyboard.press("Tab");
    assert.ok(await inTree(), "Tab enters the list");
    await w.keyboard.press("Tab");
    assert.equal(await inTree(), false, "the next Tab leaves it");
    await w.keyboard.press("Shift+Tab");
    assert.ok(await inTree());

    await w.keyboard.press("Home");
    assert.equal(await focused(), "Arrow");
    await w.keyboard.press("ArrowRight");
    assert.equal(
      await w.getByRole("button", { name: "Collapse notebook Arrow" }).getAttribute("aria-expanded"),
      "true",
    );
    await w.keyboard.press("ArrowDown");
    assert.equal(await focused(), "Keys");
    await w.keyboard.press("ArrowRight");
    // The section's pages are listed once the section has been read.
    await w.waitForFunction(() =>
      [...document.querySelectorAll("#tree *")].some((e) => e.textContent.trim() === "Down"),
    );
    await w.keyboard.press("ArrowDown");
    assert.equal(await focused(), "Down");
    await w.keyboard.press("Enter");
    await w.waitForFunction(() => document.title === "Down — Skeinfold");
    await w.context().close();
  },
);

appTest("the sidebar is one tree: levels, open and selected states, and the tree's keys", async () => {
  putPage([], "Trees", "Alpha", "One.jotwick");
  putPage([], "Trees", "Alpha", "Two.jotwick");
  fs.mkdirSync(onDisk("Trees", "Beta"));
  const w = await openWindow();
  const tree = w.getByRole("tree", { name: "Notebooks" });
  const item = (name) => tree.getByRole("treeitem", { name, exact: true });
  const focused = () =>
    w.evaluate(() => {
      const a = document.activeElement;
      return [a.getAttribute("role"), a.getAttribute("aria-label"), a.getAttribute("aria-level")].join(" ");
    });
  const state = (name, attr) => item(name).getAttribute(attr);

  await w.getByRole("button", { name: "Import OneNote" }).focus();
  await w.keyboard.press("Tab");
  assert.match(await focused(), /^treeitem /, "Tab lands on a tree item");
  await w.keyboard.type("tr"); // typing moves to the next name that starts so
  assert.equal(await focused(), "treeitem Trees 1");
  if ((await state("Trees", "aria-expanded")) === "true") await w.keyboard.press("ArrowLeft"); // a lone notebook opens at start
  assert.equal(await state("Trees", "aria-expanded"), "false");
  await w.keyboard.press("ArrowRight"); // opens, the focus stays
  assert.equal(await state("Trees", "aria-expanded"), "true");
  assert.equal(await focused(), "treeitem Trees 1");
  await w.keyboard.press("ArrowRight"); // into the first child
  assert.equal(await focused(), "treeitem Alpha 2");
  await w.keyboard.press("ArrowRight");
  await item("One").waitFor();
  await w.keyboard.press("ArrowDown");
  assert.equal(await focused(), "treeitem One 3");
  await w.keyboard.press("Enter");
  await w.waitForFunction(() => document.title === "One — Skeinfold");
  assert.equal(await state("One", "aria-selected"), "true");
  assert.equal(await state("Two", "aria-selected"), "false");
  assert.equal(await focused(), "treeitem One 3", "opening keeps the focus in the tree");

  await w.keyboard.press("ArrowDown");
  await w.keyboard.press("ArrowDown");
  assert.equal(await focused(), "treeitem Add page 3");
  await w.keyboard.press("ArrowLeft"); // a leaf goes to its parent
  assert.equal(await focused(), "treeitem Alpha 2");
  await w.keyboard.press("ArrowLeft"); // an open item closes
  assert.equal(await state("Alpha", "aria-expanded"), "false");
  assert.equal(await item("One").count(), 0);
  await w.keyboard.press("ArrowDown");
  assert.equal(await focused(), "treeitem Beta 2");
  await w.keyboard.press("ArrowLeft");
  assert.equal(await focused(), "treeitem Trees 1");
  const nthItem = (n) =>
    w.evaluate((n) => {
      const all = document.querySelectorAll('#tree [role="treeitem"]');
      const a = all[n < 0 ? all.length + n : n];
      return [a.getAttribute("role"), a.getAttribute("aria-label"), a.getAttribute("aria-level")].join(" ");
    }, n);
  await w.keyboard.press("End");
  assert.equal(await focused(), await nthItem(-1));
  await w.keyboard.press("Home");
  assert.equal(await focused(), await nthItem(0));
  assert.equal(
    await w.evaluate(() => document.querySelectorAll('#tree [tabindex="0"]').length),
    1,
    "one tab stop",
  );

  // The groups belong to their rows in the accessibility tree.
  const snapshot = await tree.ariaSnapshot();
  assert.ok(snapshot.startsWith('- tree "Notebooks":\n'), snapshot);
  assert.match(
    snapshot,
    /\n {2}- treeitem "Trees" \[expanded\] \[level=1\]:\n(?: {4}- button .*\n)* {4}- group "Sections of Trees":\n {6}- treeitem "Alpha" \[level=2\]/,
    snapshot,
  );
  await w.context().close();
});

appTest("dark paper shows black ink light and keeps its colour in the file", async () => {
  const black = {
    points: [
      { x: 800, y: 800 },
      { x: 1300, y: 800 },
    ],
    color: "#000000",
    size: 24,
    opacity: 1,
    shape: "freehand",
    smooth: false,
  };
  putPage([black], "Night", "Dusk", "Ink.jotwick");
  const w = await openWindow();
  await openPage(w, "Night", "Dusk", "Ink");
  const onInk = await toClient(w, 1000, 800),
    onPaper = await toClient(w, 1000, 1100);
  assert.ok(isInk(await pixel(w, onInk)), "black on light paper");
  await w.getByRole("combobox", { name: "Paper" }).selectOption({ label: "Dark paper" });
  await w.locator('#viewport[data-state="ready"]').waitFor();
  const sum = (rgb) => rgb[0] + rgb[1] + rgb[2];
  await eventually(async () => sum(await pixel(w, onInk)) > 600, "the black stroke drawn light");
  assert.ok(sum(await pixel(w, onPaper)) < 150, "the paper is dark");
  const config = () => JSON.parse(fs.readFileSync(path.join(server.dir, "App Files", "app.config"), "utf8"));
  await eventually(() => config().paper === "dark", "the paper kept with the settings");

  await draw(w, 900, 1300); // a save: the stored colours stay as they were
  await eventually(() => elements("Night", "Dusk", "Ink.jotwick").length === 2, "the new stroke on disk");
  assert.deepEqual(
    elements("Night", "Dusk", "Ink.jotwick").map((e) => e.color),
    ["#000000", "#1a1a2e"],
  );
  await w.getByRole("combobox", { name: "Paper" }).selectOption({ label: "Light paper" });
  await eventually(async () => isInk(await pixel(w, onInk)), "black again on light paper");
  await w.context().close();
});

appTest("a deleted section comes back from Recently deleted with its pages", async () => {
  putPage([], "Bin", "Keep", "First.jotwick");
  putPage([], "Bin", "Keep", "Second.jotwick");
  const w = await openWindow();
  await expand(w, "notebook", "Bin");
  await w.getByRole("button", { name: "Section actions for Keep" }).click();
  await w.getByRole("menuitem", { name: "Delete section…" }).click();
  await w.getByRole("button", { name: "Move to trash" }).click();
  await eventually(() => !fs.existsSync(onDisk("Bin", "Keep")), "the section in the trash");
  const deleted = w.getByRole("treeitem", { name: "Recently deleted (1)" });
  await deleted.waitFor();
  assert.equal(await w.getByRole("treeitem", { name: "Keep", exact: true }).count(), 0);
  await w.getByRole("button", { name: "Show recently deleted" }).click();
  await w.getByRole("button", { name: "Restore section Bin › Keep" }).click();
  await eventually(
    () => fs.existsSync(onDisk("Bin", "Keep", "Second.jotwick")),
    "the section back in its notebook",
  );
  const pages = w.getByRole("group", { name: "Pages of Keep" }).getByRole("treeitem");
  await eventually(
    async () => (await pages.allTextContents()).join() === "First,Second,Add page",
    "its pages in the list",
  );
  assert.equal(await deleted.count(), 0, "the trash is empty again");
  await w.context().close();
});

appTest("a deleted page comes back in its place with Undo, and from Recently deleted", async () => {
  for (const name of ["First", "Middle", "Last", "Child"]) putPage([], "Bin", "Pages", name + ".jotwick");
  const order = '["First.jotwick","Middle.jotwick","Last.jotwick","Child.jotwick"]';
  const links = '{"Middle.jotwick":["Child.jotwick"]}';
  fs.writeFileSync(onDisk("Bin", "Pages", ".order"), order);
  fs.writeFileSync(onDisk("Bin", "Pages", ".subpages"), links);
  const arrangement = () =>
    fs.readFileSync(onDisk("Bin", "Pages", ".order"), "utf8") +
    fs.readFileSync(onDisk("Bin", "Pages", ".subpages"), "utf8");
  const w = await openWindow();
  await expand(w, "notebook", "Bin");
  await expand(w, "section", "Pages");
  const pages = w.getByRole("group", { name: "Pages of Pages" }).locator(".row.page .label");
  const inPlace = async () => (await pages.allTextContents()).join() === "First,Middle,Child,Last";
  await eventually(inPlace, "the pages in their order");
  const remove = async () => {
    await w.getByRole("button", { name: "Page actions for Middle" }).click();
    await w.getByRole("menuitem", { name: "Delete page…" }).click();
    const dialog = w.getByRole("dialog");
    assert.doesNotMatch(await dialog.textContent(), /undone/);
    await dialog.getByRole("button", { name: "Move to trash" }).click();
    await eventually(() => !fs.existsSync(onDisk("Bin", "Pages", "Middle.jotwick")), "the page in the trash");
  };

  await remove();
  await w
    .getByRole("status")
    .filter({ hasText: "“Middle” moved to the trash" })
    .getByRole("button", { name: "Undo" })
    .click();
  await eventually(() => arrangement() === order + links, "its order position and subpage back on disk");
  await eventually(inPlace, "the page back in its place in the sidebar");

  await remove();
  await w.getByRole("button", { name: "Show recently deleted" }).click();
  await w.getByRole("button", { name: "Restore page Bin › Pages › Middle" }).click();
  await eventually(() => arrangement() === order + links, "restored from the list");
  await eventually(inPlace, "in its place again");
  await w.getByRole("button", { name: "Restore page Bin › Pages › Middle" }).waitFor({ state: "detached" });
  await w.context().close();
});

appTest(
  "the save sent as a window closes is checked against the version, and a refused one is replayed at the next opening",
  async () => {
    putPage([textBox("Start", 900, 1500)], "Late", "Shut", "Close.jotwick");
    const a = await openWindow(),
      b = await openWindow();
    await openPage(a, "Late", "Shut", "Close");
    await openPage(b, "Late", "Shut", "Close");
    await draw(b, 1400, 900); // a newer version that window a has not seen
    await eventually(
      () => elements("Late", "Shut", "Close.jotwick").length === 2,
      "the other window's stroke on disk",
    );

    const closeSaves = [];
    a.on("request", (r) => {
      if (r.url().includes("/api/save")) closeSaves.push(r.headers()["if-match"] || "");
    });
    await a.evaluate(() => {
      window.markDirty = () => {
        window.view.cur.dirty = true;
      };
    }); // no autosave: only the closing save
    await draw(a, 800, 800);
    await a.reload(); // the window goes away with its edit unsaved
    assert.ok(closeSaves.length >= 1, "a save as the window went");
    assert.ok(
      closeSaves.every((tag) => tag !== ""),
      "sent with If-Match",
    );
    const strokeX = () =>
      elements("Late", "Shut", "Close.jotwick")
        .filter((e) => e.shape === "freehand")
        .map((e) => (e.points[0].x > 1200 ? "b" : "a"))
        .sort()
        .join();

    await a.locator("html[data-started]").waitFor({ state: "attached" });
    await openPage(a, "Late", "Shut", "Close");
    // Saved without a version, the closing save would have replaced the other window's stroke.
    await eventually(() => strokeX() === "a,b", "the kept edit saved over the newer version");
    assert.equal(elements("Late", "Shut", "Close.jotwick").length, 3);
    await a.context().close();
    await b.context().close();
  },
);

appTest("ink beyond the first view is drawn as it scrolls into view", async () => {
  // A mark every 250 page units down the sheet and across it: the first view shows
  // only the part of its tiles in the window, the rest is drawn when it is needed.
  const marks = [];
  for (let y = 700; y <= 3500; y += 250) for (const x of [700, 1700, 2700]) marks.push({ x, y });
  putPage(
    marks.map(({ x, y }) => ({
      points: [
        { x: x - 80, y },
        { x: x + 80, y },
      ],
      color: "#1a1a2e",
      size: 16,
      opacity: 1,
      shape: "freehand",
      smooth: false,
    })),
    "Far",
    "Down",
    "Long.jotwick",
  );
  const w = await openWindow();
  await openPage(w, "Far", "Down", "Long");
  for (const { x, y } of marks) {
    const p = await toClient(w, x, y);
    await eventually(async () => isInk(await pixel(w, p)), `the mark at (${x}, ${y}) drawn`);
  }
  await w.context().close();
});

appTest("a page opened again shows the view kept of it only while it is the version kept", async () => {
  const line = (x, y, color) => ({
    points: [
      { x, y },
      { x: x + 400, y: y + 60 },
    ],
    color,
    size: 20,
    opacity: 1,
    shape: "freehand",
    smooth: false,
  });
  putPage([line(700, 700, "#1a1a2e")], "Kept", "Views", "Ink.jotwick");
  putPage([], "Kept", "Views", "Other.jotwick");
  const w = await openWindow();
  // The tag of the view kept for the page, and what the last opening found.
  const keptTag = () =>
    w.evaluate(async () => {
      const res = await (
        await caches.open("skeinfold-views")
      ).match("/kept-view?notebook=Kept&section=Views&file=Ink.jotwick");
      return res ? JSON.parse(res.headers.get("X-Kept-View")).tag : null;
    });
  const shown = () =>
    w.evaluate(
      () =>
        performance.getEntriesByName("skeinfold-kept-view-shown").filter((m) => m.detail === "Ink.jotwick")
          .length,
    );
  const reopen = async () => {
    await openPage(w, "Kept", "Views", "Other");
    await w.evaluate(() => delete document.getElementById("viewport").dataset.keptView);
    await openPage(w, "Kept", "Views", "Ink");
    return eventually(() => w.evaluate(() => document.getElementById("viewport").dataset.keptView), "looked");
  };
  await openPage(w, "Kept", "Views", "Ink");
  const first = await eventually(keptTag, "the view kept");
  assert.equal(await reopen(), "taken");
  // Saved meanwhile elsewhere: the view kept is of another version, and is not shown.
  putPage([line(700, 700, "#c0392b"), line(700, 900, "#c0392b")], "Kept", "Views", "Ink.jotwick");
  const before = await shown();
  assert.equal(await reopen(), "other-version");
  assert.equal(await shown(), before);
  // The view of the version now open is kept in its place.
  await eventually(async () => ![null, first].includes(await keptTag()), "the new version's view kept");
  assert.equal(await reopen(), "taken");
  await w.context().close();
});

appTest("the first view reported drawn already holds its pictures", async () => {
  // Pictures slow to decode (many pixels, few bytes): ten far down the page, then one in
  // view. The tile in view waits for its picture rather than being drawn without it, and
  // the pictures out of view are left for later.
  const picture = (y, shade) => ({
    points: [
      { x: 700, y },
      { x: 1900, y: y + 900 },
    ],
    shape: "image",
    color: "#000000",
    size: 1,
    opacity: 1,
    smooth: false,
    src: "data:image/png;base64," + solidPng(1600, 1200, [40, shade, 90]).toString("base64"),
  });
  const below = Array.from({ length: 10 }, (_, i) => picture(2600 + i * 100, 100 + i));
  putPage([...below, picture(700, 120)], "Pics", "Slow", "Photo.jotwick");
  const w = await openWindow();
  await w.locator('#viewport:not([data-state="loading"])').waitFor({ state: "attached" });
  // The colour at the picture's middle when the view first reports itself drawn after
  // the new page's first frame, which lacks its tiles.
  await w.evaluate(() => {
    const v = document.getElementById("viewport");
    let opened = false;
    window.firstDrawn = new Promise((resolve) =>
      new MutationObserver((_, obs) => {
        if (v.dataset.drawn === "false") opened = true;
        if (!opened || v.dataset.drawn !== "true") return;
        obs.disconnect();
        const c = document.getElementById("view"),
          d = v.dataset,
          k = c.width / c.getBoundingClientRect().width;
        const x = (+d.originX + 1300 * +d.scale - v.scrollLeft) * k,
          y = (+d.originY + 1150 * +d.scale - v.scrollTop) * k;
        resolve([...c.getContext("2d").getImageData(Math.round(x), Math.round(y), 1, 1).data.slice(0, 3)]);
      }).observe(v, { attributes: true, attributeFilter: ["data-drawn"] }),
    );
  });
  await openPage(w, "Pics", "Slow", "Photo");
  const [r, g, b] = await w.evaluate(() => window.firstDrawn);
  assert.ok(
    Math.max(r, g, b) < 200,
    `the picture drawn in the first view (found ${r}, ${g}, ${b}, the paper's colour)`,
  );
  await w.context().close();
});

appTest(
  "a window started again asks for its last page beside the settings, and opens the page the settings name",
  async () => {
    const stroke = (x) => ({
      points: [
        { x, y: 700 },
        { x: x + 200, y: 760 },
      ],
      color: "#1a1a2e",
      size: 8,
      opacity: 1,
      shape: "freehand",
      smooth: false,
    });
    putPage([stroke(700)], "Again", "Start", "First.jotwick");
    putPage([stroke(900)], "Again", "Start", "Second.jotwick");
    const w = await openWindow();
    await openPage(w, "Again", "Start", "First");
    const config = async () => (await fetch(ORIGIN + "/api/config")).json();
    await eventually(
      async () => (await config()).lastPage?.file === "First.jotwick",
      "the page kept as the last one",
    );
    // The settings held back: the file is asked for while they are still on their way.
    let answered = false,
      release = () => {},
      readWhileHeld = null;
    await w.route("**/api/config", async (route) => {
      if (route.request().method() === "GET") {
        await new Promise((resolve) => {
          release = resolve;
          setTimeout(resolve, 3000);
        });
        answered = true;
      }
      await route.fallback();
    });
    w.on("request", (r) => {
      if (r.url().includes("/api/read?") && readWhileHeld === null) {
        readWhileHeld = !answered;
        release();
      }
    });
    await w.reload();
    await w.waitForFunction(() => document.title === "First — Skeinfold");
    assert.equal(readWhileHeld, true, "the page's file asked for while the settings were held back");
    await w.unroute("**/api/config");
    // Settings that name another page than this browser remembers (one opened in a window
    // of another browser): theirs opens.
    const other = await openWindow();
    await openPage(other, "Again", "Start", "Second");
    await eventually(
      async () => (await config()).lastPage?.file === "Second.jotwick",
      "the other page kept as the last one",
    );
    await w.reload();
    await w.waitForFunction(() => document.title === "Second — Skeinfold");
    await other.context().close();
    await w.context().close();
  },
);

appTest(
  "a big page shows while it is still parsed, takes a stroke begun meanwhile and keeps all it held",
  async () => {
    // Above a mebibyte of text the page is laid out and drawn from what a painter parsed,
    // and parsed here a slice at a time; a stroke begun before that ends is not lost.
    const many = busyPage(4000, 0, solidPng(1, 1, [0, 0, 0])).strokesByPage[0];
    putPage(many, "Big", "Busy", "Full.jotwick");
    const w = await openWindow();
    await expand(w, "notebook", "Big");
    await expand(w, "section", "Busy");
    await w.getByRole("button", { name: "Full", exact: true }).click();
    await w.waitForFunction(() => document.title === "Full — Skeinfold");
    await w.getByRole("button", { name: "Pen" }).click();
    await w.locator('#viewport[data-drawn="true"]').waitFor();
    const box = await w.locator("#viewport").boundingBox(),
      x = box.x + box.width / 2,
      y = box.y + box.height / 2;
    await w.mouse.move(x, y);
    await w.mouse.down();
    await w.mouse.move(x + 60, y + 20, { steps: 4 });
    await w.mouse.up();
    const inked = await w.evaluate(() => {
      const c = document.getElementById("view"),
        d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] < 600) n++;
      return n / (c.width * c.height);
    });
    assert.ok(inked > 0.05, `the page's strokes drawn (${(inked * 100).toFixed(1)} % of the view inked)`);
    await eventually(
      () => elements("Big", "Busy", "Full.jotwick").length === many.length + 1,
      "the new stroke saved beside the page's own",
    );
    const saved = elements("Big", "Busy", "Full.jotwick");
    assert.deepEqual(
      saved.slice(0, many.length).map((e) => e.points),
      many.map((e) => e.points),
    );
    await w.context().close();
  },
);

appTest(
  "the last page opened again at start-up is drawn as it was, and takes a stroke saved over its version",
  async () => {
    // At start-up a painter reads and parses the last page and hands the other painters its
    // elements as typed arrays: plain ink rebuilt from them, the rest (pressure, text, a
    // picture, a point that is not plain) taken as it is. Each must draw as before.
    const many = busyPage(4000, 0, solidPng(1, 1, [0, 0, 0])).strokesByPage[0];
    const line = (x, y, extra = {}, point = {}) => ({
      points: [
        { x, y, ...point },
        { x: x + 300, y: y + 40, ...point },
        { x: x + 600, y },
      ],
      color: "#d3302f",
      size: 12,
      opacity: 1,
      shape: "freehand",
      smooth: true,
      ...extra,
    });
    const specials = [
      line(700, 800, {}, { p: 0.9 }),
      line(700, 900, { tip: "square", color: "#ffe23d", size: 40, opacity: 0.5 }),
      line(700, 1000, { color: "#16834a" }, { p: null }),
      textBox("Kept as it was", 1400, 800),
      {
        points: [
          { x: 1400, y: 950 },
          { x: 1700, y: 1150 },
        ],
        shape: "image",
        color: "#000000",
        size: 1,
        opacity: 1,
        smooth: false,
        src: "data:image/png;base64," + solidPng(30, 20, [40, 160, 90]).toString("base64"),
      },
    ];
    putPage([...many, ...specials], "Restart", "Drawn", "Mixed.jotwick");
    const w = await openWindow();
    await openPage(w, "Restart", "Drawn", "Mixed");
    // The view's pixels, and whether the page was parsed by a painter.
    const view = async () => {
      const v = await w.evaluate(() => {
        const c = document.getElementById("view"),
          d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let bin = "";
        for (let i = 0; i < d.length; i += 0x8000) bin += String.fromCharCode(...d.subarray(i, i + 0x8000));
        return {
          pixels: btoa(bin),
          parsedByPainter: performance.getEntriesByName("skeinfold-page-parsed").length > 0,
        };
      });
      return { ...v, pixels: Buffer.from(v.pixels, "base64") };
    };
    const ready = () => w.locator('#viewport[data-state="ready"]').waitFor();
    await ready();
    const first = await view();
    assert.equal(first.parsedByPainter, false, "opened from the tree: read here");
    await w.reload();
    await w.waitForFunction(() => document.title === "Mixed — Skeinfold");
    await ready();
    const again = await view();
    assert.equal(again.parsedByPainter, true, "opened at start-up: read by the painter");
    // Alike up to the rounding of tiles drawn one by one or several at once, which depends on
    // timing: a busy machine has given up to about 70 edge pixels; ink drawn without its
    // pressure changes over 500.
    assert.equal(again.pixels.length, first.pixels.length);
    let differ = 0;
    for (let i = 0; i < first.pixels.length; i += 4) {
      if ([0, 1, 2].some((c) => Math.abs(first.pixels[i + c] - again.pixels[i + c]) > 24)) differ++;
    }
    assert.ok(differ <= 200, `the view drawn alike (${differ} pixels differ)`);
    // The version the painter read is the one a save is made over.
    await draw(w, 1000, 1600);
    await eventually(
      () => elements("Restart", "Drawn", "Mixed.jotwick").length === many.length + specials.length + 1,
      "the stroke saved beside the page's own",
    );
    await w.context().close();
  },
);

appTest(
  "a page written otherwise (spacing, exponents, escapes) is drawn at start-up as the same page written plainly",
  async () => {
    // The painter reads plain ink from the page's text itself; what it does not expect there
    // (a key written with an escape) makes it read the page the general way. Either way
    // each number and string must come out as JSON.parse gives it.
    const many = busyPage(600, 0, solidPng(1, 1, [0, 0, 0])).strokesByPage[0];
    const specials = [
      {
        points: [
          { x: 700, y: 800, p: 0.25 },
          { x: 1000, y: 840, p: 0.9 },
          { x: 1300, y: 800, p: 0.5 },
        ],
        color: "#d3302f",
        size: 12,
        opacity: 1,
        shape: "freehand",
        smooth: true,
      },
      textBox('Zürich \u2192 "quoted" ✓', 1400, 800),
      {
        points: [
          { x: 1400, y: 950 },
          { x: 1700, y: 1150 },
        ],
        shape: "image",
        color: "#000000",
        size: 1,
        opacity: 1,
        smooth: false,
        src: "data:image/png;base64," + solidPng(30, 20, [40, 160, 90]).toString("base64"),
      },
    ];
    const doc = pageOf([...many, ...specials]);
    // 1974.5 as 197450e-2, 0.25 as 0.25E+0, "#" as "\u0023", and spaces and line breaks.
    const shifted = (n) => {
      const [whole, part = ""] = n.split(".");
      return `${(whole + part + "0").replace(/^(-?)0+(?=\d)/, "$1")}e-${part.length + 1}`;
    };
    const spaced = JSON.stringify(doc, null, 2)
      .replace(/"x": (-?[0-9.]+)/g, (_, n) => `"x": ${shifted(n)}`)
      .replace(/"p": ([0-9.]+)/g, '"p" :\n $1E+0')
      .replace(/"#/g, '"\\u0023');
    const pages = {
      Plain: writeImportStyle(doc),
      Spaced: writeImportStyle(doc, spaced),
      Escaped: writeImportStyle(doc, JSON.stringify(doc).replace('"points"', '"poin\\u0074s"')),
    };
    for (const [name, bytes] of Object.entries(pages)) {
      fs.mkdirSync(path.dirname(onDisk("Written", "Ways", name + ".jotwick")), { recursive: true });
      fs.writeFileSync(onDisk("Written", "Ways", name + ".jotwick"), bytes);
    }
    const seen = {};
    for (const name of Object.keys(pages)) {
      const w = await openWindow(); // each in a window of its own: the view shared out alike
      await openPage(w, "Written", "Ways", name);
      await w.reload();
      await w.waitForFunction((title) => document.title === title + " — Skeinfold", name);
      await w.locator('#viewport[data-state="ready"]').waitFor();
      seen[name] = await w.evaluate(() => {
        const c = document.getElementById("view"),
          d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let bytes = "";
        for (let i = 0; i < d.length; i += 0x8000) bytes += String.fromCharCode(...d.subarray(i, i + 0x8000));
        return {
          pixels: btoa(bytes),
          parsedByPainter: performance.getEntriesByName("skeinfold-page-parsed").length > 0,
        };
      });
      assert.equal(seen[name].parsedByPainter, true, `${name}: read by the painter at start-up`);
      await w.context().close();
    }
    // Alike but for the edges of a few strokes: where the view is shared out between the
    // painters can differ from one window to the next. A number read wrong moves strokes.
    const differing = (a, b) => {
      const p = Buffer.from(a.pixels, "base64"),
        q = Buffer.from(b.pixels, "base64");
      let n = 0;
      for (let i = 0; i < p.length; i += 4)
        if (p[i] !== q[i] || p[i + 1] !== q[i + 1] || p[i + 2] !== q[i + 2]) n++;
      return n / (p.length / 4);
    };
    assert.ok(
      differing(seen.Spaced, seen.Plain) < 0.01,
      "spacing, exponents and escapes read as written plainly",
    );
    assert.ok(differing(seen.Escaped, seen.Plain) < 0.01, "a page read the general way drawn alike");
  },
);

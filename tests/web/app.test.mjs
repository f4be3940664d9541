// End-to-end tests of the application page against the real server, in Chromium.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  APP_URL,
  skipReason,
  startServer,
  startBrowser,
  eventually,
  appTest,
  watchScriptErrors,
  storeFiles,
  toClient as clientPoint,
  canvasPixel,
} from "./harness.mjs";
import { writeImportStyle, importedPage, solidPng } from "./pagefile.mjs";

const skip = skipReason();
let server, browser, page;

before(async () => {
  if (skip) return;
  server = await startServer();
  browser = await startBrowser();
  page = browser.context.pages()[0] || (await browser.context.newPage());
  browser.context.setDefaultTimeout(20000); // generous: CI machines are shared and slow
  watchScriptErrors(page);
});
after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

/* ---------- helpers ---------- */
const { onDisk, readDisk } = storeFiles(() => server);
// Element kinds of a page; text boxes are the elements with a text.
const kind = (e) => (typeof e.text === "string" ? "text" : e.shape);
const shapes = (doc) => doc.strokesByPage.flat().map(kind).sort();

async function openApp() {
  await page.goto(APP_URL);
  await page.locator("html[data-started]").waitFor({ state: "attached" });
}
// Opens a notebook or section in the sidebar unless it is open already.
async function expand(kind, name) {
  const toggle = page.getByRole("button", { name: new RegExp(`^(Expand|Collapse) ${kind} ${name}$`) });
  if ((await toggle.getAttribute("aria-expanded")) === "false") await toggle.click();
}
async function waitRendered() {
  await page.locator('#viewport[data-state="ready"]').waitFor();
}
async function waitSaved() {
  await page.locator('#saveState[data-state="saved"]').waitFor();
}

const toClient = (x, y) => clientPoint(page, x, y);
// The rendered colour at a client point.
const pixel = (p) => canvasPixel(page, p);
const isInk = ([r, g, b]) => r + g + b < 300;
async function draw(points) {
  await page.mouse.move(points[0].x, points[0].y);
  await page.mouse.down();
  for (const p of points.slice(1)) await page.mouse.move(p.x, p.y, { steps: 4 });
  await page.mouse.up();
}
async function textAt(p) {
  await page.getByRole("button", { name: "Text", exact: true }).click();
  await page.mouse.click(p.x, p.y);
  const box = page.getByRole("textbox", { name: "Text box" });
  const value = await box.evaluate((ed) => [...ed.children].map((d) => d.textContent).join("\n"));
  await box.press("Escape");
  return value;
}

/* ---------- tests ---------- */
test("the page names the product and its version", { skip: skip || false }, async () => {
  const html = await (await fetch(APP_URL)).text();
  assert.match(html.slice(0, 8192), /Skeinfold/);
  assert.match(html, /<span id="app-version">1\.79<\/span>/);
  assert.doesNotMatch(html, /(src|href)="https?:/, "the page loads nothing from the network");
});

appTest("a new notebook, section and page keep ink, text and a picture across a reload", async () => {
  await openApp();
  assert.equal(await page.title(), "Skeinfold");
  await page.getByRole("button", { name: "New notebook" }).click();
  await page.getByRole("textbox", { name: "Notebook name" }).fill("Field Notes");
  await page.keyboard.press("Enter");
  await page.getByRole("textbox", { name: "Section name" }).fill("Monday");
  await page.keyboard.press("Enter");
  // The new section gets a page, opened with its title ready to type.
  const title = page.getByRole("textbox", { name: "Page title" });
  await assert.doesNotReject(() =>
    page.waitForFunction(() => document.activeElement && document.activeElement.id === "pageTitle"),
  );
  await title.fill("Standup");
  await title.press("Enter");
  await eventually(
    () => fs.existsSync(onDisk("Field Notes", "Monday", "Standup.jotwick")),
    "the renamed page file",
  );
  // The file is renamed before the page hears the answer that names it anew.
  await assert.doesNotReject(() => page.waitForFunction(() => document.title === "Standup — Skeinfold"));

  await page.getByRole("button", { name: "Pen" }).click();
  const a = await toClient(800, 800),
    b = await toClient(1400, 900);
  await draw([a, { x: a.x + 40, y: a.y + 30 }, { x: a.x + 90, y: a.y + 10 }]);
  await draw([b, { x: b.x + 60, y: b.y + 40 }]);
  const t = await toClient(800, 1300);
  await page.getByRole("button", { name: "Text", exact: true }).click();
  await page.mouse.click(t.x, t.y);
  await page.keyboard.type("Call the printer <today> & book rooms");
  await page.keyboard.press("Escape");
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Picture" }).click();
  await (
    await chooser
  ).setFiles({ name: "swatch.png", mimeType: "image/png", buffer: solidPng(64, 48, [30, 160, 90]) });
  await eventually(
    () => shapes(readDisk("Field Notes", "Monday", "Standup.jotwick")).length === 4,
    "four elements on disk",
  );
  await waitSaved();

  const doc = readDisk("Field Notes", "Monday", "Standup.jotwick");
  assert.deepEqual(shapes(doc), ["freehand", "freehand", "image", "text"]);
  const text = doc.strokesByPage[0].find((e) => kind(e) === "text");
  assert.equal(text.text, "Call the printer <today> & book rooms");
  assert.match(doc.strokesByPage[0].find((e) => e.shape === "image").src, /^data:image\/png;base64,/);

  // After a reload the last page opens again and shows what was written.
  await page.reload();
  await waitRendered();
  assert.equal(await page.title(), "Standup — Skeinfold");
  assert.ok(isInk(await pixel(a)), "ink is drawn where it was written");
  assert.equal(await textAt({ x: t.x + 10, y: t.y }), "Call the printer <today> & book rooms");
  assert.deepEqual(
    readDisk("Field Notes", "Monday", "Standup.jotwick"),
    doc,
    "opening a page does not change it",
  );

  // Every visible control can be told apart by its name.
  const unnamed = await page.evaluate(() =>
    [...document.querySelectorAll("button, input, textarea, select")]
      .filter((c) => c.offsetParent !== null && c.type !== "file")
      .filter((c) => !(c.getAttribute("aria-label") || c.textContent.trim() || (c.labels && c.labels.length)))
      .map((c) => c.outerHTML.slice(0, 80)),
  );
  assert.deepEqual(unnamed, []);
});

appTest("undo and redo reach the file; the eraser removes the stroke it touches", async () => {
  await page.getByRole("button", { name: "Pen" }).click();
  const p = await toClient(2000, 1200);
  const count = () => shapes(readDisk("Field Notes", "Monday", "Standup.jotwick")).length;
  await draw([p, { x: p.x + 80, y: p.y + 5 }]);
  await eventually(() => count() === 5, "the new stroke on disk");
  await page.keyboard.press("Control+z");
  await eventually(() => count() === 4, "the undone stroke to leave the file");
  await page.getByRole("button", { name: "Redo" }).click();
  await eventually(() => count() === 5, "the redone stroke to come back");
  await page.keyboard.press("e");
  assert.equal(await page.getByRole("button", { name: "Eraser" }).getAttribute("aria-pressed"), "true");
  await draw([
    { x: p.x + 40, y: p.y - 30 },
    { x: p.x + 40, y: p.y + 30 },
  ]);
  await eventually(() => count() === 4, "the erased stroke to leave the file");

  // Writing near the bottom edge makes the page taller.
  await page.getByRole("button", { name: "Pen" }).click();
  await page.evaluate(() => {
    const v = document.getElementById("viewport");
    v.scrollTop = v.scrollHeight;
  });
  const low = await toClient(1500, 3650);
  await draw([low, { x: low.x + 60, y: low.y + 20 }]);
  const extra = () => readDisk("Field Notes", "Monday", "Standup.jotwick").pageExtra;
  await eventually(() => extra() && extra()[0] > 0, "extra page height in the file");
  await page.keyboard.press("Control+z");
  await eventually(() => count() === 4, "the stroke near the bottom undone");
});

appTest("the page is saved when the window goes away at once", async () => {
  await page.getByRole("button", { name: "Pen" }).click();
  const p = await toClient(2300, 1000);
  await draw([p, { x: p.x + 50, y: p.y + 50 }]);
  await page.goto("about:blank"); // no wait for the autosave
  await eventually(
    () => shapes(readDisk("Field Notes", "Monday", "Standup.jotwick")).length === 5,
    "the last stroke on disk",
  );
});

appTest(
  "a page written as the import writes it opens as written, and a PDF opens in the viewer",
  async () => {
    const orange = [220, 120, 30];
    const original = importedPage(solidPng(40, 30, orange));
    fs.mkdirSync(onDisk("Imported", "Travel"), { recursive: true });
    fs.writeFileSync(onDisk("Imported", "Travel", "Rome.jotwick"), writeImportStyle(original));
    fs.writeFileSync(onDisk("Imported", "Travel", "Tickets.pdf"), "%PDF-1.4\n%%EOF\n");
    await openApp();
    await expand("notebook", "Imported");
    await expand("section", "Travel");
    await page.getByRole("button", { name: "Rome", exact: true }).click();
    await page.waitForFunction(() => document.title === "Rome — Skeinfold");
    await waitRendered();
    // Pictures, the background and the text boxes show where the file puts them.
    const pic = await pixel(await toClient(2000, 850));
    assert.ok(
      pic.every((c, i) => Math.abs(c - orange[i]) < 30),
      `picture colour ${pic}`,
    );
    const bg = await pixel(await toClient(1500, 1100));
    assert.ok(
      bg.every((c, i) => Math.abs(c - orange[i]) < 30),
      `background colour ${bg}`,
    );
    assert.equal(await textAt(await toClient(830, 1420)), "Agenda <&> items");
    assert.equal(await textAt(await toClient(830, 1520)), "Second line\nthird line");
    // The extra height makes the page taller than a plain one.
    const height = await page.evaluate(
      () =>
        document.getElementById("sizer").offsetHeight / +document.getElementById("viewport").dataset.scale,
    );
    assert.ok(height > 3800 + 430, `page height ${height}`);

    // A stroke added by the app leaves every imported element as it was.
    await page.getByRole("button", { name: "Pen" }).click();
    const p = await toClient(2600, 1600);
    await draw([p, { x: p.x + 40, y: p.y + 40 }, { x: p.x + 90, y: p.y + 20 }]);
    const saved = await eventually(() => {
      const doc = readDisk("Imported", "Travel", "Rome.jotwick");
      return doc.strokesByPage[0].length === original.strokesByPage[0].length + 1 && doc;
    }, "the new stroke on disk");
    assert.deepEqual(saved.strokesByPage[0].slice(0, -1), original.strokesByPage[0]);
    assert.deepEqual(saved.pageExtra, [430]);
    const added = saved.strokesByPage[0].at(-1);
    assert.equal(added.shape, "freehand");
    assert.equal(added.smooth, true);

    await page.getByRole("button", { name: "Tickets", exact: true }).click();
    // A PDF with no pages opens in the page view, saying why it shows none.
    await page.locator('#viewport[data-pdf="failed"]').waitFor({ state: "attached" });
    assert.equal(await page.title(), "Tickets — Skeinfold");
    assert.ok(await page.locator(".pdfFailed").isVisible());
  },
);

appTest("theme, tool colours and sizes are kept in the server's settings", async () => {
  await openApp();
  await expand("notebook", "Imported");
  await expand("section", "Travel");
  await page.getByRole("button", { name: "Rome", exact: true }).click();
  await page.getByRole("button", { name: "Dark theme" }).click();
  await page.getByRole("button", { name: "Pen" }).click();
  await page.getByRole("button", { name: "Colour #d3302f" }).click();
  await page.getByRole("button", { name: "Size 10" }).click();
  const config = () => JSON.parse(fs.readFileSync(path.join(server.dir, "App Files", "app.config"), "utf8"));
  await eventually(
    () => config().theme === "dark" && config().pen.color === "#d3302f" && config().pen.size === 10,
    "app.config",
  );
  await openApp();
  assert.equal(await page.locator("html").getAttribute("data-theme"), "dark");
  assert.equal(
    await page.getByRole("button", { name: "Colour #d3302f" }).getAttribute("aria-pressed"),
    "true",
  );
  assert.equal(await page.getByRole("button", { name: "Size 10" }).getAttribute("aria-pressed"), "true");
  await page.getByRole("button", { name: "Dark theme" }).click();
  await eventually(() => config().theme === "light", "the light theme back in app.config");
});

appTest("a subpage nests under its page and folds away", async () => {
  await openApp();
  await expand("notebook", "Field Notes");
  await expand("section", "Monday");
  await page.getByRole("button", { name: "Page actions for Standup" }).click();
  await page.getByRole("menuitem", { name: "New subpage" }).click();
  const title = page.getByRole("textbox", { name: "Page title" });
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === "pageTitle");
  await title.fill("Details");
  await title.press("Enter");
  const subpages = () => JSON.parse(fs.readFileSync(onDisk("Field Notes", "Monday", ".subpages"), "utf8"));
  await eventually(
    () => JSON.stringify(subpages()) === JSON.stringify({ "Standup.jotwick": ["Details.jotwick"] }),
    ".subpages on disk",
  );
  const details = page.getByRole("button", { name: "Details", exact: true });
  await details.waitFor();
  await page.getByRole("button", { name: "Collapse subpages of Standup" }).click();
  await details.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Expand subpages of Standup" }).click();
  await details.waitFor();
});

appTest("rename and delete, with the server's refusals shown as it words them", async () => {
  await openApp();
  await expand("notebook", "Field Notes");
  await expand("section", "Monday");
  const renamePage = async (from, to) => {
    await page.getByRole("button", { name: `Page actions for ${from}` }).click();
    await page.getByRole("menuitem", { name: "Rename page" }).click();
    await page.getByRole("textbox", { name: "Page name" }).fill(to);
    await page.keyboard.press("Enter");
  };
  await renamePage("Standup", "Retro: week 3");
  await page.getByRole("alert").filter({ hasText: "names can't contain" }).waitFor();
  assert.ok(fs.existsSync(onDisk("Field Notes", "Monday", "Standup.jotwick")));
  await renamePage("Standup", "Retro");
  await page.getByRole("button", { name: "Retro", exact: true }).waitFor();
  assert.ok(fs.existsSync(onDisk("Field Notes", "Monday", "Retro.jotwick")));

  const deletes = [
    {
      menu: "Page actions for Retro",
      item: "Delete page…",
      says: /trash/,
      confirm: "Move to trash",
      gone: ["Field Notes", "Monday", "Retro.jotwick"],
    },
    {
      menu: "Section actions for Monday",
      item: "Delete section…",
      says: /trash/,
      confirm: "Move to trash",
      gone: ["Field Notes", "Monday"],
    },
    {
      menu: "Notebook actions for Field Notes",
      item: "Delete notebook…",
      says: /trash/,
      confirm: "Move to trash",
      gone: ["Field Notes"],
    },
  ];
  for (const d of deletes) {
    await page.getByRole("button", { name: d.menu }).click();
    await page.getByRole("menuitem", { name: d.item }).click();
    const dialog = page.getByRole("dialog");
    assert.match(await dialog.textContent(), d.says);
    await dialog.getByRole("button", { name: d.confirm }).click();
    await eventually(() => !fs.existsSync(onDisk(...d.gone)), `${d.gone.join("/")} to be deleted`);
  }
  const trash = fs.readdirSync(onDisk(".deleted"));
  assert.ok(
    trash.some((n) => n.startsWith("Retro (")),
    trash.join(", "),
  );
  assert.ok(
    trash.some((n) => n.startsWith("Field Notes - Monday (")),
    trash.join(", "),
  );
  assert.ok(
    trash.some((n) => n.startsWith("Field Notes (")),
    trash.join(", "),
  );
  await page.getByRole("button", { name: "Notebook actions for Field Notes" }).waitFor({ state: "detached" });
});

appTest("pages reorder and move by dragging; a notebook goes to the archive and comes back", async () => {
  fs.mkdirSync(onDisk("Imported", "Later"));
  await openApp();
  await expand("notebook", "Imported");
  await expand("section", "Travel");
  const order = (...parts) => JSON.parse(fs.readFileSync(onDisk(...parts, ".order"), "utf8"));
  await page
    .getByRole("button", { name: "Tickets", exact: true })
    .dragTo(page.getByRole("button", { name: "Rome", exact: true }));
  await eventually(
    () => JSON.stringify(order("Imported", "Travel")) === '["Tickets.pdf","Rome.jotwick"]',
    "the new order on disk",
  );
  const firstPage = page.getByRole("group", { name: "Pages of Travel" }).locator(".row.page .label").first();
  await eventually(async () => (await firstPage.textContent()) === "Tickets", "the new order in the sidebar");
  await page
    .getByRole("button", { name: "Tickets", exact: true })
    .dragTo(page.getByRole("button", { name: "Later", exact: true }));
  await eventually(
    () => fs.existsSync(onDisk("Imported", "Later", "Tickets.pdf")),
    "the page moved to the other section",
  );

  await page.getByRole("button", { name: "Notebook actions for Imported" }).click();
  await page.getByRole("menuitem", { name: "Archive notebook" }).click();
  await eventually(
    () => fs.existsSync(onDisk(".archive", "Imported")) && !fs.existsSync(onDisk("Imported")),
    "the notebook in the archive",
  );
  await page.getByRole("button", { name: "Show archived notebooks" }).click();
  await page.getByRole("button", { name: "Restore notebook Imported" }).click();
  await eventually(
    () => fs.existsSync(onDisk("Imported", "Travel", "Rome.jotwick")),
    "the notebook back in place",
  );
  await page.getByRole("button", { name: /^(Expand|Collapse) notebook Imported$/ }).waitFor();
});

appTest("an import shows what came over and opens the first page", async () => {
  // The answer of the import endpoint, for the page written in an earlier test.
  const answer = {
    notebook: "Imported",
    sections: [{ name: "Travel", files: ["Rome.jotwick", "Tickets.pdf"], parents: null }],
    pages: 1,
    strokes: 2,
    images: 2,
    files: 1,
    warnings: ["1 attached files that aren't PDFs were left out"],
    added: false,
    firstSection: "Travel",
    firstFile: "Rome.jotwick",
  };
  let uploaded = null;
  await page.route("**/api/import-onenote?**", async (route) => {
    uploaded = { url: new URL(route.request().url()), bytes: route.request().postDataBuffer() };
    await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answer) });
  });
  await openApp();
  await page.getByRole("button", { name: "Import OneNote" }).click();
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Choose a file…" }).click();
  await (
    await chooser
  ).setFiles({
    name: "Travel.onepkg",
    mimeType: "application/octet-stream",
    buffer: Buffer.from("MSCF package bytes"),
  });
  await page.getByRole("button", { name: "Import", exact: true }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("Imported the notebook “Imported”").waitFor();
  assert.match(await dialog.textContent(), /attached files that aren't PDFs/);
  assert.equal(uploaded.url.searchParams.get("name"), "Travel.onepkg");
  assert.equal(uploaded.bytes.toString(), "MSCF package bytes", "the file is sent raw");
  await page.waitForFunction(() => document.title === "Rome — Skeinfold");
  await dialog.getByRole("button", { name: "Done" }).click();
  await page.unroute("**/api/import-onenote?**");
});

appTest("a real OneNote section imports and its first page shows its text", async () => {
  const fixture = path.resolve(import.meta.dirname, "../fixtures/onenote/desktop/testOneNote2016.one");
  assert.ok(fs.existsSync(fixture), `the OneNote sample ${fixture} is missing`);
  await openApp();
  await page.getByRole("button", { name: "Import OneNote" }).click();
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Choose a file…" }).click();
  await (await chooser).setFiles(fixture);
  await page.getByRole("button", { name: "Import", exact: true }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText(/^Imported the notebook “.+” with 1 section\.$/).waitFor();
  assert.equal(await dialog.locator("#stPages").textContent(), "1");
  await dialog.getByRole("button", { name: "Done" }).click();
  await page.waitForFunction(() => document.title === "So good — Skeinfold");
  await waitRendered();
  const file = fs
    .readdirSync(server.notebooks, { recursive: true })
    .find((f) => f.endsWith("So good.jotwick"));
  const doc = readDisk(file);
  const box = doc.strokesByPage[0].find((e) => kind(e) === "text");
  assert.equal(
    await textAt(await toClient(box.points[0].x + 10, box.points[0].y + 10)),
    "This is one note 2016",
  );
});

appTest("from another computer the page asks for the password and sends it", async () => {
  // Requests that carry a foreign origin count as coming from elsewhere. The browser
  // keeps its own Origin header, so the API requests go out through Playwright's client.
  const other = await browser.context.newPage();
  let lastSent;
  await other.route("**/api/**", async (route) => {
    const headers = route.request().headers();
    if (!/\/api\/(alive|closed)/.test(route.request().url())) lastSent = headers["x-jotwick-password"];
    // The client takes whole answers only: the stream of events, which never ends, is refused.
    if (/\/api\/events/.test(route.request().url())) return route.abort();
    await route.fulfill({
      response: await route.fetch({ headers: { ...headers, origin: "http://lan.example" } }),
    });
  });
  await other.goto(APP_URL);
  const dialog = other.getByRole("dialog", { name: "Password needed" });
  await dialog.waitFor();
  assert.equal(await dialog.getByText("That password is not correct").isVisible(), false);
  await other.getByRole("textbox", { name: "Password" }).fill("not-the-password");
  await other.keyboard.press("Enter");
  await dialog.getByText("That password is not correct").waitFor();
  await other.getByRole("textbox", { name: "Password" }).fill(server.password());
  await other.keyboard.press("Enter");
  await dialog.waitFor({ state: "hidden" });
  await other.locator("html[data-started]").waitFor({ state: "attached" });
  assert.equal(lastSent, server.password());
  assert.equal(await other.evaluate(() => sessionStorage.getItem("jtpw")), server.password());
  await other.close();
});

appTest(
  "sections named “Group › Section” show under their collapsible group, nested groups nested",
  async () => {
    const empty = {
      version: 1,
      paperStyle: "blank",
      currentPage: 0,
      blankPageCount: 1,
      pdfPageCount: 0,
      strokesByPage: [[]],
    };
    for (const sec of ["Work › Alpha", "Plain", "Work › Beta", "Work › Deep › Gamma"]) {
      fs.mkdirSync(onDisk("Grouped", sec), { recursive: true });
      fs.writeFileSync(onDisk("Grouped", sec, "Page.jotwick"), writeImportStyle(empty));
    }
    await openApp();
    await expand("notebook", "Grouped");
    const item = (name) => page.getByRole("treeitem", { name, exact: true });
    assert.equal(await item("Work").getAttribute("aria-level"), "2");
    assert.equal(await item("Deep").getAttribute("aria-level"), "3");
    assert.equal(await item("Work › Deep › Gamma").getAttribute("aria-level"), "4");
    const alpha = item("Work › Alpha");
    assert.equal(await alpha.locator(".label").textContent(), "Alpha", "labelled by the rest of its name");
    assert.equal(await alpha.locator(".label").getAttribute("title"), "Work › Alpha");
    assert.equal(await item("Plain").getAttribute("aria-level"), "2");
    await page.getByRole("button", { name: "Collapse group Work", exact: true }).click();
    assert.equal(await alpha.count(), 0, "a folded group hides its sections");
    assert.equal(await item("Deep").count(), 0);
    await page.getByRole("button", { name: "Expand group Work", exact: true }).click();
    await expand("section", "Work › Beta");
    assert.equal(await item("Page").first().getAttribute("aria-level"), "4");
  },
);

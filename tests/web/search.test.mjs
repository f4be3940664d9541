// Browser tests of search across all notebooks, printing and notebook export,
// against the real server.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { appTest, serverAndBrowser, openAppWindow, expand } from "./harness.mjs";
import { crc32, writeImportStyle } from "./pagefile.mjs";

let server, browser;
serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const onDisk = (...parts) => path.join(server.notebooks, ...parts);
const textBox = (text, x, y) => ({
  shape: "text",
  text,
  points: [
    { x, y },
    { x: x + 600, y },
    { x: x + 600, y: y + 55 },
    { x, y: y + 55 },
  ],
  fontSize: 33,
  color: "#1a1a2e",
  opacity: 1,
  size: 1,
  smooth: false,
  boxW: 600,
  boxH: 55,
});
const ink = (x, y) => ({
  shape: "freehand",
  points: [
    { x, y },
    { x: x + 200, y: y + 40 },
  ],
  color: "#1a1a2e",
  size: 6,
  opacity: 1,
  smooth: false,
});
function putPage(elementList, extra, ...parts) {
  fs.mkdirSync(path.dirname(onDisk(...parts)), { recursive: true });
  const doc = {
    version: 1,
    paperStyle: "blank",
    currentPage: 0,
    blankPageCount: 1,
    pdfPageCount: 0,
    strokesByPage: [elementList],
  };
  if (extra) doc.pageExtra = [extra];
  fs.writeFileSync(onDisk(...parts), writeImportStyle(doc));
}

const openWindow = () => openAppWindow(browser);
const waitForTitle = (page, title) =>
  page.waitForFunction((t) => document.title === `${t} — Skeinfold`, title);

// The entries of a zip archive, read from its central directory (stored entries only).
function unzip(buf) {
  const end = buf.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  let at = buf.readUInt32LE(end + 16);
  const entries = {};
  for (let i = 0; i < buf.readUInt16LE(end + 10); i++) {
    assert.equal(buf.readUInt32LE(at), 0x02014b50);
    const size = buf.readUInt32LE(at + 20),
      nameLength = buf.readUInt16LE(at + 28);
    const name = buf.subarray(at + 46, at + 46 + nameLength).toString("utf8");
    const local = buf.readUInt32LE(at + 42);
    const data = local + 30 + buf.readUInt16LE(local + 26) + buf.readUInt16LE(local + 28);
    const content = buf.subarray(data, data + size);
    assert.equal(crc32(content), buf.readUInt32LE(at + 16), name);
    entries[name] = content.toString("utf8");
    at += 46 + nameLength + buf.readUInt16LE(at + 30) + buf.readUInt16LE(at + 32);
  }
  return entries;
}

appTest("search finds pages by title and by text, and opens the chosen one at its text box", async () => {
  putPage(
    [ink(700, 700), textBox("Colosseum tickets at nine", 700, 900)],
    0,
    "Travel",
    "Italy",
    "Rome trip.jotwick",
  );
  putPage([textBox("Plan the Rome budget", 700, 700)], 0, "Work", "Plans", "Budget.jotwick");
  putPage([textBox("nothing to see", 700, 700)], 0, "Work", "Plans", "Other.jotwick");
  const page = await openWindow();
  const dialog = page.locator("#searchDialog"),
    input = page.getByRole("combobox", { name: "Search all notebooks" });
  const options = page.locator("#searchResults").getByRole("option");

  await page.locator("body").press("Control+k");
  await dialog.waitFor();
  await input.fill("ROME");
  await options.nth(1).waitFor();
  assert.deepEqual(await options.locator(".hit-title").allTextContents(), ["Rome trip", "Budget"]);
  assert.equal(await options.nth(1).locator("mark").textContent(), "Rome");
  assert.equal(await options.nth(0).getAttribute("aria-selected"), "true");

  // Arrows move the choice; Enter opens the page as the sidebar does.
  await input.press("ArrowDown");
  assert.equal(await options.nth(1).getAttribute("aria-selected"), "true");
  await input.press("Enter");
  await waitForTitle(page, "Budget");
  assert.equal(await dialog.isVisible(), false);

  // Found by the text of a text box: the page opens with that box selected for a moment.
  await page.locator("#viewport").press("Control+f");
  await dialog.waitFor();
  await input.fill("colosseum tick");
  await page.locator("#searchResults mark", { hasText: "Colosseum" }).waitFor();
  assert.equal(await options.count(), 1);
  await options.first().click();
  await waitForTitle(page, "Rome trip");
  await page.locator('#viewport[data-found="1"]').waitFor();
  assert.equal(await page.locator("#deleteSel").isVisible(), true, "the text box is selected");
  await page.locator("#viewport:not([data-found])").waitFor({ timeout: 5000 });

  // Escape closes the search; a search without hits says so.
  await page.locator("#searchOpen").click();
  await input.fill("zebra");
  await page.locator("#searchStatus", { hasText: "Nothing found." }).waitFor();
  await input.press("Escape");
  await dialog.waitFor({ state: "hidden" });
  await page.context().close();
});

appTest("the open to-dos filter lists the server's to-dos and opens the page at the chosen one", async () => {
  putPage(
    [textBox("Groceries", 700, 700), textBox("Buy milk", 700, 900)],
    0,
    "Chores",
    "Home",
    "List.jotwick",
  );
  const todo = (text, element) => ({
    notebook: "Chores",
    section: "Home",
    file: "List.jotwick",
    title: "List",
    text,
    sheet: 0,
    element,
  });
  const page = await openWindow();
  let asked = null;
  await page.route("**/api/search?**", async (route) => {
    asked = new URL(route.request().url()).searchParams;
    const body = { todos: [todo("Call the plumber", 0), todo("Buy milk", 1)] };
    await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(body) });
  });
  const options = page.locator("#searchResults").getByRole("option");
  await page.locator("#searchOpen").click();
  const filter = page.getByRole("button", { name: "Open to-dos" });
  await filter.click();
  assert.equal(await filter.getAttribute("aria-pressed"), "true");
  await page.locator("#searchStatus", { hasText: "2 open to-dos" }).waitFor();
  assert.equal(asked.get("todos"), "open");
  assert.deepEqual(await options.locator(".hit-snippet").allTextContents(), [
    "☐ Call the plumber",
    "☐ Buy milk",
  ]);
  await page.getByRole("combobox", { name: "Search all notebooks" }).fill("milk");
  await page.locator("#searchStatus", { hasText: "1 open to-do" }).waitFor();
  await options.first().click();
  await waitForTitle(page, "List");
  await page.locator('#viewport[data-found="1"]').waitFor();
  await page.context().close();
});

appTest("a notebook exports as a zip of its folder", async () => {
  putPage([textBox("first", 700, 700)], 0, "Export me", "Alpha", "One.jotwick");
  putPage([textBox("second", 700, 700)], 0, "Export me", "Beta", "Two.jotwick");
  fs.writeFileSync(onDisk("Export me", ".order"), '["Beta","Alpha"]');
  fs.mkdirSync(onDisk("Export me", "Empty"));
  const page = await openWindow();
  await page.getByRole("button", { name: "Notebook actions for Export me" }).click();
  const [download] = await Promise.all([
    page.waitForEvent("download"),
    page.getByRole("menuitem", { name: "Export notebook (.zip)" }).click(),
  ]);
  assert.equal(download.suggestedFilename(), "Export me.zip");
  const entries = unzip(fs.readFileSync(await download.path()));
  const expected = {};
  for (const name of ["Export me/", "Export me/Alpha/", "Export me/Beta/", "Export me/Empty/"])
    expected[name] = "";
  for (const file of [".order", "Alpha/One.jotwick", "Beta/Two.jotwick"])
    expected["Export me/" + file] = fs.readFileSync(onDisk("Export me", file)).toString("utf8");
  assert.deepEqual(entries, expected);
  await page.context().close();
});

appTest("a page exports as HTML or Markdown from its menu, saved under the server's name", async () => {
  putPage([textBox("exported", 700, 700)], 0, "Export page", "Sec", "Trip notes.jotwick");
  const page = await openWindow();
  const asked = [];
  await page.route("**/api/export?**", async (route) => {
    const params = new URL(route.request().url()).searchParams;
    asked.push(Object.fromEntries(params));
    const name = params.get("format") === "html" ? "Trip notes.html" : "Trip notes.zip";
    await route.fulfill({
      status: 200,
      headers: { "Content-Disposition": `attachment; filename="${name}"` },
      body: "exported " + params.get("format"),
    });
  });
  await expand(page, "notebook", "Export page");
  await expand(page, "section", "Sec");
  for (const [item, name] of [
    ["Export page as HTML", "Trip notes.html"],
    ["Export page as Markdown", "Trip notes.zip"],
  ]) {
    await page.getByRole("button", { name: "Page actions for Trip notes" }).click();
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.getByRole("menuitem", { name: item }).click(),
    ]);
    assert.equal(download.suggestedFilename(), name);
  }
  const where = { notebook: "Export page", section: "Sec", file: "Trip notes.jotwick" };
  assert.deepEqual(asked, [
    { ...where, format: "html" },
    { ...where, format: "md" },
  ]);
  await page.context().close();
});

appTest("printing shows the page alone, a tall page over several sheets", async () => {
  putPage([textBox("Top of a short page", 700, 700)], 0, "Print", "S", "Short.jotwick");
  putPage(
    [textBox("Top of a tall page", 700, 700), textBox("Far below", 700, 9000)],
    6000,
    "Print",
    "S",
    "Tall.jotwick",
  );
  const page = await openWindow();
  const pdfPages = async () => (await page.pdf()).toString("latin1").match(/\/Type\s*\/Page\b/g).length;
  for (const [title, sheets] of [
    ["Short", 1],
    ["Tall", 3],
  ]) {
    await page.emulateMedia({ media: "screen" });
    await expand(page, "notebook", "Print");
    await expand(page, "section", "S");
    await page.getByRole("button", { name: title, exact: true }).click();
    await waitForTitle(page, title);
    await page.emulateMedia({ media: "print" });
    await page
      .locator("#printSheets .print-sheet")
      .nth(sheets - 1)
      .waitFor();
    assert.equal(await page.locator("#printSheets .print-sheet").count(), sheets, title);
    const text = page.locator("#printSheets text");
    assert.equal(
      await text.first().textContent(),
      `Top of a ${title.toLowerCase()} page`,
      "text prints as text",
    );
    assert.equal(await text.count(), title === "Tall" ? 2 : 1);
    assert.equal(await page.title(), title, "the page's title names the printed document");
    assert.equal(await page.locator("#toolbar").isVisible(), false);
    assert.equal(await page.locator("#sidebar").isVisible(), false);
    assert.equal(await pdfPages(), sheets, title);
  }
  await page.emulateMedia({ media: "screen" });
  assert.equal(
    await page.locator("#printSheets .print-sheet").count(),
    0,
    "the pictures go when printing ends",
  );
  assert.equal(await page.title(), "Tall — Skeinfold");
  assert.equal(await page.locator("#toolbar").isVisible(), true);
  await page.context().close();
});

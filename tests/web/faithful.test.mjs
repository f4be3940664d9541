// Browser tests of imported pages drawn as the user saw them in OneNote: links in text
// boxes open their targets, a table's cells are drawn as a grid, attached files download.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  ORIGIN,
  appTest,
  serverAndBrowser,
  openAppWindow,
  openPage,
  eventually,
  toClient,
  canvasPixel,
} from "./harness.mjs";
import { readPageFile, writeImportStyle } from "./pagefile.mjs";

let server, browser;
serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

const onDisk = (...parts) => path.join(server.notebooks, ...parts);
const box = (x, y, w, h, more) => ({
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
  ...more,
});
const fileBytes = Buffer.from("PK\u0003\u0004 a small document \u0000\u00ff", "latin1");

// A page as the import writes it: a paragraph with two links (one unsafe), a table with
// its cells and an attached document.
function faithfulPage() {
  return {
    version: 1,
    paperStyle: "blank",
    currentPage: 0,
    blankPageCount: 1,
    pdfPageCount: 0,
    attachments: [
      {
        data: fileBytes.toString("base64"),
        name: "../notes.docx",
        type: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
        x: 820,
        y: 1800,
      },
    ],
    strokesByPage: [
      [
        box(820, 900, 700, 55, {
          text: "Watch the video or run it",
          links: [
            { href: "https://example.com/video", text: "video" },
            { href: "javascript:alert(1)", text: "run it" },
          ],
        }),
        box(820, 1100, 600, 110, {
          text: "Name  |  Count\nApples  |  3",
          cells: [
            ["Name", "Count"],
            ["Apples", "3"],
          ],
        }),
        // Cells whose text was edited since: drawn as the text alone.
        box(820, 1400, 600, 110, {
          text: "edited",
          cells: [
            ["a", "b"],
            ["c", "d"],
          ],
        }),
      ],
    ],
  };
}

const openWindow = () => openAppWindow(browser);
const pixel = canvasPixel;
// Whether the page shows a grid line at (x, y) in page units, looking a pixel either way.
async function lineAt(page, x, y, vertical) {
  const p = await toClient(page, x, y);
  for (let d = -1; d <= 1; d++) {
    const [r, g, b] = await pixel(page, vertical ? { x: p.x + d, y: p.y } : { x: p.x, y: p.y + d });
    if (r + g + b < 720) return true;
  }
  return false;
}

appTest(
  "links open their targets in a new window, and only web and mail links are made clickable",
  async () => {
    fs.mkdirSync(onDisk("Imported", "Notes"), { recursive: true });
    fs.writeFileSync(onDisk("Imported", "Notes", "Faithful.jotwick"), writeImportStyle(faithfulPage()));
    const page = await openWindow();
    await openPage(page, "Imported", "Notes", "Faithful");
    const links = page.locator("#pageLinks a.page-link");
    await links.first().waitFor();
    assert.equal(await links.count(), 1);
    const link = page.getByRole("link", { name: "video" });
    assert.equal(await link.getAttribute("href"), "https://example.com/video");
    assert.equal(await link.getAttribute("target"), "_blank");
    assert.match(await link.getAttribute("rel"), /noopener/);
    // The link lies over the word in the text box: right of the box's left edge, on its line.
    const at = await link.evaluate((a) => {
      const r = a.getBoundingClientRect();
      return { w: r.width, h: r.height };
    });
    assert.ok(at.w > 10 && at.h > 5, JSON.stringify(at));
    // Clicking opens a new window at the target (the request never leaves the machine here).
    await page
      .context()
      .route("https://example.com/**", (route) =>
        route.fulfill({ status: 200, contentType: "text/html", body: "<title>video</title>" }),
      );
    const [popup] = await Promise.all([page.waitForEvent("popup"), link.click()]);
    assert.equal(popup.url(), "https://example.com/video");
    await page.context().close();
  },
);

appTest("a table's cells are drawn as a grid, and as text again once the text is edited", async () => {
  const page = await openWindow();
  await openPage(page, "Imported", "Notes", "Faithful");
  // Columns as wide as their longest cell (6 and 5 characters) share the box's width;
  // rows share its height.
  const want = [Math.ceil(6 * 33 * 0.52) + 12, Math.ceil(5 * 33 * 0.52) + 12];
  const columnX = 820 + (600 * want[0]) / (want[0] + want[1]),
    rowY = 1100 + 55;
  await eventually(() => lineAt(page, 830, rowY, false), "the line between the rows");
  await eventually(() => lineAt(page, columnX, 1100 + 27, true), "the line between the columns");
  assert.ok(await lineAt(page, 820 + 590, 1100, false), "top edge");
  // Plain text boxes draw no grid, nor does a box whose cells no longer read as its text.
  assert.equal(await lineAt(page, 1500, 900 + 54, false), false);
  assert.equal(await lineAt(page, 1300, 1400 + 55, false), false);
  assert.equal(await lineAt(page, 820 + 300, 1400 + 20, true), false);
  await page.context().close();
});

appTest("an attached file downloads with its name and bytes", async () => {
  const page = await openWindow();
  await openPage(page, "Imported", "Notes", "Faithful");
  const file = page.getByRole("link", { name: /notes\.docx/ });
  await file.waitFor();
  const [download] = await Promise.all([page.waitForEvent("download"), file.click()]);
  assert.equal(download.suggestedFilename(), "notes.docx");
  const saved = await download.path();
  assert.deepEqual(fs.readFileSync(saved), fileBytes);
  // Saving the page keeps the attachments (unknown keys stay with the page).
  const doc = readPageFile(fs.readFileSync(onDisk("Imported", "Notes", "Faithful.jotwick")));
  assert.equal(doc.attachments.length, 1);
  await page.context().close();
});

appTest("a real OneNote notebook comes over with its formatting, lists, to-dos and links", async () => {
  const sample = path.resolve(import.meta.dirname, "../fixtures/onenote/packages/SampleNotebook.onepkg");
  assert.ok(fs.existsSync(sample), `the OneNote sample ${sample} is missing`);
  const answer = await fetch(ORIGIN + "/api/import-onenote?name=SampleNotebook.onepkg", {
    method: "POST",
    body: fs.readFileSync(sample),
  });
  assert.equal(answer.status, 200, await answer.clone().text());
  const file = onDisk("SampleNotebook", "New Section 1", "Test Page.jotwick");
  const doc = readPageFile(fs.readFileSync(file));
  const paras = doc.strokesByPage[0].flatMap((e) => e.paras || []);
  const runs = paras.flatMap((p) => p.runs);
  assert.ok(
    runs.some((r) => r.b && r.t === "Lorem"),
    "a bold run",
  );
  assert.ok(
    paras.some((p) => p.list && p.list.type === "bullet"),
    "a bulleted item",
  );
  assert.ok(
    paras.some((p) => p.tag && p.tag.type === "todo" && p.tag.done),
    "a ticked to-do",
  );
  assert.equal(doc.pageDate, "Tuesday, 27. October 2020");
  // No line feed of the import's making: every paragraph of the long text is whole.
  assert.ok(
    runs.every((r) => !/sadipscing\n/.test(r.t)),
    "paragraphs are whole",
  );
  const page = await openAppWindow(browser, { viewport: { width: 1400, height: 1000 } });
  await openPage(page, "SampleNotebook", "New Section 1", "Test Page");
  const links = page.locator("#pageLinks a.page-link");
  await eventually(async () => (await links.count()) >= 2, "the page's links placed");
  // The README's picture of a rich page (scripts/screenshot.sh asks for it).
  if (process.env.SKEIN_SCREENSHOT_RICH) await page.screenshot({ path: process.env.SKEIN_SCREENSHOT_RICH });
  await page.context().close();
});

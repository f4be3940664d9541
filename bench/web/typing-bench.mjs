// Benchmark of typing into a rich text box: a page of one box of 2,000 formatted
// paragraphs (headings, lists, to-dos, bold and linked runs) is opened in the text editor
// and keystrokes are typed into it. Prints the 95th percentile of the time from each
// keydown to the next frame, beside the same keystrokes typed into a plain <textarea> on
// the same page in the same run, and their ratio.
// Run: node bench/web/typing-bench.mjs   (needs scripts/setup-web.sh; no server:
// the store is answered in memory, see mock-store.mjs)
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { MockStore, APP_URL } from "./mock-store.mjs";
import { CHROMIUM_FLAGS } from "../../tests/web/harness.mjs";
import { writeImportStyle } from "../../tests/web/pagefile.mjs";

const PARAS = 2000,
  KEYS = "the quick brown fox jumps over the lazy dog ".repeat(3);

// Paragraph i of the box: a mix of the kinds a long page holds.
function para(i) {
  const runs = [{ t: `Paragraph ${i} with ` }, { t: "bold", b: true }, { t: " and a " }];
  runs.push({ t: "link", href: "https://example.com/" + i }, { t: " in it." });
  const kinds = [{}, { list: { type: "bullet", glyph: "•" } }, { tag: { type: "todo", done: false } }];
  return { ...(i % 50 === 0 ? { style: "h2" } : kinds[i % 3]), runs };
}
const paras = Array.from({ length: PARAS }, (_, i) => para(i));
const text = paras.map((p) => p.runs.map((r) => r.t).join("")).join("\n");
const box = {
  points: [
    { x: 700, y: 300 },
    { x: 1900, y: 300 },
  ],
  boxW: 1200,
  boxH: PARAS * 43,
  wrapW: 1176,
  color: "#1a1a2e",
  fontSize: 33,
  opacity: 1,
  size: 1,
  smooth: false,
  text,
  paras,
};
const doc = {
  version: 1,
  paperStyle: "blank",
  currentPage: 0,
  blankPageCount: 1,
  pdfPageCount: 0,
  strokesByPage: [[box]],
};

// Starts measuring: each keydown's time to the frame after it, in window.lags.
function measure() {
  window.lags = [];
  document.addEventListener(
    "keydown",
    (e) => {
      const t = e.timeStamp;
      requestAnimationFrame(() => setTimeout(() => window.lags.push(performance.now() - t), 0));
    },
    true,
  );
}
async function typeKeys(page) {
  await page.evaluate(() => (window.lags = []));
  for (const k of KEYS) {
    await page.keyboard.type(k);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  }
  return page.evaluate(() => window.lags.slice());
}
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(0.95 * (xs.length - 1))];

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "skeinfold-bench-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: CHROMIUM_FLAGS,
  viewport: { width: 1280, height: 820 },
});
try {
  const page = await context.newPage();
  const store = new MockStore();
  store.put("Bench", "Typing", "Long.jotwick", writeImportStyle(doc));
  store.config = JSON.stringify({ lastPage: { notebook: "Bench", section: "Typing", file: "Long.jotwick" } });
  await store.attach(page);
  await page.goto(APP_URL);
  await page.locator('#viewport[data-state="ready"]').waitFor({ timeout: 60000 });
  await page.evaluate(measure);

  // The rich box, opened at its start (a double click with Select), typed into.
  await page.locator("#toolbar").getByRole("button", { name: "Select", exact: true }).click();
  const at = await page.evaluate(() => {
    const v = document.getElementById("viewport"),
      r = v.getBoundingClientRect(),
      d = v.dataset;
    v.scrollTop = 0;
    return { x: r.left + +d.originX + 760 * +d.scale, y: r.top + +d.originY + 330 * +d.scale };
  });
  await page.mouse.dblclick(at.x, at.y);
  await page.locator("#textEditor").waitFor();
  const opened = await page.locator(":is(#textEditor, .textEditorBox > .frozen) > div").count();
  if (opened !== PARAS) throw new Error(`the editor opened ${opened} paragraphs, not the box's ${PARAS}`);
  const rich = await typeKeys(page);
  await page.keyboard.press("Escape");

  // The same keys in a plain textarea on the same page.
  await page.evaluate(() => {
    const t = document.createElement("textarea");
    t.id = "benchArea";
    t.style.cssText = "position:fixed;left:20px;top:20px;width:600px;height:300px;z-index:99";
    document.body.append(t);
  });
  await page.locator("#benchArea").focus();
  const plain = await typeKeys(page);

  const a = p95(rich),
    b = p95(plain);
  console.log(
    `rich text box (${PARAS} paragraphs): keydown to next frame p95 ${a.toFixed(1)} ms (${rich.length} keys)`,
  );
  console.log(
    `plain <textarea>:                    keydown to next frame p95 ${b.toFixed(1)} ms (${plain.length} keys)`,
  );
  console.log(`ratio: ${(a / b).toFixed(2)}`);
} finally {
  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

// Benchmark of saving a big page while drawing on it: a page of 10,000 ink strokes is
// opened, a stroke drawn, and while the save it starts goes on the pen keeps drawing
// (synthetic pointer moves); then once more, for a save after an earlier one. Prints each
// save's time (from "Saving…" to "Saved") beside the time a plain page takes to compress
// the same text (CompressionStream), and the window's longest task during the save beside
// its longest task while the pen draws with no save going on, both from the same run.
// The longest task is the longest gap between the turns of a message loop on the window.
// Run: node bench/web/save-bench.mjs   (needs scripts/setup-web.sh; no server:
// the store is answered in memory, see mock-store.mjs; SKEIN_PAGE measures another page)
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { MockStore, APP_URL } from "./mock-store.mjs";
import { CHROMIUM_FLAGS } from "../../tests/web/harness.mjs";
import { writeImportStyle, busyPage, solidPng, importJSON } from "../../tests/web/pagefile.mjs";

const STROKES = +(process.env.STROKES || 10000),
  RUNS = +(process.env.RUNS || 2);
const doc = busyPage(STROKES, 0, solidPng(4, 4, [0, 0, 0]));
const fileBytes = writeImportStyle(doc),
  docText = importJSON(doc);

// Records the save state's changes (window.saveStates: [state, time]) and the gaps of more
// than 2 ms between the turns of a message loop (window.gaps: [from, to]).
function watch() {
  window.saveStates = [];
  const box = document.getElementById("saveState");
  new MutationObserver(() => window.saveStates.push([box.dataset.state, performance.now()])).observe(box, {
    attributes: true,
    attributeFilter: ["data-state"],
  });
  window.gaps = [];
  const ch = new MessageChannel();
  let last = performance.now();
  ch.port1.onmessage = () => {
    const t = performance.now();
    if (t - last > 2) window.gaps.push([last, t]);
    last = t;
    ch.port2.postMessage(0);
  };
  ch.port2.postMessage(0);
}

async function run(context) {
  const page = await context.newPage();
  const store = new MockStore();
  store.put("Bench", "Busy", "Busy.jotwick", fileBytes);
  store.config = JSON.stringify({ lastPage: { notebook: "Bench", section: "Busy", file: "Busy.jotwick" } });
  await store.attach(page);
  await page.goto(APP_URL);
  await page.locator('#viewport[data-state="ready"]').waitFor({ timeout: 60000 });
  await page.locator("#viewport").evaluate(() => new Promise((r) => setTimeout(r, 500)));
  await page.evaluate(watch);
  const box = await page.locator("#viewport").boundingBox();
  let at = 0;
  const step = () => {
    at++;
    return page.mouse.move(box.x + 200 + (at % 400) * 2, box.y + 150 + Math.sin(at / 9) * 60 + (at % 7) * 40);
  };
  const saves = [];
  for (let n = 0; n < 2; n++) {
    // A short stroke: it makes the page edited; the next one is drawn while it saves.
    await step();
    await page.mouse.down();
    for (let i = 0; i < 20; i++) await step();
    const from = await page.evaluate(() => window.saveStates.length);
    await page.mouse.up();
    await page.mouse.down();
    const t0 = await page.evaluate(() => performance.now());
    for (;;) {
      await step();
      const states = await page.evaluate((from) => window.saveStates.slice(from), from);
      if (states.some(([s]) => s === "saved")) break;
    }
    for (let i = 0; i < 10; i++) await step();
    await page.mouse.up();
    const r = await page.evaluate(
      ({ from, t0 }) => {
        const states = window.saveStates.slice(from);
        const start = states.find(([s]) => s === "saving")[1],
          end = states.find(([s]) => s === "saved")[1];
        // The save starts 600 ms after the edit ("Edited"): the drawing before is without one.
        const quietEnd = Math.min(start, states.find(([s]) => s === "dirty")[1] + 550);
        const longest = (a, b, inside) =>
          Math.max(
            0,
            ...window.gaps
              .filter(([x, y]) => (inside ? x >= a && y <= b : y > a && x < b))
              .map(([x, y]) => y - x),
          );
        return { ms: end - start, during: longest(quietEnd, end), before: longest(t0, quietEnd, true) };
      },
      { from, t0 },
    );
    saves.push(r);
    await page.locator('#saveState[data-state="saved"]').waitFor({ timeout: 20000 });
  }
  // The strokes drawn are on the page saved.
  const saved = store.files.get("Bench/Busy/Busy.jotwick");
  await page.close();
  return { saves, size: saved.length };
}

// The reference: a plain page compresses the page's text with CompressionStream.
async function reference(context) {
  const page = await context.newPage();
  await page.goto("about:blank");
  const ms = await page.evaluate(async (text) => {
    const t0 = performance.now();
    const raw = new TextEncoder().encode(text);
    await new Response(
      new Blob([raw]).stream().pipeThrough(new CompressionStream("deflate-raw")),
    ).arrayBuffer();
    return performance.now() - t0;
  }, docText);
  await page.close();
  return ms;
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "skeinfold-bench-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: CHROMIUM_FLAGS,
  viewport: { width: 1280, height: 820 },
});
try {
  console.log(`page file: ${STROKES} strokes, ${(fileBytes.length / 1048576).toFixed(1)} MiB`);
  for (let i = 0; i < RUNS; i++) {
    const r = await run(context);
    const ref = await reference(context);
    r.saves.forEach((s, n) => {
      console.log(
        `run ${i + 1}, ${n ? "next save" : "first save"}: ${s.ms.toFixed(0)} ms (a plain page compresses the text in ${ref.toFixed(0)} ms, ${(s.ms / ref).toFixed(1)}x); longest task in the window during the save ${s.during.toFixed(0)} ms, while drawing with no save ${s.before.toFixed(0)} ms (${(s.during / Math.max(1, s.before)).toFixed(1)}x)`,
      );
    });
  }
} finally {
  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

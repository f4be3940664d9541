// Notebooks in a folder that Syncthing keeps in step between two computers, each with its
// own server: pages travel, and the conflict copies that saves made while the computers
// were apart are folded back into their pages on both. Each case has a section of its own
// in the notebook "Shared"; the two computers are set up once for all of them.
import assert from "node:assert/strict";
import fs from "node:fs";
import { after, before, test } from "node:test";
import path from "node:path";
import {
  CHROMIUM_FLAGS,
  canvasPixel,
  openAppWindow,
  openPage,
  skipReason as browserSkipReason,
  toClient,
} from "../../web/harness.mjs";
import { writeImportStyle } from "../../web/pagefile.mjs";
import { skipReason, startComputers } from "./computers.mjs";

const NB = "Shared";
const skip = skipReason() || false;
let pair;
before(async () => {
  if (!skip) pair = await startComputers();
});
after(async () => {
  if (pair) await pair.stop();
});

const pageOf = (strokes) => ({
  version: 1,
  paperStyle: "blank",
  currentPage: 0,
  blankPageCount: 1,
  pdfPageCount: 0,
  strokesByPage: [strokes],
});
// A pen stroke told apart from the others by its colour.
const ink = (color, x = 100) => ({
  color,
  opacity: 1,
  points: [
    { x, y: 100 },
    { x: x + 120, y: 160 },
  ],
  shape: "freehand",
  size: 4,
  smooth: false,
});
const colours = (doc) => doc.strokesByPage[0].map((e) => e.color).sort();
const [RED, BLUE, GREEN, YELLOW] = ["#d62424", "#2457d6", "#24a148", "#e0b000"];

// A page saved on A, waited for on B, and read on both (as a page open on each would).
async function sharedPage(sec, strokes) {
  const { a, b } = pair;
  await a.save(NB, sec, "Trip.jotwick", pageOf(strokes));
  await pair.settled(async () => (await b.files(NB, sec)).includes("Trip.jotwick"), `Trip in ${sec} on B`, [
    NB,
    sec,
  ]);
  return Promise.all([a.read(NB, sec, "Trip.jotwick"), b.read(NB, sec, "Trip.jotwick")]);
}

// On both computers: the page alone in its section holding `expected`, its conflict copy in
// the trash, the two page files the same bytes.
async function foldedOnBoth(sec, expected) {
  for (const c of [pair.a, pair.b]) {
    const files = await c.files(NB, sec);
    if (files.length !== 1 || files[0] !== "Trip.jotwick") return false;
    if (
      JSON.stringify(colours((await c.read(NB, sec, "Trip.jotwick")).doc)) !== JSON.stringify(expected.sort())
    )
      return false;
    const copies = (await c.trash()).filter((e) => e.section === sec && e.name !== "Trip.jotwick");
    if (copies.length === 0 || !copies.every((e) => e.kind === "page" && e.name.startsWith("Trip")))
      return false;
  }
  const [fromA, fromB] = [pair.a, pair.b].map((c) => fs.readFileSync(c.onDisk(NB, sec, "Trip.jotwick")));
  return fromA.equals(fromB);
}

test("a page saved on one computer shows on the other", { skip }, async () => {
  const { a, b } = pair;
  await a.save(NB, "Travel", "Trip.jotwick", pageOf([ink(RED)]));
  await pair.settled(async () => (await b.files(NB, "Travel")).includes("Trip.jotwick"), "Trip on B", [
    NB,
    "Travel",
  ]);
  assert.deepEqual(colours((await b.read(NB, "Travel", "Trip.jotwick")).doc), [RED]);
});

// Each computer saves its version over the one both read while they are apart.
const apart = [
  {
    name: "strokes added on both computers apart are both on the page on both",
    sec: "Both added",
    base: [RED],
    onA: [RED, BLUE],
    onB: [RED, GREEN],
    expected: [RED, BLUE, GREEN],
  },
  {
    name: "a stroke erased on one computer and one added on the other: the addition stays, the erased one goes",
    sec: "Erased",
    base: [RED, YELLOW],
    onA: [YELLOW],
    onB: [RED, YELLOW, GREEN],
    expected: [YELLOW, GREEN],
  },
];
for (const c of apart) {
  test(c.name, { skip }, async () => {
    const { a, b } = pair;
    const stroke = (colour) => ink(colour, 100 + 200 * [RED, BLUE, GREEN, YELLOW].indexOf(colour));
    const [readA, readB] = await sharedPage(c.sec, c.base.map(stroke));
    await pair.pause();
    await a.save(NB, c.sec, "Trip.jotwick", pageOf(c.onA.map(stroke)), readA.tag);
    await b.save(NB, c.sec, "Trip.jotwick", pageOf(c.onB.map(stroke)), readB.tag);
    await pair.resume();
    await pair.settled(
      () => foldedOnBoth(c.sec, c.expected),
      `the conflict copy in ${c.sec} folded on both`,
      [NB, c.sec],
    );
  });
}

test("a conflict copy in another engine's naming is folded into its page", { skip }, async () => {
  const { a } = pair;
  const sec = "Other engine";
  await sharedPage(sec, [ink(RED)]);
  // The other computer's version as another engine leaves it beside the page.
  const copy = "Trip (Laptop's conflicted copy 2026-12-30).jotwick";
  fs.writeFileSync(a.onDisk(NB, sec, copy), writeImportStyle(pageOf([ink(RED), ink(BLUE, 300)])));
  await pair.settled(() => foldedOnBoth(sec, [RED, BLUE]), `the copy in ${sec} folded`, [NB, sec]);
  assert.ok((await a.trash()).some((e) => e.name === copy));
});

test(
  "a page open on one computer takes in the other's stroke and keeps its unsaved one",
  {
    skip: skip || browserSkipReason() || false,
  },
  async () => {
    const { a, b } = pair;
    const sec = "Open page";
    const [, readB] = await sharedPage(sec, []);
    // A browser of computer A: Chromium in the network namespace of A's server.
    const chromium = path.join(a.dir, "chromium");
    fs.writeFileSync(chromium, `#!/bin/sh\nexec nsenter --net=${a.netns()} /usr/bin/chromium "$@"\n`, {
      mode: 0o755,
    });
    const { chromium: launcher } = await import("playwright-core");
    const browser = await launcher.launch({ executablePath: chromium, headless: true, args: CHROMIUM_FLAGS });
    try {
      const page = await openAppWindow(browser);
      const errors = [];
      page.on("pageerror", (err) => errors.push(err.message));
      await openPage(page, NB, sec, "Trip");
      // A's stroke stays unsaved while B's version arrives.
      await page.route("**/api/save?**", (route) => route.abort());
      await page.locator("#toolbar").getByRole("button", { name: "Pen", exact: true }).click();
      const own = await toClient(page, 300, 300);
      await page.mouse.move(own.x, own.y);
      await page.mouse.down();
      await page.mouse.move(own.x + 120, own.y + 40, { steps: 6 });
      await page.mouse.up();
      await page.locator('#saveState[data-state="failed"]').waitFor();
      await b.save(NB, sec, "Trip.jotwick", pageOf([ink(GREEN, 700)]), readB.tag);
      const green = JSON.stringify([GREEN]);
      await pair.settled(
        async () => JSON.stringify(colours((await a.read(NB, sec, "Trip.jotwick")).doc)) === green,
        "B's stroke on A",
        [NB, sec],
      );
      await page.unroute("**/api/save?**");
      const inked = async (x, y) => {
        const [r, g, bl] = await canvasPixel(page, await toClient(page, x, y));
        return r + g + bl < 600;
      };
      await pair.settled(
        async () => {
          for (const c of [a, b]) {
            if ((await c.files(NB, sec)).length !== 1) return false;
            const list = (await c.read(NB, sec, "Trip.jotwick")).doc.strokesByPage[0];
            if (list.length !== 2 || !list.some((e) => e.color === GREEN)) return false;
          }
          return (await inked(700, 100)) && (await inked(300, 300));
        },
        "both strokes on the open page and on both computers",
        [NB, sec],
      );
      assert.deepEqual(errors, [], "errors in the page's script");
    } finally {
      await browser.close();
    }
  },
);

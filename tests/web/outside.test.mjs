// Browser tests of changes made from outside the window: a page file replaced on disk (as a
// sync engine does) while the window has unsaved edits of its own, a page added on disk,
// and another window's save. Each is taken in without a reload.
import assert from "node:assert/strict";
import {
  appTest,
  canvasPixel,
  eventually,
  openAppWindow,
  openPage,
  putPage,
  serverAndBrowser,
  storeFiles,
  toClient,
} from "./harness.mjs";

let server, browser;
serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});
const { readDisk } = storeFiles(() => server);
const elements = (...parts) => readDisk(...parts).strokesByPage[0];
const ink = (x, y, color) => ({
  color,
  opacity: 1,
  points: [
    { x, y },
    { x: x + 100, y: y + 40 },
  ],
  shape: "freehand",
  size: 8,
  smooth: false,
});
// The colour shown halfway along an ink(x, y) line.
const shownAt = async (page, x, y) => canvasPixel(page, await toClient(page, x + 50, y + 20));
const isColour = (want) => (rgb) => rgb.every((v, i) => Math.abs(v - want[i]) < 40);
const red = [0xd6, 0x24, 0x24],
  green = [0x1c, 0x9a, 0x3a];

async function drawLine(page, x, y) {
  await page.locator("#toolbar").getByRole("button", { name: "Pen", exact: true }).click();
  const a = await toClient(page, x, y);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  const b = await toClient(page, x + 120, y + 10);
  await page.mouse.move(b.x, b.y, { steps: 6 });
  await page.mouse.up();
}

appTest(
  "a page changed on disk is taken in beside the window's unsaved stroke, and both are saved",
  async () => {
    putPage(server, [ink(100, 100, "#d62424")], ["Synced", "Desk", "Shared.jotwick"]);
    const page = await openAppWindow(browser);
    await openPage(page, "Synced", "Desk", "Shared");
    // The window's saves fail for now: its stroke stays its own.
    await page.route("**/api/save?**", (route) => route.abort());
    await drawLine(page, 300, 400);
    await page.locator('#saveState[data-state="failed"]').waitFor();
    // Another computer's version arrives through the sync engine: the first stroke and a new one.
    putPage(
      server,
      [ink(100, 100, "#d62424"), ink(400, 200, "#1c9a3a")],
      ["Synced", "Desk", "Shared.jotwick"],
    );
    await eventually(
      async () => isColour(green)(await shownAt(page, 400, 200)),
      "the stroke from outside shown",
    );
    assert.ok(isColour(red)(await shownAt(page, 100, 100)));
    await page.unroute("**/api/save?**");
    const saved = await eventually(() => {
      const list = elements("Synced", "Desk", "Shared.jotwick");
      return list.length === 3 && list;
    }, "all three strokes in the page file");
    // The replayed stroke goes where the window drew it: after the stroke it had then.
    assert.deepEqual(saved[0], ink(100, 100, "#d62424"));
    assert.deepEqual(saved[1].points[0], { x: 300, y: 400 });
    assert.deepEqual(saved[2], ink(400, 200, "#1c9a3a"));
    assert.ok(isColour(green)(await shownAt(page, 400, 200)), "still shown after the save");
    await page.context().close();
  },
);

appTest(
  "a page added on disk shows in the sidebar, the open page and the sidebar's state kept, also after a restart",
  async () => {
    putPage(server, [ink(100, 100, "#d62424")], ["Synced", "Shelf", "Open.jotwick"]);
    putPage(server, [], ["Synced", "Other", "Closed.jotwick"]);
    const page = await openAppWindow(browser);
    await openPage(page, "Synced", "Shelf", "Open");
    putPage(server, [], ["Synced", "Shelf", "Arrived.jotwick"]);
    await page.locator("#tree").getByRole("button", { name: "Arrived", exact: true }).waitFor();
    assert.equal(await page.title(), "Open — Skeinfold");
    const other = page.getByRole("button", { name: /^(Expand|Collapse) section Other$/ });
    assert.equal(await other.getAttribute("aria-expanded"), "false", "a collapsed section stays collapsed");
    // The server stops and starts again: the window listens again by itself.
    await server.pause();
    await server.resume();
    putPage(server, [], ["Synced", "Shelf", "After restart.jotwick"]);
    await page
      .locator("#tree")
      .getByRole("button", { name: "After restart", exact: true })
      .waitFor({ timeout: 30000 });
    await page.context().close();
  },
);

appTest("another window's save shows in a window that has the page open", async () => {
  putPage(server, [], ["Synced", "Two", "Both.jotwick"]);
  const first = await openAppWindow(browser);
  const second = await openAppWindow(browser);
  await openPage(first, "Synced", "Two", "Both");
  await openPage(second, "Synced", "Two", "Both");
  let reads = 0;
  first.on("response", (r) => {
    if (/\/api\/read\?/.test(r.url()) && r.status() === 200) reads++;
  });
  await drawLine(first, 300, 300);
  await first.locator('#saveState[data-state="saved"]').waitFor();
  const inkShown = ([r, g, b]) => r + g + b < 500;
  const middle = async () => canvasPixel(second, await toClient(second, 360, 305)); // of drawLine's line
  await eventually(async () => inkShown(await middle()), "the other window's stroke");
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(reads, 0, "the saving window does not read its own save back");
  assert.equal(elements("Synced", "Two", "Both.jotwick").length, 1);
  await first.context().close();
  await second.context().close();
});

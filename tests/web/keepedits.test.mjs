// Browser tests of edits that the server could not take at once: made while it was not
// running, or on a page deleted in another window. Each effect is read back from the
// page files; the requests the page sends from another computer are counted.
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  APP_URL,
  ORIGIN,
  appTest,
  eventually,
  openAppWindow,
  openPage,
  putPage,
  serverAndBrowser,
  storeFiles,
  toClient,
  watchScriptErrors,
} from "./harness.mjs";

let server, browser;
serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});
const { onDisk, readDisk } = storeFiles(() => server);
const elements = (...parts) => readDisk(...parts).strokesByPage[0];
const ink = (x, y, color = "#2457d6") => ({
  color,
  opacity: 1,
  points: [
    { x, y },
    { x: x + 100, y: y + 40 },
  ],
  shape: "freehand",
  size: 6,
  smooth: false,
});
// A pen stroke drawn with the mouse through page points.
async function draw(page, points) {
  await page.locator("#toolbar").getByRole("button", { name: "Pen", exact: true }).click();
  const first = await toClient(page, ...points[0]);
  await page.mouse.move(first.x, first.y);
  await page.mouse.down();
  for (const p of points.slice(1)) {
    const c = await toClient(page, ...p);
    await page.mouse.move(c.x, c.y, { steps: 6 });
  }
  await page.mouse.up();
}
// The page's store of unsaved edits (unsaved-store.js), opened as the page opens it.
const inStore = (page, mode, records = null) =>
  page.evaluate(
    ([mode, records]) =>
      new Promise((resolve) => {
        const req = indexedDB.open("skeinfold-unsaved", 1);
        req.onupgradeneeded = () => req.result.createObjectStore("pages", { keyPath: "key" });
        req.onsuccess = () => {
          const tx = req.result.transaction("pages", mode),
            store = tx.objectStore("pages");
          if (records) for (const r of records) store.put(r);
          const all = store.getAll();
          tx.oncomplete = () => {
            req.result.close();
            resolve(all.result);
          };
        };
      }),
    [mode, records],
  );
const keptRecords = (page) => inStore(page, "readonly");

const stroke = [
  [300, 300],
  [500, 420],
  [700, 300],
];

appTest(
  "edits made while the server is away survive a page change and a reload, and are saved when it is back",
  async () => {
    putPage(server, [ink(200, 200)], ["Keep", "Away", "First.jotwick"]);
    putPage(server, [], ["Keep", "Away", "Second.jotwick"]);
    const page = await openAppWindow(browser);
    await openPage(page, "Keep", "Away", "First");
    await server.pause();
    await draw(page, stroke);
    await page.locator('#saveState[data-state="failed"]').waitFor();
    // Another page cannot be opened now: the page with the edits stays.
    await page.getByRole("button", { name: "Second", exact: true }).click();
    await page.getByText("Skeinfold is not running. Start it again, then try once more.").waitFor();
    assert.equal(await page.title(), "First — Skeinfold");
    assert.equal(await page.locator("#emptyState").isVisible(), false);
    // The server is back but takes no save yet; the page changes and the window reloads,
    // so the edits live only in the browser's storage.
    let refused = 0;
    await page.route("**/api/save?**", (route) => {
      refused++;
      return route.abort();
    });
    await server.resume();
    const remembered = page.waitForResponse(
      (r) => /\/api\/config$/.test(r.url()) && r.request().method() === "POST",
    );
    await openPage(page, "Keep", "Away", "Second");
    await remembered;
    await eventually(() => refused > 0, "the save of the page left");
    const beforeReload = refused;
    await page.reload();
    await page.locator("html[data-started]").waitFor({ state: "attached" });
    assert.equal(await page.title(), "Second — Skeinfold");
    await eventually(() => refused > beforeReload, "the replay at start-up");
    assert.equal(elements("Keep", "Away", "First.jotwick").length, 1);
    // Once saves are taken, the edits of the page not open are replayed on its file.
    await page.unroute("**/api/save?**");
    await page.getByText("Your changes to “First” are saved now.").waitFor({ timeout: 30000 });
    const saved = await eventually(() => {
      const list = elements("Keep", "Away", "First.jotwick");
      return list.length === 2 && list;
    }, "the stroke in the page file");
    assert.deepEqual(saved[0], ink(200, 200));
    assert.equal(saved[1].shape, "freehand");
    assert.deepEqual(await keptRecords(page), [], "nothing is left waiting");
    await page.context().close();
  },
);

appTest(
  "edits a closed window left are saved at start-up, once, past a page that cannot be read",
  async () => {
    putPage(server, [ink(200, 200)], ["Left", "Shelf", "Open.jotwick"]);
    putPage(server, [ink(200, 200)], ["Left", "Shelf", "Behind.jotwick"]);
    putPage(server, [ink(200, 200)], ["Left", "Shelf", "Taken.jotwick"]);
    fs.writeFileSync(onDisk("Left", "Shelf", "Awry.jotwick"), "not a page file");
    const page = await openAppWindow(browser);
    await openPage(page, "Left", "Shelf", "Open");
    const record = (file, edits) => ({
      key: `Left/Shelf/${file}`,
      nb: "Left",
      sec: "Shelf",
      file,
      etag: null,
      edits,
    });
    // Behind's edit is not in its file; Taken's is (its window's last save went through);
    // Awry's file is damaged, and its record comes first.
    const records = [
      record("Awry.jotwick", [{ s: 0, i: 0, before: null, after: JSON.stringify(ink(600, 600)) }]),
      record("Behind.jotwick", [{ s: 0, i: 1, before: null, after: JSON.stringify(ink(600, 600)) }]),
      record("Taken.jotwick", [{ s: 0, i: 0, before: JSON.stringify(ink(900, 900)), after: null }]),
    ];
    await inStore(page, "readwrite", records);
    const taken = fs.statSync(onDisk("Left", "Shelf", "Taken.jotwick")).mtimeMs;
    await page.reload();
    await page.getByText("Your changes to “Behind” are saved now.").waitFor();
    await eventually(
      async () => (await keptRecords(page)).map((r) => r.file).join() === "Awry.jotwick",
      "the records of the pages saved to go",
    );
    assert.deepEqual(elements("Left", "Shelf", "Behind.jotwick"), [ink(200, 200), ink(600, 600)]);
    assert.equal(
      fs.statSync(onDisk("Left", "Shelf", "Taken.jotwick")).mtimeMs,
      taken,
      "Taken is not written again",
    );
    assert.equal(fs.readFileSync(onDisk("Left", "Shelf", "Awry.jotwick"), "utf8"), "not a page file");
    // Toasts stay a while: one for Taken would show still.
    assert.equal(await page.locator(".toast").filter({ hasText: "Taken" }).count(), 0);
    await page.context().close();
  },
);

appTest(
  "edits on a page deleted in another window are offered to be saved as a new page, and saved there",
  async () => {
    const cases = [
      // what goes, the section of the page edited, where the new page goes; with `reload`,
      // the window reloads before the user chooses (the edits wait in storage)
      { remove: { file: "Note0.jotwick" }, section: "Alpha0", saved: ["Alpha0", "Note0"] },
      { remove: { what: "section" }, section: "Beta1", saved: ["Alpha1", "Note1 (2)"], reload: true },
    ];
    for (const [n, c] of cases.entries()) {
      const nb = "Gone" + n;
      putPage(server, [ink(200, 200, "#111111")], [nb, "Alpha" + n, `Note${n}.jotwick`]);
      putPage(server, [ink(200, 200, "#222222")], [nb, "Beta" + n, `Note${n}.jotwick`]);
      const page = await openAppWindow(browser);
      await openPage(page, nb, c.section, "Note" + n);
      const res = await fetch(
        ORIGIN + "/api/delete?" + new URLSearchParams({ notebook: nb, section: c.section, ...c.remove }),
        { method: "DELETE" },
      );
      assert.equal(res.status, 200, JSON.stringify(c.remove));
      await draw(page, stroke);
      const offer = page.locator(".toast.offer");
      await offer.getByText(`“Note${n}” is no longer there`).waitFor();
      if (c.reload) {
        await page.reload();
        await offer.getByText(`“Note${n}” is no longer there`).waitFor();
      }
      await offer.getByRole("button", { name: "Save as a new page" }).click();
      await page.getByText(`Saved as “${c.saved[1]}” in ${c.saved[0]}.`).waitFor();
      const list = await eventually(
        () => readDisk(nb, c.saved[0], c.saved[1] + ".jotwick").strokesByPage[0],
        "the new page",
      );
      assert.equal(list.length, 2, JSON.stringify(c.remove));
      assert.equal(list[0].color, c.section.startsWith("Alpha") ? "#111111" : "#222222");
      assert.equal(list[1].shape, "freehand");
      // The new page takes the place of the one gone.
      if (!c.reload) assert.equal(await page.title(), `${c.saved[1]} — Skeinfold`);
      assert.equal(await offer.count(), 0);
      await page.context().close();
    }
    assert.equal(fs.existsSync(onDisk("Gone1", "Beta1")), false, "the deleted section stays deleted");
  },
);

appTest("a page deleted in this window takes its unsaved edits with it", async () => {
  putPage(server, [], ["Mine", "Tray", "Drop.jotwick"]);
  putPage(server, [], ["Mine", "Tray", "Stay.jotwick"]);
  const page = await openAppWindow(browser);
  await openPage(page, "Mine", "Tray", "Drop");
  await page.route("**/api/save?**", (route) => route.abort());
  await draw(page, stroke);
  await page.locator('#saveState[data-state="failed"]').waitFor();
  await openPage(page, "Mine", "Tray", "Stay");
  await eventually(async () => (await keptRecords(page)).length === 1, "Drop's edits kept");
  await page.getByRole("button", { name: "Page actions for Drop" }).click();
  await page.getByRole("menuitem", { name: "Delete page…" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Move to trash" }).click();
  await eventually(() => !fs.existsSync(onDisk("Mine", "Tray", "Drop.jotwick")), "Drop deleted");
  await page.unroute("**/api/save?**");
  await eventually(async () => (await keptRecords(page)).length === 0, "Drop's edits gone");
  await page.reload();
  await page.locator("html[data-started]").waitFor({ state: "attached" });
  await page.waitForTimeout(300);
  assert.equal(await page.locator(".toast.offer").count(), 0);
  await page.context().close();
});

appTest(
  "from another computer every request carries the password and nothing local-only is asked",
  async () => {
    putPage(server, [], ["Far", "Desk", "Remote.jotwick"]);
    const context = await browser.newContext();
    await context.addInitScript((pw) => sessionStorage.setItem("jtpw", pw), server.password());
    const page = await context.newPage();
    watchScriptErrors(page);
    const without = [],
      asked = [];
    // Requests that carry a foreign origin count as coming from elsewhere (see app.test.mjs).
    await page.route("**/api/**", async (route) => {
      const request = route.request(),
        headers = request.headers();
      const what = new URL(request.url()).pathname;
      asked.push(what);
      if (headers["x-jotwick-password"] !== server.password()) without.push(what);
      // The client takes whole answers only: the stream of events, which never ends, is refused.
      if (what === "/api/events") return route.abort();
      await route.fulfill({
        response: await route.fetch({ headers: { ...headers, origin: "http://lan.example" } }),
      });
    });
    await page.goto(APP_URL);
    await page.locator("html[data-started]").waitFor({ state: "attached" });
    await openPage(page, "Far", "Desk", "Remote");
    await draw(page, stroke);
    await page.locator('#saveState[data-state="saved"]').waitFor();
    await eventually(() => elements("Far", "Desk", "Remote.jotwick").length === 1, "the stroke saved");
    assert.deepEqual(without, []);
    assert.deepEqual(
      asked.filter((p) => /^\/api\/(screenrec|alive|closed|migrate)/.test(p)),
      [],
      "local-only requests",
    );
    assert.ok(asked.includes("/api/save"));
    await context.close();
  },
);

appTest("strokes drawn while a big page saves are all saved, the page's own kept as they were", async () => {
  const own = Array.from({ length: 3000 }, (_, i) => ink(200 + (i % 50) * 30, 200 + Math.floor(i / 50) * 30));
  putPage(server, own, ["Keep", "Busy", "Big.jotwick"]);
  const page = await openAppWindow(browser);
  await openPage(page, "Keep", "Busy", "Big");
  // Each save takes a while to be answered: the next strokes are drawn while it goes on.
  await page.route("**/api/save?**", async (route) => {
    await new Promise((r) => setTimeout(r, 400));
    return route.continue();
  });
  const strokes = [0, 1, 2, 3].map((k) => [
    [300 + k * 200, 2200],
    [400 + k * 200, 2300],
  ]);
  for (const s of strokes) {
    await draw(page, s);
    if (s === strokes[0]) await page.locator('#saveState[data-state="saving"]').waitFor();
  }
  await page.locator('#saveState[data-state="saved"]').waitFor();
  const saved = elements("Keep", "Busy", "Big.jotwick");
  assert.deepEqual(saved.slice(0, own.length), own);
  assert.equal(saved.length, own.length + strokes.length);
  // In the order drawn.
  const starts = saved.slice(own.length).map((e) => e.points[0].x);
  assert.deepEqual(
    starts,
    [...starts].sort((a, b) => a - b),
  );
});

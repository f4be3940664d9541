// The browser-data move from the old port and the page update, in Chromium against the
// real server on its fixed ports (8417, and the old port 8001 while the move is open).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { skipReason, startServer, startBrowser, eventually } from "./harness.mjs";

const skip = skipReason();
const OLD = "http://localhost:8001";
const NEW = "http://localhost:8417";
const APP = NEW + "/App%20Files/Skeinfold.html";

// The published files of a newer release, served by a local download server.
const builtPage = () =>
  fs.readFileSync(path.join(process.env.SKEIN_BINARY_DIR || "build", "App Files", "Skeinfold.html"), "utf8");
const newerPage = () =>
  builtPage().replace(/<span id="app-version">[^<]*<\/span>/, '<span id="app-version">9.99</span>');
let downloads, server, browser;

before(async () => {
  if (skip) return;
  downloads = http.createServer((req, res) => {
    if (req.url === "/version.txt") return res.end("app=9.99\n");
    if (req.url === "/Skeinfold.html") return res.end(newerPage());
    res.statusCode = 404;
    res.end();
  });
  await new Promise((r) => downloads.listen(0, "127.0.0.1", r));
  process.env.SKEINFOLD_UPDATE_URL = `http://127.0.0.1:${downloads.address().port}/`;
  server = await startServer();
  browser = await startBrowser();
  browser.context.setDefaultTimeout(20000);
  // A page of the new origin that frames the migration page and records what it hears.
  fs.writeFileSync(
    path.join(server.dir, "probe.html"),
    `<!doctype html><title>probe</title><script>
    window.heard = [];
    addEventListener("message", (e) => heard.push({ origin: e.origin, data: e.data }));
    window.frame = (src) => new Promise((r) => { const f = document.createElement("iframe"); f.onload = () => r(); f.src = src; document.body.append(f); });
  </script>`,
  );
});
after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
  if (downloads) downloads.close();
  delete process.env.SKEINFOLD_UPDATE_URL;
});

// The marker is written just before the old port closes.
const oldPortClosed = () =>
  eventually(
    () =>
      fetch(OLD + "/sf-migrate").then(
        () => false,
        () => true,
      ),
    "the old port to close",
  );
const databases = (page) => page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name));
const autosave = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const req = indexedDB.open("skeinfold-autosave");
        req.onerror = () => reject(req.error);
        req.onsuccess = () => {
          const out = [],
            cur = req.result.transaction("kv").objectStore("kv").openCursor();
          cur.onsuccess = () => {
            const c = cur.result;
            if (c) {
              out.push([c.key, c.value]);
              c.continue();
            } else {
              req.result.close();
              resolve(out);
            }
          };
        };
      }),
  );

/* global frame, heard -- the probe page's own functions and list */
// What the migration page sends to a probe at the new origin: only the frame with a valid
// "to" naming the probe's origin may be heard (frames load in turn; the invalid ones
// give up before their load event).
async function hear(page) {
  await page.goto(NEW + "/probe.html");
  for (const to of ["", "?to=http://evil.example", "?to=" + encodeURIComponent(NEW + "/")])
    await page.evaluate((src) => frame(src), OLD + "/sf-migrate" + to);
  await page.evaluate((src) => frame(src), OLD + "/sf-migrate?to=" + encodeURIComponent(NEW));
  await eventually(() => page.evaluate(() => heard.length > 0), "the migration message");
  return page.evaluate(() => heard);
}

test(
  "the migration page sends the old origin's data to the new origin only, and never creates the database",
  { skip: skip || false },
  async () => {
    const old = await browser.context.newPage();
    await old.goto(OLD + "/sf-migrate");
    await old.evaluate(() => {
      localStorage.setItem("skeinfold.theme", "dark");
      localStorage.setItem("jotwick.app.config", JSON.stringify({ pen: { size: 9 } }));
      localStorage.setItem("other.thing", "stays");
    });
    const probe = await browser.context.newPage();
    const ls = { "skeinfold.theme": "dark", "jotwick.app.config": '{"pen":{"size":9}}' };
    assert.deepEqual(await hear(probe), [{ origin: OLD, data: { sfMigrate: 1, ls, idb: [] } }]);
    assert.ok(!(await databases(old)).includes("skeinfold-autosave"), "the old origin got a database");

    await old.evaluate(
      () =>
        new Promise((resolve) => {
          const req = indexedDB.open("skeinfold-autosave", 1);
          req.onupgradeneeded = () => req.result.createObjectStore("kv");
          req.onsuccess = () => {
            const tx = req.result.transaction("kv", "readwrite");
            tx.objectStore("kv").put({ strokes: [1, 2] }, "b-page");
            tx.objectStore("kv").put("draft", "a-page");
            tx.oncomplete = () => {
              req.result.close();
              resolve();
            };
          };
        }),
    );
    assert.deepEqual((await hear(probe))[0].data.idb, [
      ["a-page", "draft"],
      ["b-page", { strokes: [1, 2] }],
    ]);
    await probe.close();
    await old.close();
  },
);

test(
  "the application page takes the data over and closes the old port",
  { skip: skip || false },
  async () => {
    const page = await browser.context.newPage();
    await page.goto(APP);
    const marker = path.join(server.dir, "App Files", "browser-data-moved.txt");
    await eventually(() => fs.existsSync(marker), "the marker file");
    assert.match(fs.readFileSync(marker, "utf8"), /^Browser data was moved from port 8001 to 8417 on .+\n$/);
    await oldPortClosed();

    await page.getByText("brought over from the earlier version").waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
    const config = await eventually(async () => {
      const c = await (await fetch(NEW + "/api/config")).json();
      return c.theme === "dark" && c;
    }, "the settings on the server");
    assert.equal(config.pen.size, 9);
    assert.deepEqual(
      await page.evaluate(() => [
        localStorage.getItem("skeinfold.theme"),
        localStorage.getItem("other.thing"),
      ]),
      ["dark", null],
    );
    assert.deepEqual(await autosave(page), [
      ["a-page", "draft"],
      ["b-page", { strokes: [1, 2] }],
    ]);
    await page.close();
  },
);

test("a newer published page is offered and the page reloads into it", { skip: skip || false }, async () => {
  const page = await browser.context.newPage();
  await page.goto(APP);
  const update = page.getByRole("button", { name: "Update" });
  await update.click();
  await page.waitForEvent("load");
  await page.locator("html[data-started]").waitFor({ state: "attached" });
  assert.equal(await page.locator("#app-version").textContent(), "9.99");
  assert.equal(fs.readFileSync(path.join(server.dir, "App Files", "Skeinfold.html"), "utf8"), newerPage());
  assert.equal(
    fs.readFileSync(path.join(server.dir, "App Files", "Skeinfold.previous.html"), "utf8"),
    builtPage(),
  );
  await page.close();
});

test(
  "a first start with nothing to move shows nothing and still closes the old port",
  { skip: skip || false },
  async () => {
    await browser.close();
    await server.stop();
    server = await startServer();
    browser = await startBrowser();
    const page = browser.context.pages()[0] || (await browser.context.newPage());
    await page.goto(APP);
    const marker = path.join(server.dir, "App Files", "browser-data-moved.txt");
    await eventually(() => fs.existsSync(marker), "the marker file");
    await oldPortClosed();
    assert.equal(await page.locator("#toasts .toast").count(), 0);
    assert.deepEqual(await page.evaluate(() => localStorage.length), 0);
    assert.ok(!(await databases(page)).includes("skeinfold-autosave"), "an empty database was made");
  },
);

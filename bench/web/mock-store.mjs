// An in-memory notebook store answered through Playwright routes, so the
// application page can be measured without a server or disk in the way.
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const ORIGIN = "http://127.0.0.1:8417";
export const APP_URL = ORIGIN + "/App%20Files/Skeinfold.html";

// A file's version tag, as the server gives one (its bytes' hash here).
export const tagOf = (bytes) => ({
  ETag: '"' + createHash("sha1").update(bytes).digest("hex").slice(0, 16) + '"',
});

export class MockStore {
  constructor() {
    this.files = new Map(); // "nb/sec/file" -> Buffer
    this.dirs = new Set(); // "nb" and "nb/sec"
    this.config = "{}";
  }
  put(nb, sec, file, bytes) {
    this.dirs.add(nb);
    this.dirs.add(`${nb}/${sec}`);
    this.files.set(`${nb}/${sec}/${file}`, Buffer.from(bytes));
  }
  tree() {
    const nbs = [...this.dirs].filter((d) => !d.includes("/")).sort();
    return {
      notebooks: nbs.map((nb) => ({
        name: nb,
        sections: [...this.dirs]
          .filter((d) => d.startsWith(nb + "/"))
          .sort()
          .map((d) => ({
            name: d.slice(nb.length + 1),
            files: [...this.files.keys()]
              .filter((f) => f.startsWith(d + "/"))
              .sort()
              .map((f) => ({ name: f.slice(d.length + 1) })),
          })),
      })),
    };
  }
  async attach(page) {
    // The page as built (SKEIN_BINARY_DIR, else build/); SKEIN_PAGE measures another copy
    // of the page (an older one, for a comparison).
    const built = path.join(
      process.env.SKEIN_BINARY_DIR || path.join(root, "build"),
      "App Files",
      "Skeinfold.html",
    );
    const html = readFileSync(process.env.SKEIN_PAGE || built);
    await page.route(ORIGIN + "/**", async (route) => {
      const req = route.request(),
        url = new URL(req.url());
      const p = url.searchParams,
        json = (body, status = 200) =>
          route.fulfill({ status, contentType: "application/json", body: JSON.stringify(body) });
      switch (url.pathname) {
        case "/App%20Files/Skeinfold.html":
          return route.fulfill({ contentType: "text/html; charset=utf-8", body: html });
        case "/api/tree":
          return json(this.tree());
        case "/api/read": {
          const f = this.files.get(`${p.get("notebook")}/${p.get("section")}/${p.get("file")}`);
          return f
            ? route.fulfill({
                status: 200,
                contentType: "application/octet-stream",
                headers: tagOf(f),
                body: f,
              })
            : json({ error: "file not found" }, 404);
        }
        case "/api/save":
          this.put(
            p.get("notebook"),
            p.get("section"),
            p.get("file"),
            req.postDataBuffer() || Buffer.alloc(0),
          );
          return route.fulfill({
            status: 200,
            contentType: "application/json",
            headers: tagOf(this.files.get(`${p.get("notebook")}/${p.get("section")}/${p.get("file")}`)),
            body: JSON.stringify({ ok: true }),
          });
        case "/api/mkdir": {
          const b = req.postDataJSON();
          this.dirs.add(b.notebook);
          if (b.section) this.dirs.add(`${b.notebook}/${b.section}`);
          return json({ ok: true });
        }
        case "/api/config":
          if (req.method() === "POST") this.config = req.postData();
          return route.fulfill({ contentType: "application/json", body: this.config });
        case "/api/subpages":
          return json({});
        case "/api/alive":
        case "/api/closed":
          return route.fulfill({ status: 204, body: "" });
        default:
          return json({ ok: true });
      }
    });
  }
}

// What start-up needs first, asked for as soon as the browser reads the page's head rather
// than once the whole page has arrived and its script has run: the settings, the notebook
// tree, and the last page's file. The settings name that page; this browser remembers it
// too (LAST_PAGE_KEY), so that its file is asked for at once, beside the settings, and
// taken when they name the same page. The answers (fetch promises of the responses) are
// taken over by start(), which asks again for any that failed or wanted the password.
// A remembered page file (not a PDF) is read by the first painter (earlyPainter) instead:
// it reads and inflates the page on a thread of its own while the page's script still
// loads. What this starts goes to the page's script as skeinfoldEarly (early-answers.js).
import painterCode from "painter-code";
import { LAST_PAGE_KEY, namesPage } from "./lastpage.js";
import { authHeaders } from "./password.js";

// The painters' code, where they can draw (an OffscreenCanvas they can hand over).
const painterUrl = (() => {
  if (
    typeof OffscreenCanvas !== "function" ||
    typeof OffscreenCanvas.prototype.transferToImageBitmap !== "function"
  )
    return null;
  try {
    return URL.createObjectURL(new Blob([painterCode], { type: "text/javascript" }));
  } catch {
    return null;
  }
})();
const earlyPainter = (() => {
  if (!painterUrl) return null;
  try {
    return new Worker(painterUrl);
  } catch {
    return null;
  }
})();
const earlyAnswers = (() => {
  const headers = authHeaders();
  const ask = (path) => fetch(path, { cache: "no-store", headers });
  const readPath = (p) =>
    "/api/read?" + new URLSearchParams({ notebook: p.notebook, section: p.section, file: p.file });
  const read = (p) => {
    const res = ask(readPath(p));
    res.catch(() => {});
    return { notebook: p.notebook, section: p.section, file: p.file, read: res };
  };
  let remembered = null;
  try {
    remembered = JSON.parse(localStorage.getItem(LAST_PAGE_KEY));
  } catch {
    /* none, or storage off */
  }
  let guess = null;
  if (namesPage(remembered) && earlyPainter && /\.jotwick$/i.test(remembered.file)) {
    earlyPainter.postMessage({
      type: "read",
      url: new URL(readPath(remembered), location.href).href,
      headers,
    });
    guess = {
      notebook: remembered.notebook,
      section: remembered.section,
      file: remembered.file,
      painter: true,
    };
  } else if (namesPage(remembered)) guess = read(remembered);
  const config = ask("/api/config");
  const page = config
    .then((res) => (res.ok ? res.clone().json() : null))
    .then((c) => {
      const p = c && typeof c === "object" ? c.lastPage : null;
      if (!namesPage(p)) return null;
      return guess && guess.notebook === p.notebook && guess.section === p.section && guess.file === p.file
        ? guess
        : read(p);
    });
  const answers = { config, tree: ask("/api/tree"), page };
  for (const a of Object.values(answers)) a.catch(() => {}); // start() reports failures itself
  return { ...answers, painterReads: !!(guess && guess.painter) };
})();

globalThis.skeinfoldEarly = { answers: earlyAnswers, painter: earlyPainter, painterUrl };

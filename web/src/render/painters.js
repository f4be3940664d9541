import { earlyAnswers, earlyPainter, painterUrl } from "../early-answers.js";
import { bbox } from "../elements.js";
import { clamp } from "../helpers.js";
import { clearTiles, hidden, invalidate, pending, requestRender, tileDone } from "./tiles.js";
import { painting, sheets, view } from "../state.js";

// Several painters when the machine has the cores: tiles are shared out among them.
const painterImagesOf = []; // pictures each painter is still decoding
export const painterQueued = []; // the area of the tiles each painter has still to draw (CSS px²)
try {
  // The painters' code was made ready before this script ran (where they can draw).
  if (painterUrl) {
    // The window's own thread is mostly idle while tiles are drawn: one painter a core.
    const count = clamp(navigator.hardwareConcurrency || 2, 1, 3);
    if (earlyAnswers.painterReads) {
      let resolve;
      painting.early = {
        wait: new Promise((r) => {
          resolve = r;
        }),
        resolve,
      };
    }
    for (let i = 0; i < count; i++) {
      // The first painter was started before this script ran.
      const w = i === 0 && earlyPainter ? earlyPainter : new Worker(painterUrl);
      painterImagesOf.push(0);
      painterQueued.push(0);
      // Drawn here from now on; the painter's failure is told on the console.
      w.onerror = (e) => {
        console.error("painter failed, tiles are drawn in the window from now on:", e.message || e);
        painting.painters = [];
        clearTiles();
        painterParsed(null);
        earlyTaken(null);
      };
      w.onmessage = ({ data: m }) => {
        painterImagesOf[i] = m.images;
        painting.painterImages = painterImagesOf.reduce((a, b) => a + b, 0);
        if (m.type === "tile") {
          painterQueued[i] -= m.area;
          const asked = pending.get(m.key);
          if (asked && asked.token === m.token) {
            pending.delete(m.key);
            tileDone(m.key, m.bitmap, asked.part);
          } else m.bitmap.close();
        } else if (m.type === "parsed") {
          if (painting.parsed && painting.parsed.token === m.token) painterParsed(m);
        } else if (m.type === "early") {
          earlyTaken(m.page);
        } else if (m.type === "image" && m.redraw && view.cur) {
          sheets().forEach((list, s) => {
            for (const e of list) if (e.src === m.src) invalidate(s, bbox(e));
          });
        }
        requestRender();
      };
      painting.painters.push(w);
    }
  }
} catch (err) {
  console.error("painters could not start, tiles are drawn in the window:", err);
  painting.painters = [];
  earlyTaken(null);
}

const ids = new WeakMap();
export function idOf(e) {
  let id = ids.get(e);
  if (!id) {
    id = painting.nextId++;
    ids.set(e, id);
  }
  return id;
}
export function post(message) {
  for (const w of painting.painters) w.postMessage(message);
}
// The painters parse the same text themselves: quicker than copying thousands of
// strokes over, and they can start while the page parses it here. The elements are
// numbered in order from the id given back; painterIds numbers them here alike, and
// must follow before any other id is handed out. `text`: a string or its UTF-8 bytes.
// With `report`, the first painter answers when it has parsed the page: painterShape()
// then gives what the window needs to lay it out, or null when no painter can tell.
export function painterLoad(text, report = false) {
  painterParsed(null);
  earlyTaken(null);
  painting.loads++;
  const token = report && painting.painters.length ? ++painting.loadToken : 0;
  if (token) {
    let resolve;
    const wait = new Promise((r) => {
      resolve = r;
    });
    painting.parsed = { token, wait, resolve };
  }
  painting.painters.forEach((w, i) => {
    // Bytes go as a copy of their own, handed over rather than serialised once more.
    const own = typeof text === "string" ? text : text.slice();
    w.postMessage(
      {
        type: "load",
        text: own,
        firstId: painting.nextId,
        report: i === 0 ? token : 0,
        seeThrough: painting.seeThrough,
      },
      typeof own === "string" ? [] : [own.buffer],
    );
  });
  return painting.nextId;
}
// The page the first painter read and parsed at start-up, once it has: the other painters
// are given its elements, the window { raw, crc, tag, extent, heights, firstId, readAt,
// inflatedAt, parsedAt } (raw: its JSON as UTF-8 bytes); null when it could not, or another
// page was given to the painters meanwhile.
export const painterEarly = () => (painting.early ? painting.early.wait : Promise.resolve(null));
function earlyTaken(page) {
  const e = painting.early;
  if (!e) return;
  painting.early = null;
  if (page && !painting.loads) {
    const { layout, heights, firstId } = page,
      last = painting.painters.length - 1;
    painting.painters.forEach((w, i) => {
      if (i === 0) return;
      const own = i === last ? layout : structuredClone(layout);
      w.postMessage(
        { type: "layout", layout: own, heights, firstId },
        i === last ? [own.xs.buffer, own.ys.buffer, own.ps.buffer, own.ends.buffer, own.style.buffer] : [],
      );
    });
    delete page.layout;
  }
  e.resolve(painting.loads ? null : page);
}
// The first painter's { extent, heights } of the page it was last given to report on.
export const painterShape = () => (painting.parsed ? painting.parsed.wait : Promise.resolve(null));
function painterParsed(m) {
  const p = painting.parsed;
  if (p) {
    painting.parsed = null;
    p.resolve(m);
  }
}
export function painterIds(firstId) {
  painting.nextId = firstId;
  for (const list of sheets()) for (const e of list) ids.set(e, painting.nextId++);
}
export function setHidden(e, on) {
  if (on) hidden.add(e);
  else hidden.delete(e);
  post({ type: "hide", id: idOf(e), on });
}

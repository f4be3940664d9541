/* =====================================================================
   Page files: a zip holding one DEFLATE entry "strokes.json"
   ===================================================================== */
// Read and written here alike in the window, in the painters, before the page's script
// runs (early.js) and under node (the tests): only what all of them have is used.
const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();
export function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
const deflateRaw = (bytes) => pipeBytes(bytes, new CompressionStream("deflate-raw"));

// The entries of a zip archive, as its central directory lists them: { name, method, crc,
// size (uncompressed), data (as stored) }.
export function zipEntries(bytes) {
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let eocd = -1;
  for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 65557); i--) {
    if (v.getUint32(i, true) === 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd < 0) throw new Error("this page file is damaged (not a zip archive)");
  const count = v.getUint16(eocd + 10, true);
  let p = v.getUint32(eocd + 16, true);
  const decoder = new TextDecoder(),
    entries = [];
  for (let n = 0; n < count && p + 46 <= bytes.length; n++) {
    if (v.getUint32(p, true) !== 0x02014b50) break;
    const method = v.getUint16(p + 10, true),
      crc = v.getUint32(p + 16, true);
    const csize = v.getUint32(p + 20, true),
      size = v.getUint32(p + 24, true),
      nameLen = v.getUint16(p + 28, true);
    const extraLen = v.getUint16(p + 30, true),
      commentLen = v.getUint16(p + 32, true);
    const local = v.getUint32(p + 42, true);
    const name = decoder.decode(bytes.subarray(p + 46, p + 46 + nameLen));
    p += 46 + nameLen + extraLen + commentLen;
    const entry = { name, method, crc, size };
    // The data is found from the local header only for the entry asked for.
    Object.defineProperty(entry, "data", {
      get() {
        if (v.getUint32(local, true) !== 0x04034b50) throw new Error("this page file is damaged");
        const start = local + 30 + v.getUint16(local + 26, true) + v.getUint16(local + 28, true);
        return bytes.subarray(start, start + csize);
      },
    });
    entries.push(entry);
  }
  return entries;
}
// The page file's "strokes.json" entry: { method, crc, data } (data as stored).
export function pageEntry(bytes) {
  const entry = zipEntries(bytes).find((e) => e.name === "strokes.json");
  if (!entry) throw new Error("this page file is damaged (no strokes.json inside)");
  return { method: entry.method, crc: entry.crc, data: entry.data };
}
// The bytes put through a transform stream (compression): written at once and read back
// while they are written, chunk by chunk; twice as quick as a Blob's stream piped through
// it into a Response.
export async function pipeBytes(bytes, transform) {
  const writer = transform.writable.getWriter(),
    reader = transform.readable.getReader();
  const written = writer.write(bytes).then(() => writer.close());
  written.catch(() => {}); // a failure shows in the reading too
  const chunks = [];
  let size = 0;
  for (let r = await reader.read(); !r.done; r = await reader.read()) {
    chunks.push(r.value);
    size += r.value.length;
  }
  await written;
  const out = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}
export const inflateRaw = (bytes) => pipeBytes(bytes, new DecompressionStream("deflate-raw"));
// The entry's JSON as UTF-8 bytes. `inflate`: how DEFLATE data is inflated where DecompressionStream is missing.
export async function entryBytes(entry, inflate = inflateRaw) {
  if (entry.method === 8) return inflate(entry.data);
  if (entry.method === 0) return entry.data;
  throw new Error("this page file uses an unknown compression");
}
export function normalDoc(doc) {
  if (!doc || typeof doc !== "object" || !Array.isArray(doc.strokesByPage))
    throw new Error("this page file holds no page");
  doc.strokesByPage = doc.strokesByPage.map((list) =>
    Array.isArray(list) ? list.filter((e) => e && typeof e === "object" && Array.isArray(e.points)) : [],
  );
  if (!doc.strokesByPage.length) doc.strokesByPage.push([]);
  return doc;
}

// DEFLATE made of stored blocks only: valid for any inflater and synchronous,
// which is what the last save before the window closes needs.
function deflateStoredSync(bytes) {
  const blocks = Math.max(1, Math.ceil(bytes.length / 65535));
  const out = new Uint8Array(bytes.length + blocks * 5);
  let o = 0;
  for (let b = 0; b < blocks; b++) {
    const start = b * 65535,
      len = Math.min(65535, bytes.length - start);
    out[o++] = b === blocks - 1 ? 1 : 0;
    out[o++] = len & 0xff;
    out[o++] = len >> 8;
    out[o++] = ~len & 0xff;
    out[o++] = (~len >> 8) & 0xff;
    out.set(bytes.subarray(start, start + len), o);
    o += len;
  }
  return out;
}

const ENTRY = new TextEncoder().encode("strokes.json");
// A zip of one DEFLATE entry "strokes.json". With `descriptor`, written as the OneNote
// import's streaming writer writes it: the local header without checksum and sizes, a
// data descriptor after the data holding them.
export function zipOneEntry(raw, compressed, { descriptor = false } = {}) {
  const crc = crc32(raw),
    flags = descriptor ? 0x0008 : 0;
  const out = new Uint8Array(
    30 + ENTRY.length + compressed.length + (descriptor ? 16 : 0) + 46 + ENTRY.length + 22,
  );
  const v = new DataView(out.buffer);
  let o = 0;
  const u16 = (x) => {
    v.setUint16(o, x, true);
    o += 2;
  };
  const u32 = (x) => {
    v.setUint32(o, x >>> 0, true);
    o += 4;
  };
  // local file header
  u32(0x04034b50);
  u16(20);
  u16(flags);
  u16(8);
  u16(0);
  u16(0);
  if (descriptor) {
    u32(0);
    u32(0);
    u32(0);
  } else {
    u32(crc);
    u32(compressed.length);
    u32(raw.length);
  }
  u16(ENTRY.length);
  u16(0);
  out.set(ENTRY, o);
  o += ENTRY.length;
  out.set(compressed, o);
  o += compressed.length;
  if (descriptor) {
    u32(0x08074b50);
    u32(crc);
    u32(compressed.length);
    u32(raw.length);
  }
  // central directory
  const cd = o;
  u32(0x02014b50);
  u16(20);
  u16(20);
  u16(flags);
  u16(8);
  u16(0);
  u16(0);
  u32(crc);
  u32(compressed.length);
  u32(raw.length);
  u16(ENTRY.length);
  u16(0);
  u16(0);
  u16(0);
  u16(0);
  u32(0);
  u32(0);
  out.set(ENTRY, o);
  o += ENTRY.length;
  const cdSize = o - cd;
  // end of central directory
  u32(0x06054b50);
  u16(0);
  u16(0);
  u16(1);
  u16(1);
  u32(cdSize);
  u32(cd);
  u16(0);
  return out;
}

// Our JSON as the import writes it: compact, with <, >, & and the line separators escaped.
const escapeJSON = (text) =>
  text.replace(/[<>&\u2028\u2029]/g, (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"));
// The text of each element as last written: a change replaces an element rather than
// altering it (see changes.js), so a save writes again only the elements that changed and
// joins the rest as they were.
const elementTexts = new WeakMap();
const cachedText = (e) => elementTexts.get(e);
function elementText(e) {
  let text = elementTexts.get(e);
  if (text === undefined) {
    text = escapeJSON(JSON.stringify(e));
    elementTexts.set(e, text);
  }
  return text;
}
// The page as JSON.stringify writes it, escaped, with `sheets` for the text of its sheets.
// The keys other than the sheets are small: written at once.
export function docText(doc, sheets) {
  const parts = [];
  for (const key of Object.keys(doc)) {
    const value = key === "strokesByPage" ? sheets : JSON.stringify(doc[key]);
    if (value !== undefined)
      parts.push(
        escapeJSON(JSON.stringify(key)) + ":" + (key === "strokesByPage" ? value : escapeJSON(value)),
      );
  }
  return "{" + parts.join(",") + "}";
}
export const sheetsText = (lists, textOf) =>
  "[" + lists.map((list) => "[" + list.map(textOf).join(",") + "]").join(",") + "]";
export const pageText = (doc) => docText(doc, sheetsText(doc.strokesByPage, elementText));
// The page as it is at the call: { head, lists }, head its text without the sheets (the
// page's other keys may change later: written now) and lists its sheets' elements.
export function pageNow(doc) {
  return { head: docText(doc, "\u0000"), lists: doc.strokesByPage.map((list) => list.slice()) };
}
// The elements' texts, each written once; those not written before are written a slice at a
// time (the first save of a big page), the window drawing its frames in between. `each`
// is told each element with its text, its sheet and its place there.
export async function writeElements(lists, each = () => {}) {
  const pause = slicer();
  for (let s = 0; s < lists.length; s++)
    for (let i = 0; i < lists[s].length; i++) {
      const e = lists[s][i],
        fresh = cachedText(e) === undefined;
      each(e, elementText(e), s, i);
      if (fresh) await pause();
    }
}
// pageText of a page as pageNow took it, its elements written in slices.
export async function pageTextOf({ head, lists }) {
  await writeElements(lists);
  return head.replace("\u0000", () => sheetsText(lists, elementText));
}
const encodeDoc = (doc) => new TextEncoder().encode(pageText(doc));
// A page file of the page's text (as pageText writes it).
export async function packPageText(text) {
  const raw = new TextEncoder().encode(text);
  return zipOneEntry(raw, await deflateRaw(raw));
}
export async function writePageFile(doc) {
  return packPageText(pageText(doc));
}
export function writePageFileSync(doc) {
  const raw = encodeDoc(doc);
  return zipOneEntry(raw, deflateStoredSync(raw));
}

// The page's JSON text, out of a page file.
export async function readPageText(bytes) {
  return new TextDecoder().decode(await readPageJSON(bytes));
}
// The same as UTF-8 bytes: they go to the painters as they are, a plain copy, where
// the text would be converted for each of them. `later` runs the checksum test: by
// default when the window is idle (soon, where there is no such time: node).
const whenIdle = (fn) => (globalThis.requestIdleCallback || setTimeout)(fn);
export async function readPageJSON(bytes, later = whenIdle) {
  if (bytes.length === 0) return encodeDoc(newDoc());
  const entry = pageEntry(bytes),
    raw = await entryBytes(entry);
  checkLater(raw, entry.crc, later);
  return raw;
}
// Only a warning: checked when the window has time, not before the page shows.
export function checkLater(raw, crc, later) {
  later(() => {
    if (crc32(raw) !== crc) console.warn("page file checksum does not match");
  });
}
// Parses the page's JSON; the painters run the same code on the same text.
export function parseDoc(text) {
  return normalDoc(JSON.parse(text));
}

// A big page is parsed here a slice at a time, the window drawing its frames in between,
// while the painters (which parse it at once) draw the first view.
export const SLICED_PARSE_BYTES = 1 << 20,
  SLICE_MS = 8,
  RUN_BYTES = 1 << 16;
// The next slice goes behind the tasks waiting (a painter's tile among them), as a message
// to itself does: a yield of the scheduler would go first, a timer would wait 4 ms.
// The channel is made on first use: an open channel keeps a node process (the tests) alive.
let sliceChannel = null;
const sliceWaiting = [];
export const nextSlice = () =>
  new Promise((resolve) => {
    if (!sliceChannel) {
      sliceChannel = new MessageChannel();
      sliceChannel.port1.onmessage = () => sliceWaiting.shift()();
    }
    sliceWaiting.push(resolve);
    sliceChannel.port2.postMessage(0);
  });
// Gives a function that answers, once a slice has run for SLICE_MS, when the next may run.
function slicer() {
  let since = performance.now();
  return async () => {
    if (performance.now() - since < SLICE_MS) return;
    await nextSlice();
    since = performance.now();
  };
}
// Parses as parseDoc does; null when `wanted()` turned false meanwhile. The elements of each
// sheet are parsed a run of about RUN_BYTES at a time, the rest of the text at once.
export async function parseDocSliced(text, wanted) {
  const cut = await findSheets(text, wanted);
  if (!wanted()) return null;
  if (!cut) return parseDoc(text); // laid out otherwise than the page files we write
  const doc = JSON.parse(text.slice(0, cut.start) + "[]" + text.slice(cut.end));
  // The list given twice: the last one counts, as it does for JSON.parse.
  if (!doc || typeof doc !== "object" || !Array.isArray(doc.strokesByPage) || doc.strokesByPage.length)
    return parseDoc(text);
  const pause = slicer();
  doc.strokesByPage = [];
  for (const runs of cut.sheets) {
    const list = [];
    for (const [a, b] of runs) {
      await pause();
      if (!wanted()) return null;
      for (const e of JSON.parse("[" + text.slice(a, b) + "]")) list.push(e);
    }
    doc.strokesByPage.push(list);
  }
  return normalDoc(doc);
}
// Where the top-level "strokesByPage" list lies in the text ([start, end)) and each of its
// sheets as runs [a, b) of whole elements, following strings and brackets; null unless
// there is one such list and all its sheets are lists.
async function findSheets(text, wanted) {
  const n = text.length,
    pause = slicer();
  const sheets = [];
  let depth = 0,
    expectKey = false,
    key = "",
    start = -1,
    runs = null,
    runStart = 0,
    i = 0;
  while (i < n) {
    await pause();
    if (!wanted()) return null;
    for (const stop = Math.min(n, i + RUN_BYTES); i < stop; i++) {
      const c = text.charCodeAt(i);
      if (c === 34) {
        // a string: to its closing quote, one not escaped
        if (start >= 0 && depth === 2) return null;
        let j = i + 1;
        for (let d = text.charCodeAt(j); d !== 34; d = text.charCodeAt(++j)) {
          if (d === 92) j++;
          else if (j >= n) return null;
        }
        if (depth === 1 && expectKey) key = text.slice(i + 1, j);
        i = j;
      } else if (c === 91 || c === 123) {
        // [ {
        if (depth === 1 && start < 0 && key === "strokesByPage" && !expectKey) {
          if (c !== 91) return null;
          start = i;
        } else if (start >= 0 && depth === 2) {
          if (c !== 91) return null;
          runs = [];
          runStart = i + 1;
        }
        depth++;
        if (depth === 1) expectKey = true;
      } else if (c === 93 || c === 125) {
        // ] }
        depth--;
        if (start >= 0 && depth === 2) {
          runs.push([runStart, i]);
          sheets.push(runs);
          runs = null;
        } else if (start >= 0 && depth === 1) return { start, end: i + 1, sheets };
      } else if (c === 44) {
        // ,
        if (depth === 1) expectKey = true;
        else if (runs && depth === 3 && i - runStart >= RUN_BYTES) {
          runs.push([runStart, i]);
          runStart = i + 1;
        }
      } else if (c === 58 && depth === 1) {
        // :
        expectKey = false;
      } else if (start >= 0 && depth === 2 && c > 32) return null; // a sheet that is no list
    }
  }
  return null;
}

export function newDoc() {
  return {
    blankPageCount: 1,
    currentPage: 0,
    paperStyle: "blank",
    pdfPageCount: 0,
    strokesByPage: [[]],
    version: 1,
  };
}

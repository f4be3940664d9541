// Page files in the tests, read and written by the page's own code (web/src/pagefile.js):
// written the way the OneNote import writes them (a streaming zip writer: data descriptor,
// zero date, sorted keys, escapes), and read strictly, so that a file the application page
// saved is checked as a zip with one DEFLATE entry "strokes.json".
import zlib from "node:zlib";
import { crc32, zipEntries, zipOneEntry } from "../../web/src/pagefile.js";

export { crc32 };

// Compact JSON with keys in ascending byte order and the import's escapes.
export function importJSON(value) {
  const walk = (v) => {
    if (Array.isArray(v)) return "[" + v.map(walk).join(",") + "]";
    if (v && typeof v === "object")
      return (
        "{" +
        Object.keys(v)
          .sort()
          .map((k) => JSON.stringify(k) + ":" + walk(v[k]))
          .join(",") +
        "}"
      );
    return JSON.stringify(v);
  };
  return walk(value).replace(
    /[<>&\u2028\u2029]/g,
    (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"),
  );
}

// `text`: the page's JSON written otherwise than the import writes it.
export function writeImportStyle(doc, text = importJSON(doc)) {
  const raw = Buffer.from(text, "utf8");
  return Buffer.from(zipOneEntry(raw, zlib.deflateRawSync(raw), { descriptor: true }));
}

// Reads a page file and checks its structure; throws with the reason.
export function readPageFile(buf) {
  const entries = zipEntries(buf);
  if (entries.length !== 1) throw new Error(`expected one entry, found ${entries.length}`);
  const [entry] = entries;
  if (entry.name !== "strokes.json") throw new Error(`entry is named ${entry.name}`);
  if (entry.method !== 8) throw new Error(`entry method is ${entry.method}, not DEFLATE`);
  const raw = zlib.inflateRawSync(entry.data);
  if (raw.length !== entry.size) throw new Error("size mismatch");
  if (crc32(raw) !== entry.crc) throw new Error("CRC-32 mismatch");
  return JSON.parse(raw.toString("utf8"));
}

// A page as the import would write it: a background picture, a picture, text boxes,
// ink (pen and a highlighter with its square tip) and extra page height.
export function importedPage(png) {
  const src = "data:image/png;base64," + png.toString("base64");
  return {
    version: 1,
    paperStyle: "blank",
    currentPage: 0,
    blankPageCount: 1,
    pdfPageCount: 0,
    pageExtra: [430],
    strokesByPage: [
      [
        {
          points: [
            { x: 600, y: 600 },
            { x: 1700, y: 1200 },
          ],
          color: "#000000",
          size: 1,
          opacity: 1,
          shape: "image",
          smooth: false,
          src,
          bg: true,
        },
        {
          points: [
            { x: 1800, y: 700 },
            { x: 2200, y: 1000 },
          ],
          color: "#000000",
          size: 1,
          opacity: 1,
          shape: "image",
          smooth: false,
          src,
        },
        {
          points: [
            { x: 820, y: 1400 },
            { x: 1004, y: 1400 },
            { x: 1004, y: 1455 },
            { x: 820, y: 1455 },
          ],
          text: "Agenda <&> items",
          fontSize: 33,
          color: "#1a1a2e",
          opacity: 1,
          size: 1,
          smooth: false,
          boxW: 184,
          boxH: 55,
        },
        {
          points: [
            { x: 820, y: 1500 },
            { x: 1150, y: 1500 },
            { x: 1150, y: 1598 },
            { x: 820, y: 1598 },
          ],
          text: "Second line\nthird line",
          fontSize: 33,
          color: "#1a1a2e",
          opacity: 1,
          size: 1,
          smooth: false,
          boxW: 330,
          boxH: 98,
        },
        {
          points: [
            { x: 820, y: 820 },
            { x: 930, y: 900 },
            { x: 1040, y: 1040 },
          ],
          color: "#2457d6",
          size: 3.05,
          opacity: 1,
          shape: "freehand",
          smooth: true,
        },
        {
          points: [
            { x: 800, y: 1420 },
            { x: 1100, y: 1425 },
          ],
          color: "#ffe23d",
          size: 40,
          opacity: 0.4,
          shape: "freehand",
          smooth: false,
          tip: "square",
        },
      ],
    ],
  };
}

// Deterministic busy page for the benchmark: n strokes and k pictures.
export function busyPage(n, k, png) {
  let seed = 7;
  const rnd = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const els = [];
  const src = "data:image/png;base64," + png.toString("base64");
  for (let i = 0; i < k; i++) {
    const x = 600 + (i % 4) * 600,
      y = 600 + Math.floor(i / 4) * 700;
    els.push({
      color: "#000000",
      opacity: 1,
      points: [
        { x, y },
        { x: x + 500, y: y + 400 },
      ],
      shape: "image",
      size: 1,
      smooth: false,
      src,
    });
  }
  for (let i = 0; i < n; i++) {
    let x = 600 + rnd() * 2300,
      y = 600 + rnd() * 3000;
    const pts = [];
    for (let j = 0; j < 40; j++) {
      x += (rnd() - 0.5) * 30;
      y += (rnd() - 0.4) * 20;
      pts.push({ x: Math.round(x * 100) / 100, y: Math.round(y * 100) / 100 });
    }
    els.push({
      color: ["#1a1a2e", "#2457d6", "#d3302f"][i % 3],
      opacity: 1,
      points: pts,
      shape: "freehand",
      size: 4 + (i % 5),
      smooth: true,
    });
  }
  return {
    version: 1,
    paperStyle: "blank",
    currentPage: 0,
    blankPageCount: 1,
    pdfPageCount: 0,
    strokesByPage: [els],
  };
}

// A small real PNG (solid colour), made here so the tests need no sample files.
export function solidPng(w, h, [r, g, b]) {
  const row = Buffer.alloc(1 + w * 3);
  for (let x = 0; x < w; x++) {
    row[1 + 3 * x] = r;
    row[2 + 3 * x] = g;
    row[3 + 3 * x] = b;
  }
  const raw = Buffer.concat(Array.from({ length: h }, () => row));
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(td));
    return Buffer.concat([len, td, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", ihdr),
    chunk("IDAT", zlib.deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

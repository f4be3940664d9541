// Page files read and written by the page's own code (web/src/pagefile.js), under node.
import test from "node:test";
import assert from "node:assert/strict";
import zlib from "node:zlib";
import {
  crc32,
  normalDoc,
  pageEntry,
  parseDoc,
  readPageText,
  writePageFile,
  writePageFileSync,
  zipEntries,
  zipOneEntry,
} from "../../../web/src/pagefile.js";

const doc = {
  version: 1,
  paperStyle: "blank",
  currentPage: 0,
  blankPageCount: 1,
  pdfPageCount: 0,
  pageExtra: [120],
  strokesByPage: [
    [
      {
        points: [
          { x: 600, y: 600 },
          { x: 700.25, y: 640.5, p: 0.4 },
        ],
        color: "#2457d6",
        size: 3,
        opacity: 1,
        shape: "freehand",
        smooth: true,
      },
      { points: [{ x: 820, y: 1400 }], text: "<b>&</b> \u2028 naïve — ✓", fontSize: 33, color: "#1a1a2e" },
    ],
    [],
  ],
};
const utf8 = (s) => new TextEncoder().encode(s);

test("a page written by the page reads back the same, compressed or stored", async () => {
  for (const bytes of [await writePageFile(doc), writePageFileSync(doc)]) {
    assert.deepEqual(parseDoc(await readPageText(bytes)), doc);
    const [entry] = zipEntries(bytes);
    assert.equal(entry.name, "strokes.json");
    assert.equal(entry.method, 8);
    // The import's escapes: no raw <, >, & or line separator in the stored text.
    const text = new TextDecoder().decode(zlib.inflateRawSync(entry.data));
    assert.equal(entry.crc, crc32(utf8(text)));
    assert.doesNotMatch(text, /[<>&\u2028]/);
  }
});

test("a page written as the OneNote import writes it (data descriptor) reads the same", async () => {
  const raw = utf8(JSON.stringify(doc));
  const bytes = zipOneEntry(raw, zlib.deflateRawSync(raw), { descriptor: true });
  const view = new DataView(bytes.buffer);
  assert.equal(view.getUint16(6, true) & 0x0008, 0x0008); // sizes follow the data
  assert.equal(view.getUint32(14, true), 0); // none in the local header
  assert.deepEqual(parseDoc(await readPageText(bytes)), doc);
  assert.equal(pageEntry(bytes).crc, crc32(raw));
});

test("an empty file is a new page; damaged files are told as such", async () => {
  assert.deepEqual(JSON.parse(await readPageText(new Uint8Array(0))).strokesByPage, [[]]);
  const raw = utf8("{}");
  const other = zipOneEntry(raw, zlib.deflateRawSync(raw));
  other.set(utf8("strokes.jsox"), 30);
  other.set(utf8("strokes.jsox"), other.length - 22 - 12);
  const cases = [
    [utf8("not a zip at all, just text"), /not a zip archive/],
    [other, /no strokes.json inside/],
  ];
  for (const [bytes, message] of cases) await assert.rejects(readPageText(bytes), message);
});

test("a page's elements are kept only when they have points", () => {
  const cases = [
    [{ strokesByPage: [] }, [[]]],
    [{ strokesByPage: [null, [{ points: [] }, { text: "no points" }, 5]] }, [[], [{ points: [] }]]],
  ];
  for (const [input, sheets] of cases) assert.deepEqual(normalDoc(input).strokesByPage, sheets);
  assert.throws(() => normalDoc({ pages: [] }), /holds no page/);
});

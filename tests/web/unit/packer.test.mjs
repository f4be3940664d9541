// The open page's saves (web/src/packer.js with web/src/packwork.js), under node: the
// packer's worker is played by a stand-in that hands the messages to packwork.js as the
// painters' code does, so that the texts it keeps from save to save are what a save
// is made of.
import test from "node:test";
import assert from "node:assert/strict";
import { pageText, parseDoc, readPageText, writePageFile } from "../../../web/src/pagefile.js";
import { packMessage } from "../../../web/src/packwork.js";

const posted = [];
class StandIn {
  postMessage(m) {
    posted.push(m.type);
    // As a worker would be given it: a copy, later.
    const copy = structuredClone(m);
    setTimeout(() => packMessage(copy));
  }
}
globalThis.self = { postMessage: (m) => setTimeout(() => stand.onmessage({ data: m })) };
let stand = null;
globalThis.Worker = class extends StandIn {
  constructor() {
    super();
    stand = this;
  }
};
globalThis.skeinfoldEarly = { answers: {}, painter: null, painterUrl: "blob:painters" };
const { writeOpenPage } = await import("../../../web/src/packer.js");

const stroke = (x, extra = {}) => ({
  points: [
    { x, y: 600 },
    { x: x + 10.5, y: 640, p: 0.5 },
  ],
  color: "#2457d6",
  size: 3,
  ...extra,
});
const read = async (blob) => parseDoc(await readPageText(new Uint8Array(await blob.arrayBuffer())));

test("saves after saves hold the page as a whole save does, whatever changed in between", async () => {
  const first = stroke(600),
    doc = { version: 1, pageExtra: [0], strokesByPage: [[first, stroke(700, { text: "<a> & \u2028" })], []] };
  const edits = [
    () => doc.strokesByPage[0].push(stroke(800)), // added
    () => (doc.strokesByPage[0][1] = stroke(710, { text: "changed" })), // replaced
    () => doc.strokesByPage[0].splice(0, 1), // removed
    () => doc.strokesByPage[1].push(first), // an element saved before, back (an undo)
    () => doc.strokesByPage[1].push(doc.strokesByPage[0][0]), // one element twice
    () => (doc.pageExtra = [120, 40]), // the page's other keys
    () => doc.strokesByPage.push([stroke(900)]), // a sheet added
  ];
  for (const edit of edits) {
    edit();
    const whole = await writePageFile(structuredClone(doc));
    assert.deepEqual(await read(await writeOpenPage(doc)), await read(new Blob([whole])));
    assert.deepEqual(await read(await writeOpenPage(doc)), structuredClone(doc));
  }
  // After the first save, a save sends only the elements new since the one before.
  posted.length = 0;
  doc.strokesByPage[0].push(stroke(1000));
  await writeOpenPage(doc);
  assert.deepEqual(posted, ["texts", "pack"]);
});

test("a save holds the page as it was when asked for, not the edits made while it is written", async () => {
  const doc = { version: 1, strokesByPage: [Array.from({ length: 50 }, (_, i) => stroke(i))] };
  const before = structuredClone(doc);
  const saving = writeOpenPage(doc);
  doc.strokesByPage[0].push(stroke(5000));
  doc.strokesByPage[0][3] = stroke(4000);
  doc.pageExtra = [300];
  assert.deepEqual(await read(await saving), before);
  assert.deepEqual(await read(await writeOpenPage(doc)), structuredClone(doc));
});

test("the page's text is what JSON.stringify writes, escaped, element texts kept or not", () => {
  const doc = { version: 1, gone: undefined, strokesByPage: [[stroke(1, { text: "<b>\u2029</b>" })]] };
  const plain = JSON.stringify(doc).replace(
    /[<>&\u2028\u2029]/g,
    (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"),
  );
  assert.equal(pageText(doc), plain);
  assert.equal(pageText(doc), plain); // from the texts kept
});

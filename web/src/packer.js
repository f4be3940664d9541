import { painterUrl } from "./early-answers.js";
import { packPageText, pageNow, pageTextOf, writeElements } from "./pagefile.js";

// The open page's saves are joined, encoded, checksummed and compressed on a thread of their
// own (a worker of the painters' code that draws nothing, see packwork.js): on a big page
// that takes longer than a frame, and the pen must not wait for it. It keeps the texts of
// the elements it was sent; each save sends it only the new ones, numbered, and the
// numbers of the page's elements in order. Where there is no such worker, all is done here.
let worker = null,
  failed = !painterUrl,
  nextId = 1;
const waiting = new Map();
const numbers = new WeakMap();
let nextNumber = 1,
  held = new Set(); // the numbers whose texts the packer holds: those of the last save
const inThread = async (page) => new Blob([await packPageText(await pageTextOf(page))]);
function packer() {
  if (worker || failed) return worker;
  try {
    worker = new Worker(painterUrl);
  } catch {
    failed = true;
    return null;
  }
  worker.onmessage = ({ data: m }) => {
    const w = waiting.get(m.id);
    if (!w) return;
    waiting.delete(m.id);
    if (m.file) w.resolve(m.file);
    else w.reject(new Error(m.error));
  };
  // Failed: what it was given is packed here, and so is all that follows.
  worker.onerror = () => {
    worker = null;
    failed = true;
    for (const w of waiting.values()) w.resolve(inThread(w.page));
    waiting.clear();
  };
  return worker;
}
// One save at a time: each counts on what the one before left the packer holding.
let chain = Promise.resolve();
// The page's file as the page is at the call (its edits after the call go to the next save),
// as a Blob: sent as it is, its bytes are not copied again on this thread.
export function writeOpenPage(doc) {
  const page = pageNow(doc);
  const done = chain.then(() => write(page));
  chain = done.catch(() => {});
  return done;
}
async function write(page) {
  const w = packer();
  if (!w) return inThread(page);
  const sheets = page.lists.map((list) => new Int32Array(list.length)),
    now = new Set();
  let ids = [],
    texts = [],
    size = 0;
  const send = () => {
    if (ids.length) w.postMessage({ type: "texts", ids, texts });
    ids = [];
    texts = [];
    size = 0;
  };
  const sending = writeElements(page.lists, (e, text, s, i) => {
    let n = numbers.get(e);
    if (!n) numbers.set(e, (n = nextNumber++));
    sheets[s][i] = n;
    now.add(n);
    if (held.has(n)) return;
    held.add(n); // an element twice on the page goes once
    ids.push(n);
    texts.push(text);
    if ((size += text.length) > 1 << 20) send();
  });
  try {
    await sending;
  } catch (err) {
    held = new Set(); // what was sent is not known: the next save sends all
    throw err;
  }
  send();
  held = now;
  return new Promise((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, { resolve, reject, page });
    w.postMessage(
      { type: "pack", id, head: page.head, sheets },
      sheets.map((a) => a.buffer),
    );
  });
}

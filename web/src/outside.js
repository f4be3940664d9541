import { request } from "./api.js";
import { checkForChanges, checkTreeChanges } from "./autosave.js";
import { view } from "./state.js";

/* =====================================================================
   Changes from outside: files of the Notebooks folder changed by a sync
   engine, another program or another window, told by the server's
   stream of events (GET /api/events)
   ===================================================================== */

const stream = { delay: 1000, opened: false, treeTimer: 0, retryTimer: 0, abort: null };

// Listens from now on; a stream that drops (the server stopped) is opened again, waiting
// 1 s, doubling up to 30 s. A hidden window lets its stream go, so that windows out of sight
// hold none of the browser's few connections to the server; shown again, it listens again
// and looks at what changed meanwhile.
export function watchOutside() {
  document.addEventListener("visibilitychange", () => {
    if (document.hidden) {
      clearTimeout(stream.retryTimer);
      if (stream.abort) stream.abort.abort();
      stream.abort = null;
    } else if (!stream.abort) connect();
  });
  if (!document.hidden) connect();
}

async function connect() {
  clearTimeout(stream.retryTimer);
  const abort = new AbortController();
  stream.abort = abort;
  let res;
  try {
    res = await request("/api/events", { signal: abort.signal });
  } catch {
    return ended(abort);
  }
  // What changed while the stream was down is looked at as the window does when it comes
  // back to the front.
  if (stream.opened) takeChanges();
  stream.opened = true;
  stream.delay = 1000;
  try {
    const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
    let text = "";
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      text += value.replace(/\r\n?/g, "\n");
      for (let end; (end = text.indexOf("\n\n")) >= 0; text = text.slice(end + 2)) take(text.slice(0, end));
    }
  } catch {
    /* dropped, or let go */
  }
  ended(abort);
}
// Opens the stream again later, unless the window let it go.
function ended(abort) {
  if (stream.abort === abort) stream.abort = null;
  if (abort.signal.aborted || document.hidden) return;
  stream.retryTimer = setTimeout(connect, stream.delay);
  stream.delay = Math.min(stream.delay * 2, 30000);
}

// One event: `event: NAME` and `data: JSON` lines; comments (": heartbeat") are skipped.
function take(block) {
  let name = "message",
    data = "";
  for (const line of block.split("\n")) {
    if (line.startsWith("event:")) name = line.slice(6).trim();
    else if (line.startsWith("data:")) data += line.slice(5).trim();
  }
  if (name === "tree") takeChanges();
  else if (name === "change") {
    let what;
    try {
      what = JSON.parse(data);
    } catch {
      return;
    }
    const page = view.cur;
    // The window's own save comes back with the version it answered: nothing to take. A
    // save still on its way is waited for first (checkForChanges runs after it and reads
    // only a version other than the one the window has).
    if (!page || page.nb !== what.notebook || page.sec !== what.section || page.file !== what.file) return;
    if (what.etag && what.etag === page.etag && !page.saving) return;
    checkForChanges();
  }
}

// The sidebar as the server has it now, and the open page if it changed. A sidebar busy
// with a name typed, a row dragged or a menu open is looked at again a second later.
function takeChanges() {
  checkForChanges();
  clearTimeout(stream.treeTimer);
  checkTreeChanges().then((done) => {
    if (!done) stream.treeTimer = setTimeout(takeChanges, 1000);
  });
}

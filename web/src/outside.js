import { request } from "./api.js";
import { checkForChanges, checkTreeChanges } from "./autosave.js";
import { view } from "./state.js";

/* =====================================================================
   Changes from outside: files of the Notebooks folder changed by a sync
   engine, another program or another window, told by the server's
   stream of events (GET /api/events)
   ===================================================================== */

const stream = { delay: 1000, opened: false, treeTimer: 0 };

// Listens from now on; a stream that drops (the server stopped) is opened again, waiting
// 1 s, doubling up to 30 s.
export function watchOutside() {
  connect();
}

async function connect() {
  let res;
  try {
    res = await request("/api/events");
  } catch {
    return retry();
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
    /* dropped */
  }
  retry();
}
function retry() {
  setTimeout(connect, stream.delay);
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

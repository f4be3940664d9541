// The state of the open page shared by the page's parts: the page and how it is shown
// (view), drawing and the painters (painting), the tool and gesture (tools), the selection.
// A painter has its own copy of this module; it sets view's scale, dpr and dark itself.
import { BASE_SCALE, PAD, SHEET_H } from "./geometry.js";

// The open page and how it is shown.
export const view = {
  cur: null, // the open page: { nb, sec, file, doc, dirty, readOnly, undo, redo, etag, edits }
  scale: BASE_SCALE,
  fitWidth: true,
  fitSpan: null, // [left, right] in page units that the automatic zoom fits to the window
  originX: PAD, // CSS px from the sizer's left edge to the sheets' left edge
  sheetTops: [0],
  totalH: SHEET_H,
  dpr: globalThis.devicePixelRatio || 1, // a painter has none: it is told
  backdrop: null, // { image, scale, x, y }: a copy of the view and where page (0, 0) was on it
  caret: null, // { s, x, y }: where a text box opened from the keyboard goes
  openSeq: 0,
  dark: false, // dark paper: ink that would not show is drawn light (the page keeps its colours)
};

export const sheets = () => view.cur.doc.strokesByPage;
export const sheetHeight = (s) =>
  SHEET_H + (Number(view.cur.doc.pageExtra && view.cur.doc.pageExtra[s]) || 0);

// Drawing: pictures being decoded, frames, tile requests and the painter workers.
export const painting = {
  imagesPending: 0,
  frame: 0,
  tileToken: 0,
  painterImages: 0,
  painters: [],
  nextId: 1,
  loadToken: 0,
  parsed: null, // { token, wait, resolve }: waiting for the first painter to parse a page
  early: null, // { wait, resolve }: waiting for the page the first painter read at start-up
  loads: 0, // pages given to the painters
  markAsked: false, // a page opened: the benchmark's mark when its view is asked for
  liveFrame: 0,
  seeThrough: false, // tiles leave the paper out: the open page is a PDF's notes
  under: null, // { draw(s, left, top), sync() }: what is drawn under a sheet's tiles (its PDF page)
};
// The chosen tool and the gesture or text edit in progress.
export const tools = {
  tool: "pen",
  gesture: null, // the pointer gesture in progress
  eraserAt: null,
  selSheet: 0,
  editing: null,
};
export const selection = new Set();
export const touches = new Map(); // touch pointers, for two-finger pan and pinch

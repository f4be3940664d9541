/* =====================================================================
   The editing window of a long text box. The browser's editing work for a
   keystroke grows with the size of the editable element, so a box of many
   paragraphs keeps only those around the caret editable; the ones before
   and after stand frozen in two non-editable, layout-contained blocks
   inside the editor. The paragraph elements are the same nodes wherever
   they stand, so moving the window changes neither the look nor what is
   read back: it follows the caret, grows with a selection, takes all for
   Ctrl+A, and thaws what a click lands on before the click places the caret.
   ===================================================================== */
const LIMIT = 160; // boxes up to this many paragraphs are editable whole
const SIZE = 100; // paragraphs editable at once in a longer box
const MARGIN = 30; // the window moves when the caret comes this close to its edge

export const isFrozen = (n) => !!n && n.nodeType === 1 && n.classList.contains("frozen");

// The frozen blocks beside editor ed, made when `make` asks for them.
function blocks(ed, make = false) {
  let before = isFrozen(ed.previousElementSibling) ? ed.previousElementSibling : null,
    after = isFrozen(ed.nextElementSibling) ? ed.nextElementSibling : null;
  if (make && !before) ed.before((before = frozenBlock()));
  if (make && !after) ed.after((after = frozenBlock()));
  return { before, after };
}
function frozenBlock() {
  const div = document.createElement("div");
  div.className = "frozen";
  return div;
}

// Every paragraph element of the editor, frozen or not, in order.
export function paraDivs(ed) {
  const { before, after } = blocks(ed);
  return [...(before ? before.children : []), ...ed.children, ...(after ? after.children : [])];
}

// Fills editor ed (already in its box) with paragraph elements; a long box gets its window
// at the end, where the caret goes when it opens.
export function fillEditor(ed, nodes) {
  ed.append(...nodes);
  if (nodes.length > LIMIT) setWindow(ed, nodes.length - SIZE, nodes.length);
}

// Makes paragraphs [from, to) editable and freezes the rest. Nodes move only between
// neighbours, and those of the window that stay never move, so the selection stays put.
function setWindow(ed, from, to) {
  const all = paraDivs(ed),
    { before, after } = blocks(ed, true);
  before.append(...all.slice(0, from).filter((n) => n.parentNode !== before));
  ed.prepend(...all.slice(from, to).filter((n) => n.parentNode === before));
  ed.append(...all.slice(from, to).filter((n) => n.parentNode === after));
  after.prepend(...all.slice(to).filter((n) => n.parentNode !== after));
  for (const b of [before, after]) if (!b.firstChild) b.remove();
}
// Makes every paragraph editable again (before the editor's content is read, or Ctrl+A).
export function thawAll(ed) {
  const { before, after } = blocks(ed);
  if (before || after) setWindow(ed, 0, paraDivs(ed).length);
}
// The window's extent as indices into the editor's paragraphs.
function extent(ed) {
  const { before } = blocks(ed);
  const from = before ? before.children.length : 0;
  return { from, to: from + ed.children.length };
}
// The paragraph element holding node n, wherever it stands.
function paraAt(ed, n) {
  const home = (p) => p === ed || isFrozen(p);
  while (n && n.parentNode && !home(n.parentNode)) n = n.parentNode;
  return n && n.nodeType === 1 && n.parentNode && home(n.parentNode) ? n : null;
}
const isWindowed = (ed) => {
  const { before, after } = blocks(ed);
  return !!(before || after);
};

// Centres the window on paragraph i, or grows it to hold i when a selection spans to it.
function reach(ed, i, grow) {
  const n = paraDivs(ed).length,
    { from, to } = extent(ed);
  if (grow) setWindow(ed, Math.max(0, Math.min(from, i - MARGIN)), Math.min(n, Math.max(to, i + MARGIN)));
  else {
    const start = Math.max(0, Math.min(n - SIZE, i - SIZE / 2));
    setWindow(ed, start, Math.min(n, start + SIZE));
  }
}

// Keeps the window around the selection as it moves; Ctrl+A, Ctrl+Home and Ctrl+End and a
// press on a frozen paragraph move it first. Answers a function that stops following.
export function followCaret(ed) {
  const box = ed.parentNode;
  const onSelection = () => {
    if (!isWindowed(ed) || !ed.isConnected) return;
    const sel = getSelection();
    if (!sel.rangeCount || !ed.contains(sel.focusNode)) return;
    const div = paraAt(ed, sel.focusNode);
    if (!div || div.parentNode !== ed) return;
    const { from, to } = extent(ed),
      i = from + [...ed.children].indexOf(div),
      n = from + ed.children.length + (blocks(ed).after ? blocks(ed).after.children.length : 0);
    const near = (i - from < MARGIN && from > 0) || (to - i <= MARGIN && to < n);
    if (near) reach(ed, i, !sel.isCollapsed);
    else if (sel.isCollapsed && to - from > SIZE * 2) reach(ed, i, false);
  };
  // Keys act on the window as it stands before the browser moves the caret: a key that
  // would leave it finds it already moved (selectionchange may come only after some keys).
  const onKey = (e) => {
    if (!isWindowed(ed)) return;
    const n = paraDivs(ed).length;
    if (!(e.ctrlKey || e.metaKey) || e.altKey) onSelection();
    else if (e.code === "KeyA") thawAll(ed);
    else if (e.key === "Home") e.shiftKey ? reach(ed, 0, true) : setWindow(ed, 0, Math.min(n, SIZE));
    else if (e.key === "End") e.shiftKey ? reach(ed, n - 1, true) : setWindow(ed, Math.max(0, n - SIZE), n);
  };
  // A press on frozen text brings its paragraph into the window and puts the caret where
  // the press is (the browser's own placing was decided before the paragraph moved).
  const onDown = (e) => {
    const div = isFrozen(e.target.closest && e.target.closest(".frozen")) && paraAt(ed, e.target);
    if (!div || e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation(); // the page would take it for a press beside the editor
    const sel = getSelection(),
      keep = e.shiftKey && sel.rangeCount && ed.contains(sel.anchorNode);
    reach(ed, paraDivs(ed).indexOf(div), keep);
    ed.focus({ preventScroll: true });
    const at = document.caretRangeFromPoint(e.clientX, e.clientY);
    if (!at || !ed.contains(at.startContainer)) return;
    if (keep) sel.extend(at.startContainer, at.startOffset);
    else sel.collapse(at.startContainer, at.startOffset);
  };
  document.addEventListener("selectionchange", onSelection);
  ed.addEventListener("keydown", onKey, true);
  box.addEventListener("pointerdown", onDown, true);
  return () => document.removeEventListener("selectionchange", onSelection);
}

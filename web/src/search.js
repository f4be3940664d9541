import { q, request } from "./api.js";
import { $, el } from "./dom.js";
import { bbox, isText } from "./elements.js";
import { plainError } from "./errors.js";
import { PAD } from "./geometry.js";
import { baseName } from "./helpers.js";
import { openFile } from "./open.js";
import { pdfOfNotes } from "./pdf/notes.js";
import { requestRender } from "./render/tiles.js";
import { closeMenu } from "./sidebar/menus.js";
import { selection, sheets, view } from "./state.js";
import { clearSelection, select } from "./tools/selection.js";
import { viewport } from "./viewport.js";

/* =====================================================================
   Search across all notebooks: a dialog (Ctrl+K, or Ctrl+F while no text
   field has focus) that asks the server for pages by title and text, shows
   the match in context, and opens the chosen page with its text box
   highlighted for a moment. Its "Open to-dos" filter lists the unticked
   to-dos of all notebooks instead, narrowed by what is typed.
   ===================================================================== */
const search = {
  hits: [],
  active: -1,
  timer: 0,
  seq: 0,
  flash: 0,
  dialog: $("searchDialog"),
  input: $("searchInput"),
  list: $("searchResults"),
  status: $("searchStatus"),
  todosBtn: $("searchTodos"),
  todos: false, // the filter is on

  open() {
    if (search.dialog.open) {
      search.input.select();
      return;
    }
    closeMenu();
    search.dialog.showModal();
    search.input.select();
    if (search.input.value.trim()) search.run();
  },
  close() {
    if (search.dialog.open) search.dialog.close();
  },

  // Asks again a moment after the typing stops.
  typed() {
    clearTimeout(search.timer);
    search.timer = setTimeout(search.run, 120);
  },
  toggleTodos() {
    search.todos = !search.todos;
    search.todosBtn.setAttribute("aria-pressed", String(search.todos));
    search.input.focus();
    search.run();
  },
  async run() {
    const text = search.input.value.trim(),
      seq = ++search.seq;
    if (search.todos) return search.runTodos(text, seq);
    if (!text) {
      search.show([], "");
      return;
    }
    let hits;
    try {
      hits = (await (await request("/api/search?" + q({ q: text, limit: 50 }))).json()).hits || [];
    } catch (err) {
      if (seq === search.seq) search.show([], plainError(err).text);
      return;
    }
    if (seq === search.seq) search.show(hits, hits.length ? "" : "Nothing found.");
  },

  // The open to-dos as hits (their text the snippet), those whose text or page title
  // holds `text` when it is given.
  async runTodos(text, seq) {
    let todos;
    try {
      todos = (await (await request("/api/search?" + q({ todos: "open" }))).json()).todos || [];
    } catch (err) {
      if (seq === search.seq) search.show([], plainError(err).text);
      return;
    }
    if (seq !== search.seq) return;
    const want = text.toLowerCase();
    const hits = todos
      .filter((t) => !want || `${t.title}\n${t.text}`.toLowerCase().includes(want))
      .map((t) => ({ ...t, snippet: "☐ " + String(t.text || ""), match: [0, 0] }));
    const n = hits.length;
    search.show(hits, n ? (n === 1 ? "1 open to-do" : `${n} open to-dos`) : "No open to-dos.");
  },

  // The snippet with its match marked.
  snippet(hit) {
    const s = String(hit.snippet || ""),
      [at, len] = Array.isArray(hit.match) ? hit.match : [0, 0];
    return el(
      "div",
      { class: "hit-snippet" },
      s.slice(0, at),
      len > 0 ? el("mark", {}, s.slice(at, at + len)) : "",
      s.slice(at + len),
    );
  },
  show(hits, status) {
    search.hits = hits;
    search.active = hits.length ? 0 : -1;
    search.list.replaceChildren(
      ...hits.map((h, i) =>
        el(
          "li",
          {
            id: "searchHit" + i,
            role: "option",
            "aria-selected": "false",
            onpointerdown: (e) => e.preventDefault(),
            onclick: () => search.choose(i),
          },
          el("span", { class: "hit-title" }, pdfOfNotes(h.file) ? baseName(pdfOfNotes(h.file)) : h.title),
          el("span", { class: "hit-where" }, `${h.notebook} › ${h.section}`),
          h.element >= 0 ? search.snippet(h) : "",
        ),
      ),
    );
    search.status.textContent = status || (hits.length === 1 ? "1 page" : `${hits.length} pages`);
    search.mark();
  },
  mark() {
    [...search.list.children].forEach((li, i) =>
      li.setAttribute("aria-selected", String(i === search.active)),
    );
    const li = search.list.children[search.active];
    if (li) {
      li.scrollIntoView({ block: "nearest" });
      search.input.setAttribute("aria-activedescendant", li.id);
    } else search.input.removeAttribute("aria-activedescendant");
  },
  key(e) {
    const n = search.hits.length;
    if (e.key === "ArrowDown" && n) {
      e.preventDefault();
      search.active = (search.active + 1) % n;
      search.mark();
    } else if (e.key === "ArrowUp" && n) {
      e.preventDefault();
      search.active = (search.active - 1 + n) % n;
      search.mark();
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (search.active >= 0) search.choose(search.active);
    }
    // A search field would take the first Escape to clear itself: it closes the search instead.
    else if (e.key === "Escape") {
      e.preventDefault();
      search.close();
    }
    e.stopPropagation();
  },

  // Opens the page as the sidebar does, then shows and selects the text box (on a PDF, on
  // the sheet of the PDF page the hit names).
  async choose(i) {
    const hit = search.hits[i];
    if (!hit) return;
    search.close();
    // A hit in a PDF's notes opens the PDF, the notes over it.
    await openFile(hit.notebook, hit.section, pdfOfNotes(hit.file) || hit.file);
    const cur = view.cur;
    if (!cur || cur.nb !== hit.notebook || cur.sec !== hit.section) return;
    if (cur.file !== hit.file && cur.pdf !== hit.file) return;
    const s = sheetOfHit(cur, hit);
    if (hit.element < 0) {
      // The PDF's own text: its page is shown.
      if (s > 0) viewport.scrollTop = PAD + view.sheetTops[s] * view.scale;
      return;
    }
    const e = sheets()[s] && sheets()[s][hit.element];
    if (!e || !isText(e)) return;
    const b = bbox(e);
    viewport.scrollTop = PAD + (view.sheetTops[s] + b.y0) * view.scale - viewport.clientHeight / 3;
    viewport.scrollLeft = Math.min(viewport.scrollLeft, view.originX + b.x0 * view.scale - PAD);
    requestRender();
    select([e], s);
    viewport.dataset.found = String(hit.element);
    clearTimeout(search.flash);
    search.flash = setTimeout(() => {
      delete viewport.dataset.found;
      if (selection.size === 1 && selection.has(e)) clearSelection();
    }, 2500);
  },

  shortcut(e) {
    if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
    const k = e.key.toLowerCase();
    if (k !== "k" && k !== "f") return;
    const t = document.activeElement;
    if (t && t !== search.input && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.isContentEditable))
      return;
    const other = document.querySelector("dialog[open]");
    if (other && other !== search.dialog) return;
    e.preventDefault();
    search.open();
  },
};
search.input.addEventListener("input", search.typed);
search.input.addEventListener("keydown", search.key);
search.dialog.addEventListener("close", () => {
  clearTimeout(search.timer);
});
$("searchOpen").addEventListener("click", search.open);
search.todosBtn.addEventListener("click", search.toggleTodos);
document.addEventListener("keydown", search.shortcut);

// The sheet a hit is on: the one it names, or for a PDF the first sheet showing its page.
function sheetOfHit(cur, hit) {
  if (Number.isInteger(hit.sheet) && hit.sheet >= 0) return hit.sheet;
  if (!(hit.pdfPage > 0)) return 0;
  const shown = Array.isArray(cur.doc.pdfPages) ? cur.doc.pdfPages.indexOf(hit.pdfPage - 1) : hit.pdfPage - 1;
  return Math.max(0, Math.min(shown, sheets().length - 1));
}

import { FONT, LINE, TEXT_PAD } from "./geometry.js";

/* =====================================================================
   Rich text of a text box (docs/rich-text.md): its paragraphs when they
   count, list numbers, and the layout (lines of runs, markers) that the
   drawing, the hit testing and the box's size share. Shared with the
   painters: nothing here touches the document.
   ===================================================================== */
export const MONO = '"DejaVu Sans Mono", Consolas, "Courier New", monospace';
export const INDENT_STEP = 48; // page units a level of "indent" moves a paragraph right
const QUOTE_INSET = 28; // room for a quote's bar
// Paragraph styles: their size (times the box's), weight and family.
export const STYLES = {
  p: { k: 1 },
  title: { k: 1.9, b: true },
  h1: { k: 1.6, b: true },
  h2: { k: 1.4, b: true },
  h3: { k: 1.25, b: true },
  h4: { k: 1.1, b: true },
  h5: { k: 1, b: true },
  h6: { k: 0.9, b: true, i: true },
  quote: { k: 1, i: true },
  code: { k: 0.9, mono: true },
};
const FLAGS = ["b", "i", "u", "s", "sub", "sup"];
const HEX = /^#[0-9a-f]{6}$/i;

const isObj = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const isRun = (r) => isObj(r) && typeof r.t === "string";
export const paraText = (p) => p.runs.map((r) => r.t).join("");
export const parasText = (paras) => paras.map(paraText).join("\n");

// The box's paragraphs when they count: a list of paragraph objects whose texts, joined
// with line feeds, are the box's "text"; else null (the box is plain text).
export function parasOf(e) {
  const paras = e.paras;
  if (!Array.isArray(paras) || !paras.length || typeof e.text !== "string") return null;
  if (!paras.every((p) => isObj(p) && Array.isArray(p.runs) && p.runs.every(isRun))) return null;
  return parasText(paras) === e.text ? paras : null;
}

// Table box e's cell (r, j) paragraphs ("cellParas") when they count: they hold the cell's
// text ("cells"), white space at its end aside; else null (the cell is plain text).
export function cellParasOf(e, r, j) {
  const row = Array.isArray(e.cellParas) ? e.cellParas[r] : null;
  const paras = Array.isArray(row) ? row[j] : null;
  const text = Array.isArray(e.cells) && Array.isArray(e.cells[r]) ? e.cells[r][j] : null;
  if (!Array.isArray(paras) || !paras.length || typeof text !== "string") return null;
  if (!paras.every((p) => isObj(p) && Array.isArray(p.runs) && p.runs.every(isRun))) return null;
  return parasText(paras).replace(/\s+$/, "") === text.replace(/\s+$/, "") ? paras : null;
}
// Whether the box is drawn by the layout below rather than as plain lines.
export const isRich = (e) => typeof e.text === "string" && (+e.wrapW > 0 || parasOf(e) !== null);

/* ---------- numbers of list items ---------- */
const ROMAN = [
  [1000, "m"],
  [900, "cm"],
  [500, "d"],
  [400, "cd"],
  [100, "c"],
  [90, "xc"],
  [50, "l"],
  [40, "xl"],
  [10, "x"],
  [9, "ix"],
  [5, "v"],
  [4, "iv"],
  [1, "i"],
];
function toRoman(n) {
  let out = "";
  for (const [v, r] of ROMAN)
    while (n >= v) {
      out += r;
      n -= v;
    }
  return out;
}
function toLetters(n) {
  let out = "";
  for (; n > 0; n = Math.floor((n - 1) / 26)) out = String.fromCharCode(97 + ((n - 1) % 26)) + out;
  return out;
}
// Item n written in a list format such as "1.", "a)", "I.".
export function numberLabel(format, n) {
  const f = typeof format === "string" && /[1aAiI]/.test(format) ? format : "1.";
  return f.replace(/[1aAiI]/, (c) => {
    if (c === "1") return String(n);
    const s = c.toLowerCase() === "a" ? toLetters(n) : toRoman(n);
    return c === c.toUpperCase() ? s.toUpperCase() : s;
  });
}
const indentOf = (p) => (Number.isInteger(p.indent) && p.indent > 0 ? p.indent : 0);
const listType = (p) => (isObj(p.list) ? p.list.type : null);
// The marker text of each paragraph ("" for none): a bullet's glyph, an item's number.
// Consecutive numbered items of one indent count on from the first's "start"; an item with
// its own "start" restarts; anything else at that indent or less ends the count.
export function listLabels(paras) {
  const counts = [];
  return paras.map((p) => {
    const d = indentOf(p),
      type = listType(p);
    counts.length = Math.min(counts.length, type === "number" ? d + 1 : d);
    if (type === "bullet") return typeof p.list.glyph === "string" && p.list.glyph ? p.list.glyph : "•";
    if (type !== "number") return "";
    const start = Number.isInteger(p.list.start) ? p.list.start : null;
    counts[d] = start !== null || counts[d] == null ? (start ?? 1) : counts[d] + 1;
    return numberLabel(p.list.format, counts[d]);
  });
}

/* ---------- fonts ---------- */
const family = (name) => `"${String(name).replace(/["\\;{}]/g, "")}", ${FONT}`;
// How a run of a paragraph is drawn: its font, size, colours and lines.
export function runStyle(run, para, base) {
  const st = STYLES[para.style] || STYLES.p;
  let size = (+run.size > 0 ? +run.size : base) * st.k;
  const small = run.sub || run.sup;
  if (small) size *= 0.7;
  const b = run.b || st.b,
    i = run.i || st.i;
  const fam = st.mono ? MONO : typeof run.font === "string" && run.font ? family(run.font) : FONT;
  return {
    font: `${i ? "italic " : ""}${b ? "bold " : ""}${size}px ${fam}`,
    size,
    full: small ? size / 0.7 : size, // the size the line makes room for
    shift: run.sub ? size * 0.35 : run.sup ? -size * 0.55 : 0,
    color: HEX.test(run.color) ? run.color : null,
    mark: HEX.test(run.mark) ? run.mark : null,
    u: !!run.u || (typeof run.href === "string" && !!run.href),
    s: !!run.s,
    href: typeof run.href === "string" && run.href ? run.href : null,
  };
}

/* ---------- line breaking ---------- */
// Scripts written without spaces may break between any two of their characters.
const CJK_CHARS = "\\u2e80-\\u9fff\\u3000-\\u303f\\uac00-\\ud7af\\uf900-\\ufaff\\uff00-\\uffef";
const CJK = new RegExp(`[${CJK_CHARS}]`, "u");
const TOKEN = new RegExp(`\\n|\\s+|[${CJK_CHARS}]|[^\\s${CJK_CHARS}]+`, "gu");

// The pieces of a paragraph between which a line may break: { parts: [{ t, r }], w, hang }
// (r: the run's index, w: the width without its trailing spaces, hang: theirs), or "\n".
export function breakUnits(runs, measure) {
  const units = [];
  let cur = null,
    prevSpace = true,
    prevCjk = false;
  runs.forEach((run, r) => {
    for (const [t] of run.t.matchAll(TOKEN)) {
      if (t === "\n") {
        if (cur) units.push(cur);
        units.push("\n");
        cur = null;
        prevSpace = true;
        continue;
      }
      const space = /^\s/.test(t),
        cjk = CJK.test(t);
      if (!cur || (!space && (prevSpace || cjk || prevCjk))) {
        if (cur) units.push(cur);
        cur = { parts: [], w: 0, hang: 0 };
      }
      const w = measure(t, r);
      cur.parts.push({ t, r });
      if (space) cur.hang += w;
      else {
        cur.w += cur.hang + w;
        cur.hang = 0;
      }
      prevSpace = space;
      prevCjk = cjk;
    }
  });
  if (cur) units.push(cur);
  return units;
}
// A unit wider than a whole line, cut between its characters into units that fit.
function splitUnit(u, avail, measure) {
  const out = [];
  let cur = { parts: [], w: 0, hang: 0 };
  for (const p of u.parts)
    for (const ch of p.t) {
      const w = measure(ch, p.r);
      if (cur.w + w > avail && cur.parts.length) {
        out.push(cur);
        cur = { parts: [], w: 0, hang: 0 };
      }
      const last = cur.parts[cur.parts.length - 1];
      if (last && last.r === p.r) last.t += ch;
      else cur.parts.push({ t: ch, r: p.r });
      cur.w += w;
    }
  out.push(cur);
  return out;
}
// The paragraph's lines at width `avail` (Infinity: no wrapping), each a list of units.
export function breakLines(units, avail, measure) {
  const lines = [];
  let line = [],
    w = 0;
  const push = () => {
    lines.push(line);
    line = [];
    w = 0;
  };
  for (const u of units) {
    if (u === "\n") {
      push();
      continue;
    }
    for (const piece of u.w > avail ? splitUnit(u, avail, measure) : [u]) {
      if (line.length && w + piece.w > avail) push();
      line.push(piece);
      w += piece.w + piece.hang;
    }
  }
  push();
  return lines;
}

/* ---------- layout ---------- */
// The paragraphs a box is drawn from: its own, or its plain lines as paragraphs.
export const parasToDraw = (e) =>
  parasOf(e) ||
  String(e.text || "")
    .split("\n")
    .map((t) => ({ runs: t ? [{ t }] : [] }));

// The layout of text box e, measuring with measure(text, font): its lines in box units
// from the box's top left corner ({ x, top, h, base, items: [{ x, w, t, st }] }), each
// paragraph's marker ({ x, base, size, label | tag, para }), and the box's size.
export function layoutText(e, measure) {
  const base = +e.fontSize || 33,
    paras = parasToDraw(e),
    labels = listLabels(paras),
    wrap = +e.wrapW > 0 ? +e.wrapW : Infinity;
  const lines = [],
    markers = [],
    bars = [];
  let y = TEXT_PAD,
    right = 0;
  paras.forEach((para, pi) => {
    const styles = para.runs.map((r) => runStyle(r, para, base));
    const plain = runStyle({}, para, base);
    const m = (t, r) => measure(t, styles[r].font);
    const gutter = (labels[pi] ? 1.4 * plain.size : 0) + (isObj(para.tag) ? 1.3 * plain.size : 0);
    const quote = para.style === "quote" ? QUOTE_INSET : 0;
    const left = TEXT_PAD + indentOf(para) * INDENT_STEP + quote + gutter;
    const avail = Math.max(base, wrap - (left - TEXT_PAD));
    const top0 = y;
    breakLines(breakUnits(para.runs, m), avail, m).forEach((units, li) => {
      const items = [];
      let x = 0,
        full = plain.full;
      for (const u of units)
        for (const p of u.parts) {
          const last = items[items.length - 1],
            w = m(p.t, p.r);
          if (last && last.r === p.r) {
            last.t += p.t;
            last.w += w;
          } else items.push({ x, w, t: p.t, r: p.r, st: styles[p.r] });
          x += w;
          full = Math.max(full, styles[p.r].full);
        }
      const trail = units.length ? units[units.length - 1].hang : 0,
        w = x - trail,
        h = full * LINE;
      const line = { x: left, top: y, h, base: y + h / 2 + full * 0.35, w, items, align: para.align };
      if (!li) addMarkers(markers, para, pi, labels[pi], line, plain, left - gutter);
      lines.push(line);
      right = Math.max(right, left + w);
      y += h;
    });
    if (quote) bars.push({ x: left - gutter - quote + 6, top: top0, bottom: y });
  });
  const width = Number.isFinite(wrap) ? wrap : right - TEXT_PAD;
  for (const l of lines) {
    const room = width - (l.x - TEXT_PAD) - l.w;
    if (room > 0 && l.align === "center") l.x += room / 2;
    else if (room > 0 && l.align === "right") l.x += room;
  }
  return {
    lines,
    markers,
    bars,
    boxW: Math.ceil(Math.max(width, 0)) + 2 * TEXT_PAD,
    boxH: Math.ceil(y - TEXT_PAD) + 2 * TEXT_PAD,
  };
}
function addMarkers(markers, para, pi, label, line, plain, x) {
  const size = plain.size;
  if (isObj(para.tag)) {
    markers.push({ para: pi, tag: para.tag, x, base: line.base, mid: line.top + line.h / 2, size });
    x += 1.3 * size;
  }
  if (label) markers.push({ para: pi, label, x, base: line.base, size, font: plain.font });
}

// The symbols of the tag shapes OneNote numbers (its check boxes are to-dos), as characters.
const TAG_SHAPES = {
  13: "★",
  14: "⚑",
  15: "?",
  16: "→",
  17: "!",
  18: "☎",
  19: "📅",
  20: "⏰",
  21: "💡",
  22: "📌",
  23: "⌂",
  24: "💬",
  25: "☺",
  26: "🎗",
  27: "🔑",
  29: "①",
  31: "②",
  33: "③",
  34: "✴",
  35: "✓",
  36: "●",
  37: "↓",
  38: "←",
  39: "◉",
  40: "★",
  41: "☀",
  42: "◎",
  43: "▲",
  44: "☂",
  45: "↑",
  46: "✕",
  47: "✕",
};
const TYPE_GLYPHS = { important: "★", question: "?" };
// The symbol a tag shows: a to-do's box, its shape's symbol, its type's, or a generic flag.
export function tagGlyph(tag) {
  if (tag.type === "todo") return tag.done ? "☑" : "☐";
  return (Object.hasOwn(TAG_SHAPES, tag.shape) && TAG_SHAPES[tag.shape]) || TYPE_GLYPHS[tag.type] || "⚑";
}

// The paragraph whose to-do box holds point (x, y) of the box's own units, or -1.
export function todoAt(lay, x, y) {
  for (const m of lay.markers) {
    if (!m.tag || m.tag.type !== "todo") continue;
    const r = m.size * 0.55;
    if (Math.abs(x - (m.x + r)) <= r + 4 && Math.abs(y - m.mid) <= r + 4) return m.para;
  }
  return -1;
}

/* ---------- runs read back from an editor ---------- */
const RUN_KEYS = [...FLAGS, "font", "size", "color", "mark", "href"];
const sameFormat = (a, b) => RUN_KEYS.every((k) => (a[k] || false) === (b[k] || false));
// Runs without false keys or empty text, neighbours of one formatting joined.
export function cleanRuns(runs) {
  const out = [];
  for (const run of runs) {
    if (!run.t) continue;
    const r = { t: run.t };
    for (const k of RUN_KEYS) if (run[k]) r[k] = run[k];
    const last = out[out.length - 1];
    if (last && sameFormat(last, r)) last.t += r.t;
    else out.push(r);
  }
  return out;
}
const PARA_KEYS = ["style", "align", "indent", "list", "tag"];
// Whether anything in the paragraphs is formatted (else the box is written as plain text).
export const isFormatted = (paras) =>
  paras.some(
    (p) =>
      (p.style && p.style !== "p") ||
      (p.align && p.align !== "left") ||
      indentOf(p) > 0 ||
      isObj(p.list) ||
      isObj(p.tag) ||
      Object.keys(p).some((k) => k !== "runs" && !PARA_KEYS.includes(k)) ||
      p.runs.some((r) => RUN_KEYS.some((k) => r[k])),
  );

// The rich keys of box e scaled by k: its wrap width and its runs' own sizes, in its
// paragraphs and in its table cells' paragraphs.
export function scaledRich(e, k) {
  const out = {};
  const scaledParas = (paras) =>
    paras.map((p) => ({
      ...p,
      runs: p.runs.map((r) => (+r.size > 0 ? { ...r, size: Math.round(r.size * k * 100) / 100 } : r)),
    }));
  if (+e.wrapW > 0) out.wrapW = Math.round(e.wrapW * k * 100) / 100;
  if (parasOf(e)) out.paras = scaledParas(e.paras);
  if (Array.isArray(e.cellParas) && Array.isArray(e.cells))
    out.cellParas = e.cellParas.map((row, r) =>
      Array.isArray(row) ? row.map((_, j) => (cellParasOf(e, r, j) ? scaledParas(row[j]) : null)) : null,
    );
  return out;
}

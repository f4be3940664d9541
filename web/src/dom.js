/* =====================================================================
   Small helpers
   ===================================================================== */
export const $ = (id) => document.getElementById(id);

export function el(tag, attrs = {}, ...kids) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v == null || v === false) continue;
    if (k === "class") node.className = v;
    else if (k.startsWith("on")) node.addEventListener(k.slice(2), v);
    else node.setAttribute(k, v === true ? "" : v);
  }
  for (const kid of kids.flat()) if (kid != null) node.append(kid);
  return node;
}
export function icon(name) {
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.setAttribute("class", "i");
  svg.setAttribute("aria-hidden", "true");
  const use = document.createElementNS("http://www.w3.org/2000/svg", "use");
  use.setAttribute("href", "#i-" + name);
  svg.append(use);
  return svg;
}

// A short message; `action` ({ label, run }) adds a button that runs it and closes the
// message. A message with a button stays longer, and while the pointer or the focus is on it.
export function toast(message, kind = "", details = "", action = null) {
  const t = el("div", { class: "toast " + kind, role: kind === "error" ? "alert" : "status" }, message);
  if (details) {
    t.classList.add("with-details");
    t.append(detailsOf(details));
  }
  if (action) {
    const run = () => {
      t.remove();
      action.run();
    };
    t.append(el("button", { type: "button", class: "btn small toast-action", onclick: run }, action.label));
  }
  $("toasts").append(t);
  const close = () => (t.matches(":hover, :focus-within") ? setTimeout(close, 1000) : t.remove());
  setTimeout(close, kind === "error" ? 7000 : action ? 8000 : 3500);
}

// The technical text of a failure, folded away under "Details".
export function detailsOf(text) {
  return el("details", {}, el("summary", {}, "Details"), el("code", {}, text));
}
// A failure in the user's words, and the technical text behind it ("" when the words

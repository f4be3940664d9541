import { el } from "../dom.js";

// Why a name typed for a new or renamed notebook, section or page would be refused
// by the store, with a name it would take instead; null when it would be taken.
// `taken` holds the lower-cased names beside it, `ext` is the extension of a page.
const FORBIDDEN_IN_NAMES = /[\/\\:*?"<>|\u0000-\u001f]/;
const DEVICE_NAMES = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;
export function nameProblem(name, taken = new Set(), ext = "") {
  const free = (base) => {
    let candidate = base;
    for (let n = 2; taken.has((candidate + ext).toLowerCase()); n++) candidate = `${base} (${n})`;
    return candidate;
  };
  let cleaned = name.replace(new RegExp(FORBIDDEN_IN_NAMES, "g"), "-").replace(/^[\s.]+|[\s.]+$/g, "");
  if ([...cleaned].length > 120) cleaned = [...cleaned].slice(0, 120).join("").trim();
  if (DEVICE_NAMES.test(cleaned.split(".")[0])) cleaned += " notes";
  let message = null;
  if (FORBIDDEN_IN_NAMES.test(name)) message = "Names can't contain / \\ : * ? \" < > |.";
  else if (name.startsWith(".")) message = "Names can't start with a dot.";
  else if (/[. ]$/.test(name)) message = "Names can't end with a dot or a space.";
  else if (DEVICE_NAMES.test(name.split(".")[0])) message = `“${name}” is a name Windows keeps for itself.`;
  else if (new TextEncoder().encode(name + ext).length > 200) message = "This name is too long.";
  else if (taken.has((name + ext).toLowerCase())) message = `“${name}” is already used here.`;
  if (!message) return null;
  return { message, suggestion: cleaned ? free(cleaned) : "" };
}
// What the user typed stays in the field until it is taken or the user gives up
// (Escape): a name the store would refuse, or that it refused, keeps the field open
// with the reason and offers a name that it takes.
export function nameInput(value, placeholder, onDone, taken = () => new Set(), ext = "") {
  const input = el("input", {
    class: "rename",
    value,
    placeholder,
    "aria-label": placeholder,
    spellcheck: "false",
  });
  const note = el("div", { class: "name-note", role: "alert" });
  const field = el("div", { class: "name-field" }, input, note);
  note.hidden = true;
  let done = false;
  const explain = (message, suggestion = "", refocus = true) => {
    done = false;
    note.replaceChildren(el("span", {}, message));
    if (suggestion) {
      note.append(
        " ",
        el(
          "button",
          {
            type: "button",
            class: "btn small",
            onmousedown: (e) => e.preventDefault(),
            onclick: () => {
              input.value = suggestion;
              finish(true);
            },
          },
          `Use “${suggestion}”`,
        ),
      );
    }
    note.hidden = false;
    input.setAttribute("aria-invalid", "true");
    if (refocus) input.focus();
  };
  // Leaving the field (blur) keeps it open with the reason but does not pull focus back.
  const finish = (ok, leaving = false) => {
    if (done) return;
    const typed = input.value.trim();
    if (ok && typed && typed !== value) {
      const others = new Set(taken());
      others.delete((value + ext).toLowerCase());
      const problem = nameProblem(typed, others, ext);
      if (problem) return explain(problem.message, problem.suggestion, !leaving);
    }
    done = true;
    onDone(ok ? typed : null, (message) => {
      if (!message) {
        done = false;
        input.focus();
        return;
      }
      const problem = nameProblem(typed, new Set(), ext);
      explain(
        message.replace(/^./, (c) => c.toUpperCase()),
        problem ? problem.suggestion : "",
      );
    });
  };
  input.addEventListener("keydown", (e) => {
    e.stopPropagation();
    if (e.key === "Enter") {
      e.preventDefault();
      finish(true);
    }
    if (e.key === "Escape") {
      e.preventDefault();
      finish(false);
    }
  });
  input.addEventListener("blur", () => finish(!!input.value.trim() && input.value.trim() !== value, true));
  setTimeout(() => {
    input.focus();
    input.select();
  }, 0);
  return field;
}

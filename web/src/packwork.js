import { packPageText } from "./pagefile.js";

// The packer's side of the open page's saves (see packer.js): the texts of the page's
// elements by number, kept from one save to the next, so that a save sends over only the
// elements that are new since the last one.
const texts = new Map();
// Takes the message when it is the packer's; answers whether it was.
export function packMessage(m) {
  if (m.type === "texts") {
    m.ids.forEach((id, i) => texts.set(id, m.texts[i]));
    return true;
  }
  if (m.type !== "pack") return false;
  const sheets =
    "[" + m.sheets.map((ids) => "[" + Array.from(ids, (id) => texts.get(id)).join(",") + "]").join(",") + "]";
  // Kept: the elements of this save, as the window counts on.
  const saved = new Set(m.sheets.flatMap((ids) => Array.from(ids)));
  for (const id of texts.keys()) if (!saved.has(id)) texts.delete(id);
  packPageText(m.head.replace("\u0000", () => sheets)).then(
    (bytes) => self.postMessage({ type: "packed", id: m.id, file: new Blob([bytes]) }),
    (err) => self.postMessage({ type: "packed", id: m.id, error: String((err && err.message) || err) }),
  );
  return true;
}

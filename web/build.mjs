// Builds the application page: the markup of page.html with the styles, the start-up
// script (early.js, in the head, with the painters' code in it) and the page's script
// (main.js, at the end of the body) put inside, one self-contained file.
// Usage: node web/build.mjs <output file>
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

// esbuild comes from npm (package-lock.json), installed by scripts/setup-web.sh.
const esbuild = await import("esbuild").catch(() => {
  console.error("esbuild is not installed: run scripts/setup-web.sh (npm ci) to build the application page");
  process.exit(1);
});

const web = path.dirname(fileURLToPath(import.meta.url));
const STYLES = ["page.css", "search-print.css", "record.css"]; // in cascade order

// One entry bundled into a classic script's text (a function run at once: no globals).
async function bundle(entry, plugins = []) {
  const result = await esbuild.build({
    entryPoints: [path.join(web, "src", entry)],
    bundle: true,
    format: "iife",
    write: false,
    charset: "utf8",
    legalComments: "none",
    logLevel: "warning",
    plugins,
  });
  return result.outputFiles[0].text;
}

// The painters' code as the default export of "painter-code", for early.js to start them.
const painterCode = (text) => ({
  name: "painter-code",
  setup(build) {
    build.onResolve({ filter: /^painter-code$/ }, () => ({
      path: "painter-code",
      namespace: "painter-code",
    }));
    build.onLoad({ filter: /.*/, namespace: "painter-code" }, () => ({ contents: text, loader: "text" }));
  },
});

// pdf.js (pdfjs-dist, pinned in package.json) as two module scripts' text, kept in the page
// as inert script elements: web/src/pdf/engine.js starts them from Blob URLs when a PDF opens,
// so a page without a PDF never compiles them.
const PDFJS = path.join(web, "..", "node_modules", "pdfjs-dist", "legacy", "build");
function pdfjsParts() {
  const part = (id, file) => {
    const text = fs.readFileSync(path.join(PDFJS, file), "utf8");
    if (text.includes("<!--")) throw new Error(`${file} holds "<!--"`);
    return inline("script", text).replace("<script>", `<script type="text/plain" id="${id}">`);
  };
  return part("pdfjsLib", "pdf.min.mjs") + "\n" + part("pdfjsWorker", "pdf.worker.min.mjs");
}

// Inline text must not end its element early.
function inline(tag, text) {
  if (new RegExp("</" + tag, "i").test(text)) throw new Error(`the bundled text holds "</${tag}"`);
  return `<${tag}>\n${text.trimEnd()}\n</${tag}>`;
}

async function build(out) {
  const painter = await bundle("painter.js");
  const early = await bundle("early.js", [painterCode(painter)]);
  const main = await bundle("main.js");
  const styles = STYLES.map((name) => fs.readFileSync(path.join(web, "styles", name), "utf8")).join("");
  const parts = {
    early: inline("script", early),
    styles: inline("style", styles),
    main: inline("script", main),
    pdfjs: pdfjsParts(),
  };
  let page = fs.readFileSync(path.join(web, "page.html"), "utf8");
  for (const [name, text] of Object.entries(parts)) {
    const mark = `<!-- @${name} -->`;
    if (!page.includes(mark)) throw new Error(`page.html has no ${mark}`);
    page = page.replace(mark, () => text);
  }
  fs.mkdirSync(path.dirname(out), { recursive: true });
  const temp = out + ".tmp";
  fs.writeFileSync(temp, page);
  fs.renameSync(temp, out);
}

if (process.argv.length !== 3) {
  console.error("usage: node web/build.mjs <output file>");
  process.exit(2);
}
build(path.resolve(process.argv[2])).catch((err) => {
  console.error(err.message);
  process.exit(1);
});

// pdf.js, started when the first PDF opens: its library and worker are in the page as inert
// script elements (web/build.mjs), run here as modules from Blob URLs, so nothing is loaded
// from elsewhere and a page without a PDF never compiles them.
let engine = null;

const moduleUrl = (id) => {
  const code = document.getElementById(id);
  if (!code) throw new Error("the PDF reader is missing from this page");
  return URL.createObjectURL(new Blob([code.textContent], { type: "text/javascript" }));
};
async function start() {
  const lib = await import(moduleUrl("pdfjsLib"));
  lib.GlobalWorkerOptions.workerPort = new Worker(moduleUrl("pdfjsWorker"), { type: "module" });
  return lib;
}
export function pdfEngine() {
  if (!engine)
    engine = start().catch((err) => {
      engine = null;
      throw err;
    });
  return engine;
}

// Opens a PDF from its bytes (a copy goes to the worker); answers the pdf.js document.
// Fonts are drawn without generated code (no eval), and nothing is fetched.
export async function openPdf(bytes) {
  const lib = await pdfEngine();
  const task = lib.getDocument({
    data: bytes.slice(),
    isEvalSupported: false,
    enableXfa: false,
    disableAutoFetch: true,
    stopAtErrors: false,
  });
  return { lib, pdf: await task.promise };
}

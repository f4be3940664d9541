// Small PDFs made for the tests and the benchmark: `pages` letter-size pages, each with a
// black square at its top left (72 pt from the corner, 144 pt wide), a line of text
// "Page N of the test PDF" below it, and on the first page a web link and a link to the last page.
export function makePdf(pages) {
  const objects = []; // [number, body]
  const add = (body) => objects.push(body) && objects.length;
  add("<< /Type /Catalog /Pages 2 0 R >>");
  add(""); // the page tree, filled in below
  const font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const kids = [];
  for (let n = 1; n <= pages; n++) {
    const text = `Page ${n} of the test PDF`;
    const stream = `0 g 72 576 144 144 re f BT /F1 18 Tf 72 540 Td (${text}) Tj ET`;
    const content = add(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
    kids.push(objects.length + 1);
    add(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${content} 0 R ` +
        `/Resources << /Font << /F1 ${font} 0 R >> >>${n === 1 ? " /Annots [LINKS]" : ""} >>`,
    );
  }
  const web = add(
    "<< /Type /Annot /Subtype /Link /Rect [72 500 300 520] /Border [0 0 0] /A << /S /URI /URI (https://example.com/pdf) >> >>",
  );
  const inside = add(
    `<< /Type /Annot /Subtype /Link /Rect [72 460 300 480] /Border [0 0 0] /Dest [${kids.at(-1)} 0 R /XYZ 0 792 0] >>`,
  );
  objects[1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(" ")}] /Count ${pages} >>`;
  objects[kids[0] - 1] = objects[kids[0] - 1].replace("LINKS", `${web} 0 R ${inside} 0 R`);
  let out = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) out += `${String(at).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}

import { createHash } from "node:crypto";

// Small PDFs made for the tests and the benchmark: `pages` letter-size pages, each with a
// black square at its top left (72 pt from the corner, 144 pt wide), a line of text
// "Page N of the test PDF" below it, and on the first page a web link and a link to the last page.
// With `password`, the PDF says it is encrypted (the standard handler, revision 2) and opens
// only with that password.
export function makePdf(pages, { password = null } = {}) {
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
  const encrypt = password === null ? null : encryption(password);
  if (encrypt) objects.push(encrypt.dict);
  let out = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) out += `${String(at).padStart(10, "0")} 00000 n \n`;
  const locked = encrypt ? ` /Encrypt ${objects.length} 0 R /ID [<${encrypt.id}> <${encrypt.id}>]` : "";
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R${locked} >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}

// The standard security handler's entries for a user password (40-bit RC4, revision 2):
// the padding and steps are those of the PDF reference.
const PADDING = Buffer.from("28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453697a", "hex");
const padded = (pw) => Buffer.concat([Buffer.from(pw, "latin1"), PADDING]).subarray(0, 32);
const md5 = (...parts) => createHash("md5").update(Buffer.concat(parts)).digest();
function rc4(key, data) {
  const S = [...Array(256).keys()];
  for (let i = 0, j = 0; i < 256; i++) {
    j = (j + S[i] + key[i % key.length]) & 255;
    [S[i], S[j]] = [S[j], S[i]];
  }
  const out = Buffer.alloc(data.length);
  for (let n = 0, i = 0, j = 0; n < data.length; n++) {
    i = (i + 1) & 255;
    j = (j + S[i]) & 255;
    [S[i], S[j]] = [S[j], S[i]];
    out[n] = data[n] ^ S[(S[i] + S[j]) & 255];
  }
  return out;
}
function encryption(password) {
  const id = Buffer.from("0123456789abcdef0123456789abcdef", "hex");
  const owner = rc4(md5(padded(password + "-owner")).subarray(0, 5), padded(password));
  const p = Buffer.alloc(4);
  p.writeInt32LE(-4);
  const key = md5(padded(password), owner, p, id).subarray(0, 5);
  const user = rc4(key, PADDING);
  return {
    id: id.toString("hex"),
    dict: `<< /Filter /Standard /V 1 /R 2 /O <${owner.toString("hex")}> /U <${user.toString("hex")}> /P -4 >>`,
  };
}

// Makes the page as served: web/index.html without its comments and
// indentation, which are for its readers, not for the pupil who downloads
// them; and, given the licence and the programs, the single file: that page
// with each program inlined as base64, in a script element named after it,
// which the page reads instead of fetching, since a page opened from disk may
// fetch nothing. The single file travels alone (it is the one a teacher
// copies or mails), so it carries the licence itself, as the licence asks of
// every copy, in a comment at its top.
//
//   node inline.mjs PAGE OUT [LICENSE PROGRAM...]
//
// A comment taken out is one on lines of its own: "//" first on a line of
// the script, or /* */ and <!-- --> anywhere; no text of the page holds one.
// Blanks are taken out at the start of a line and inside the style sheet.
import { readFileSync, writeFileSync } from "node:fs";
import { basename } from "node:path";

const [page, out, license, ...programs] = process.argv.slice(2);
const html = readFileSync(page, "utf8")
  .replace(/\/\*[^]*?\*\/\n?|<!--[^]*?-->\n?/g, "")
  .replace(/^[ \t]*\/\/.*\n/gm, "")
  .replace(/^[ \t]+/gm, "")
  // In the style sheet, no blank is needed around { } ; , > or after a colon.
  .replace(/<style>[^]*?<\/style>/, (style) =>
    style.replace(/\s*([{};,>])\s*/g, "$1").replace(/:\s+/g, ":"));
if (!license) {
  writeFileSync(out, html);
  process.exit(0);
}
const notice = readFileSync(license, "utf8").trimEnd();
// A comment ends at the first "--" (HTML forbids one inside).
if (notice.includes("--")) throw new Error(`${license} has a "--"`);
const inlined = programs.map((program) =>
  `<script type="application/octet-stream" id="${basename(program)}">` +
  readFileSync(program).toString("base64") + "</script>\n").join("");
const doctype = "<!DOCTYPE html>\n";
if (!html.startsWith(doctype)) throw new Error(`${page} does not start ${doctype}`);
const at = html.indexOf("<script>");
if (at < 0) throw new Error(`${page} has no <script>`);
writeFileSync(out, doctype + `<!--\n${notice}\n-->\n` +
  html.slice(doctype.length, at) + inlined + html.slice(at));

// Makes the page as served: web/index.html with its scripts and style sheet
// minified by esbuild, and its other comments and indentation taken out:
// they are for its readers, not for the pupil who downloads them. Given the
// licence and the programs, the single file: that page with each program
// inlined as base64, in a script element named after it, which the page
// reads instead of fetching, since a page opened from disk may fetch
// nothing. The single file travels alone (it is the one a teacher copies or
// mails), so it carries the licence itself, as the licence asks of every
// copy, in a comment at its top.
//
//   node inline.mjs PAGE OUT [LICENSE PROGRAM...]
//
// esbuild is CANDIES_ESBUILD, or found on the PATH. It keeps the scripts'
// top-level names, which the page's two scripts share. An HTML comment
// taken out is one outside the scripts and the style sheet.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { basename } from "node:path";

const [page, out, license, ...programs] = process.argv.slice(2);
const minified = (code, loader) => execFileSync(process.env.CANDIES_ESBUILD ?? "esbuild",
  ["--minify", `--loader=${loader}`, "--charset=utf8", "--log-level=warning"],
  { input: code, encoding: "utf8" }).trimEnd();
const html = readFileSync(page, "utf8")
  .replace(/<(script|style)>([^]*?)<\/\1>/g, (_, tag, code) =>
    `<${tag}>${minified(code, tag === "script" ? "js" : "css")}</${tag}>`)
  .replace(/<!--[^]*?-->\n?/g, "")
  .replace(/^[ \t]+/gm, "");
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
// Chromium reads a document that comes whole, as from disk, as 16-bit text
// if any of it is not ASCII, and then takes half as long again over the
// inlined programs. So the single file writes the page's few other
// characters as escapes: \u in its scripts (only their strings hold one),
// character references elsewhere (its style sheet holds none).
if (/[^\0-\x7f]/.test(html.match(/<style>[^]*?<\/style>/)?.[0] ?? "")) {
  throw new Error(`${page}: a letter in the style sheet that is not ASCII`);
}
const ascii = html
  .replace(/<script>[^]*?<\/script>/g, (script) => script.replace(/[^\0-\x7f]/g,
    (unit) => "\\u" + unit.charCodeAt(0).toString(16).padStart(4, "0")))
  .replace(/[^\0-\x7f]/gu, (letter) => `&#${letter.codePointAt(0)};`);
const doctype = "<!DOCTYPE html>\n";
if (!ascii.startsWith(doctype)) throw new Error(`${page} does not start ${doctype}`);
const at = ascii.indexOf("<script>");
if (at < 0) throw new Error(`${page} has no <script>`);
writeFileSync(out, doctype + `<!--\n${notice}\n-->\n` +
  ascii.slice(doctype.length, at) + inlined + ascii.slice(at));

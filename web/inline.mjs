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
const doctype = "<!DOCTYPE html>\n";
if (!html.startsWith(doctype)) throw new Error(`${page} does not start ${doctype}`);
const at = html.indexOf("<script>");
if (at < 0) throw new Error(`${page} has no <script>`);
writeFileSync(out, doctype + `<!--\n${notice}\n-->\n` +
  html.slice(doctype.length, at) + inlined + html.slice(at));

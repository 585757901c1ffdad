// Makes the single file: the page with each program inlined as base64, in a
// script element named after it, which the page reads instead of fetching,
// since a page opened from disk may fetch nothing.
//
//   node inline.mjs PAGE OUT PROGRAM...
import { readFileSync, writeFileSync } from "node:fs";
import { basename } from "node:path";

const [page, out, ...programs] = process.argv.slice(2);
const html = readFileSync(page, "utf8");
const inlined = programs.map((program) =>
  `<script type="application/octet-stream" id="${basename(program)}">` +
  readFileSync(program).toString("base64") + "</script>\n").join("");
const at = html.indexOf("<script>");
if (at < 0) throw new Error(`${page} has no <script>`);
writeFileSync(out, html.slice(0, at) + inlined + html.slice(at));

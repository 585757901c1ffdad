// Makes, from the page, what a browser needs to install it as an app: the
// page's icon as a file of its own, and the web app manifest, with the
// page's title and description as its name and description.
//
//   node manifest.mjs PAGE FOLDER
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [page, folder] = process.argv.slice(2);
const html = readFileSync(page, "utf8");
const found = (pattern, what) => pattern.exec(html)?.[1] ??
  (() => { throw new Error(`${page} has no ${what}`); })();
const icon = decodeURIComponent(found(/<link rel="icon" href="data:image\/svg\+xml,([^"]*)"/,
  "SVG icon as a data: URL"));
writeFileSync(join(folder, "icon.svg"), icon + "\n");
// A terminal's colours: the page's background and its header's.
const manifest = {
  name: found(/<title>([^<]*)<\/title>/, "title"),
  description: found(/<meta name="description" content="([^"]*)">/, "description"),
  lang: found(/<html lang="([^"]*)"/, "language"),
  start_url: "./",
  scope: "./",
  display: "standalone",
  background_color: "#111111",
  theme_color: "#333333",
  icons: [{ src: "icon.svg", sizes: "any", type: "image/svg+xml", purpose: "any" }],
};
writeFileSync(join(folder, "manifest.webmanifest"), JSON.stringify(manifest, null, 2) + "\n");

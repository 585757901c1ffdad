// What the page costs a pupil: its bytes as served, plain and gzipped, for
// each way of waiting; in each browser engine this machine has, and each way
// it opens (served, with the promise integration or with asyncify, and the
// single file from disk), the time from the start of the load to the first
// prompt on its screen, against two floors in the same engine and run: an
// empty page, and a page that does nothing but fetch, compile and
// instantiate the same program and write its first prompt (median of 48
// loads each, interleaved, nothing cached, served on 127.0.0.1); a
// screenshot of a finished dialogue (10, 4), to look at; and Lighthouse's
// scores for the served page in Chromium, mobile and desktop. It fails when
// the page is more than 1.2 times its floor, or a score is short.
//
// Beside web/node_modules, which the tests use too, it needs Lighthouse in
// web/bench/node_modules (the stock npm of Debian 12 cannot install it; a
// later npm can):
//
//   (cd web/bench && npm ci --ignore-scripts --no-audit --no-fund)
//   cmake --build build/wasi --target web-bench
//   CANDIES_WEB_SITE=build/wasi/web/site node web/bench.mjs FOLDER
import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync }
  from "node:fs";
import { createRequire } from "node:module";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";
import { browsers, chromiumFlags, lacking, serve } from "./browsers.mjs";

const here = new URL(".", import.meta.url).pathname;
const site = resolve(process.env.CANDIES_WEB_SITE ?? "site");
const shots = resolve(process.argv[2] ?? ".");
const loads = 48, most = 1.2;
const faults = [];
mkdirSync(shots, { recursive: true });

const size = (names) => names.reduce((sum, name) => {
  const bytes = readFileSync(join(site, name));
  return [sum[0] + bytes.length, sum[1] + gzipSync(bytes, { level: 9 }).length];
}, [0, 0]);
for (const [way, names] of [["jspi", ["index.html", "candies.wasm"]],
  ["asyncify", ["index.html", "candies-asyncify.wasm"]], ["single file", ["candies.html"]]]) {
  const [plain, gzipped] = size(names);
  console.log(`${way}: ${plain} bytes, ${gzipped} gzipped (${names.join(" + ")})`);
}

// The moment the first prompt is on the screen, since the page's load
// began, as the page itself sees it: noted by a script put first in the
// page's head, since WebDriver cannot run one before the page's own.
const timer = `<script>
new MutationObserver((changes, observer) => {
  const screen = document.getElementById("screen");
  if (screen && screen.textContent.endsWith(":")) {
    window.firstPrompt = performance.now();
    observer.disconnect();
  }
}).observe(document, { subtree: true, childList: true, characterData: true });
</script>`;
const timed = (html) => html.replace(/<head[^>]*>/, (head) => head + timer);

// The floor: the program fetched and compiled as it streams (or, in the
// single file, inlined and decoded by Uint8Array.fromBase64, which each
// engine here has), instantiated with the least of a host that lets it write
// its prompt, its read left waiting for ever.
const floor = `<!DOCTYPE html>
<html lang="pl"><head><meta charset="utf-8"><title>floor</title></head>
<body><div id="screen"></div><script>
const jspi = typeof WebAssembly.Suspending === "function";
const name = jspi ? "candies.wasm" : "candies-asyncify.wasm";
const inlined = document.getElementById(name);
const screen = document.getElementById("screen");
let instance;
const view = () => new DataView(instance.exports.memory.buffer);
const decoder = new TextDecoder();
const calls = {
  fd_write(fd, iovs, count, written) {
    let total = 0;
    for (let i = 0; i < count; i++) {
      const base = view().getUint32(iovs + 8 * i, true), length = view().getUint32(iovs + 8 * i + 4, true);
      screen.append(decoder.decode(new Uint8Array(instance.exports.memory.buffer, base, length)));
      total += length;
    }
    view().setUint32(written, total, true);
    return 0;
  },
  fd_read: jspi ? new WebAssembly.Suspending(() => new Promise(() => {})) : () => {
    const saved = instance.exports.memory.grow(1) * 65536;
    view().setUint32(saved, saved + 8, true);
    view().setUint32(saved + 4, saved + 65536, true);
    instance.exports.asyncify_start_unwind(saved);
    return 0;
  },
};
const imports = { wasi_snapshot_preview1: new Proxy(calls, { get: (all, call) => all[call] ?? (() => 0) }) };
(inlined ? WebAssembly.instantiate(Uint8Array.fromBase64(inlined.textContent), imports)
  : WebAssembly.instantiateStreaming(fetch(name), imports)).then((made) => {
    instance = made.instance;
    if (jspi) return WebAssembly.promising(instance.exports._start)();
    instance.exports._start();
    instance.exports.asyncify_stop_unwind();
  });
</script></body></html>
`;
const blank = `<!DOCTYPE html>
<html lang="pl"><head><meta charset="utf-8"><title>blank</title></head>
<body><div id="screen">:</div></body></html>
`;

const folder = mkdtempSync(join(tmpdir(), "candies-web-bench-"));
const served = join(folder, "served");
cpSync(site, served, { recursive: true });
// Each load a first visit: no service worker to answer the next.
rmSync(join(served, "sw.js"));
writeFileSync(join(served, "index.html"), timed(readFileSync(join(site, "index.html"), "utf8")));
writeFileSync(join(served, "floor.html"), timed(floor));
writeFileSync(join(served, "blank.html"), timed(blank));
// From disk, each single file in a folder of its own, with nothing beside it.
const disk = (name, html) => {
  mkdirSync(join(folder, name));
  writeFileSync(join(folder, name, "page.html"), html);
  return pathToFileURL(join(folder, name, "page.html")).href;
};
const singleUrl = disk("single", timed(readFileSync(join(site, "candies.html"), "utf8")));
writeFileSync(join(folder, "floor.html"), floor);
execFileSync(process.execPath, [join(here, "inline.mjs"), join(folder, "floor.html"),
  join(folder, "floor-single.html"), join(site, "LICENSE"), join(site, "candies.wasm"),
  join(site, "candies-asyncify.wasm")]);
const floorSingleUrl = disk("floor-single", timed(readFileSync(join(folder, "floor-single.html"), "utf8")));

// A loaded machine slows the page and its floor alike, but not evenly:
// read the ratios with the load they were taken at.
const load = () => `load ${loadavg()[0].toFixed(1)} on ${availableParallelism()} cores`;
const median = (times) => [...times].sort((x, y) => x - y)[times.length >> 1];
const orders = (kinds) => kinds.length < 2 ? [kinds] : kinds.flatMap((kind, i) =>
  orders(kinds.filter((_, j) => j !== i)).map((rest) => [kind, ...rest]));
const server = await serve(served);
try {
  for (const browser of browsers) {
    const lacks = lacking(browser);
    if (lacks) {
      console.log(`${browser.name}: not measured, ${lacks} is missing`);
      faults.push(`${browser.name} not measured`);
      continue;
    }
    const engine = await browser.launch();
    try {
      const hide = () => { delete WebAssembly.Suspending; };
      const ways = [
        { name: browser.jspi ? "served, jspi" : "served, asyncify", page: server.url,
          floor: `${server.url}floor.html`, blank: `${server.url}blank.html` },
        ...(browser.jspi ? [{ name: "served, asyncify", page: server.url,
          floor: `${server.url}floor.html`, blank: `${server.url}blank.html`, hide }] : []),
        { name: "from disk", page: singleUrl, floor: floorSingleUrl },
      ];
      for (const way of ways) {
        const tab = await engine.open(null, { width: 480, height: 400, cache: false,
          before: way.hide ? [way.hide] : [] });
        const times = { page: [], floor: [], blank: [] };
        let wait;
        const kinds = Object.keys(times).filter((kind) => way[kind]);
        // One load of each in turn, so that the machine's load falls on all
        // alike, and in each order in turn, so that each follows each other
        // alike: what a load leaves running (an engine compiles a program
        // again, optimised, in the background) slows the next.
        const rounds = orders(kinds);
        for (let i = 0; i < loads; i++) {
          for (const kind of rounds[i % rounds.length]) {
            await tab.goto(way[kind]);
            times[kind].push(await tab.waitFor(() => window.firstPrompt));
            if (kind === "page") {
              wait ??= await tab.evaluate(() => document.getElementById("terminal").dataset.wait);
            }
          }
        }
        const [page, low] = [median(times.page), median(times.floor)];
        const ratio = page / low;
        console.log(`${browser.name}, ${way.name} (${wait}): first prompt ${page.toFixed(0)} ms ` +
          `(${Math.min(...times.page).toFixed(0)} to ${Math.max(...times.page).toFixed(0)}), ` +
          `floor ${low.toFixed(0)} ms, ` +
          (times.blank.length ? `blank ${median(times.blank).toFixed(0)} ms, ` : "") +
          `page / floor ${ratio.toFixed(2)}${ratio > most ? `: above ${most}` : ""}, at ${load()}`);
        if (ratio > most) faults.push(`${browser.name}, ${way.name}: ${ratio.toFixed(2)} times the floor`);
        await tab.close();
      }
      const tab = await engine.open(server.url, { width: 480, height: 400 });
      await tab.waitFor(() => window.firstPrompt);
      await tab.type("10");
      await tab.enter();
      // The second prompt: the screen's second colon.
      await tab.waitFor(() => document.getElementById("terminal").dataset.state === "reading" &&
        document.getElementById("screen").textContent.split(":").length === 3);
      await tab.type("4");
      await tab.enter();
      await tab.waitFor(() => document.querySelector("#screen .status"));
      const screenshot = join(shots, `screenshot-${browser.name}.png`);
      await tab.screenshot(screenshot);
      console.log(`${browser.name}: screenshot ${screenshot}`);
    } finally {
      await engine.close();
    }
  }
} finally {
  await server.stop();
  rmSync(folder, { recursive: true, force: true });
}

// Lighthouse on the served site as it is, service worker too, sent gzipped
// as a school's host would, in Debian's chromium, a fresh profile for each
// form: a phone on a slow network, and a desktop. Each category's score, and
// the audits short of a pass (0.9) named. It is pinned in bench/'s lock, not
// beside the tests' packages: the overrides its trace engine needs (its own
// dependencies ask for whatever is latest) stop Debian 12's npm from reading
// a lock at all, and the release installs the tests' packages with that npm.
const chromium = browsers.find((browser) => browser.name === "chromium");
const fromBench = createRequire(join(here, "bench", "package.json"));
const lighthouseAt = join(here, "bench", "node_modules", "lighthouse");
const noLighthouse = lacking(chromium) ??
  (existsSync(lighthouseAt) ? null : `${lighthouseAt} (npm ci in web/bench)`);
if (noLighthouse) {
  console.log(`lighthouse: not run, ${noLighthouse} is missing`);
  faults.push("lighthouse not run");
} else {
  const { default: lighthouse } = await import(pathToFileURL(fromBench.resolve("lighthouse")));
  const { default: desktop } = await import(pathToFileURL(
    fromBench.resolve("lighthouse/core/config/desktop-config.js")));
  const { default: puppeteer } = await import("puppeteer-core");
  const lighthouseServer = await serve(site, { compress: true });
  try {
    for (const [form, config, least] of [["mobile", undefined, { performance: 95 }],
      ["desktop", desktop, {}]]) {
      const profile = mkdtempSync(join(tmpdir(), "candies-lighthouse-"));
      const engine = await puppeteer.launch({ executablePath: "/usr/bin/chromium",
        args: chromiumFlags, userDataDir: profile, headless: true });
      try {
        const { lhr } = await lighthouse(lighthouseServer.url, { logLevel: "error",
          onlyCategories: ["performance", "accessibility", "best-practices", "seo"] },
        config, await engine.newPage());
        if (lhr.runtimeError) faults.push(`lighthouse ${form}: ${lhr.runtimeError.message}`);
        for (const category of Object.values(lhr.categories)) {
          const score = Math.round(category.score * 100), want = least[category.id] ?? 100;
          const short = category.auditRefs.map((ref) => lhr.audits[ref.id])
            .filter((audit) => audit.score !== null && audit.score < 0.9)
            .map((audit) => `${audit.id}${audit.displayValue ? ` (${audit.displayValue})` : ""}`);
          console.log(`lighthouse ${form}, ${category.id}: ${score}` +
            (score < want ? `, below ${want}` : "") + (short.length ? `; short: ${short.join(", ")}` : ""));
          if (score < want) faults.push(`lighthouse ${form}, ${category.id} ${score}`);
        }
      } finally {
        await engine.close();
        rmSync(profile, { recursive: true, force: true });
      }
    }
  } finally {
    await lighthouseServer.stop();
  }
}

if (faults.length) {
  console.log(`web-bench fails: ${faults.join("; ")}`);
  process.exitCode = 1;
}

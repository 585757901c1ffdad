// What the page costs a pupil: its bytes as served, plain and gzipped, for
// each way of waiting; and, in each browser engine this machine has, the
// time from the start of the page's load to the first prompt on its screen
// (median and range of 20 loads, nothing cached, served on 127.0.0.1), with
// a screenshot of a finished dialogue (10, 4), to look at.
//
//   cmake --build build/wasi --target web-bench
//   CANDIES_WEB_SITE=build/wasi/web/site node web/bench.mjs FOLDER
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import { browsers, lacking, serve } from "./browsers.mjs";

const site = resolve(process.env.CANDIES_WEB_SITE ?? "site");
const shots = resolve(process.argv[2] ?? ".");
const loads = 20;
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
const timed = mkdtempSync(join(tmpdir(), "candies-web-bench-"));
cpSync(site, timed, { recursive: true });
writeFileSync(join(timed, "index.html"), readFileSync(join(site, "index.html"), "utf8")
  .replace(/<head[^>]*>/, (head) => head + timer));
const server = await serve(timed);
try {
  for (const browser of browsers) {
    const lacks = lacking(browser);
    if (lacks) {
      console.log(`${browser.name}: not measured, ${lacks} is missing`);
      continue;
    }
    const engine = await browser.launch();
    try {
      const tab = await engine.open(null, { width: 480, height: 400, cache: false });
      const times = [];
      for (let i = 0; i < loads; i++) {
        await tab.goto(server.url);
        times.push(await tab.waitFor(() => window.firstPrompt));
      }
      times.sort((x, y) => x - y);
      const wait = await tab.evaluate(() => document.getElementById("terminal").dataset.wait);
      console.log(`${browser.name} (${wait}): first prompt median ` +
        `${times[loads / 2].toFixed(0)} ms, ${times[0].toFixed(0)} to ` +
        `${times[loads - 1].toFixed(0)} ms over ${loads} loads`);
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
  rmSync(timed, { recursive: true, force: true });
}

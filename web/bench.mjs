// What the page costs a pupil: its bytes as served, plain and gzipped, for
// each way of waiting, and the time from the start of the page's load to
// the first prompt on its screen, in headless Chromium with no cache, served
// by python3 -m http.server on 127.0.0.1 (median and range of 20 loads); and
// a screenshot of a finished dialogue (10, 4), to look at.
//
//   cmake --build build/wasi --target web-bench
//   CANDIES_WEB_SITE=build/wasi/web/site node web/bench.mjs SCREENSHOT.png
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import puppeteer from "puppeteer-core";

const site = resolve(process.env.CANDIES_WEB_SITE ?? "site");
const screenshot = process.argv[2] ?? "screenshot.png";
const loads = 20;

const size = (names) => names.reduce((sum, name) => {
  const bytes = readFileSync(join(site, name));
  return [sum[0] + bytes.length, sum[1] + gzipSync(bytes, { level: 9 }).length];
}, [0, 0]);
for (const [way, names] of [["jspi", ["index.html", "candies.wasm"]],
  ["asyncify", ["index.html", "candies-asyncify.wasm"]], ["single file", ["candies.html"]]]) {
  const [plain, gzipped] = size(names);
  console.log(`${way}: ${plain} bytes, ${gzipped} gzipped (${names.join(" + ")})`);
}

const server = spawn("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.1",
  "--directory", site, "0"], { stdio: ["ignore", "pipe", "ignore"] });
const profile = mkdtempSync(join(tmpdir(), "candies-web-bench-"));
let browser;
try {
  const port = await new Promise((found) => {
    let said = "";
    server.stdout.on("data", (data) => {
      said += data;
      const match = / port (\d+) /.exec(said);
      if (match) found(match[1]);
    });
  });
  browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium", headless: true, userDataDir: profile,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  const page = await browser.newPage();
  await page.setCacheEnabled(false);
  await page.setViewport({ width: 480, height: 400 });
  // The moment the first prompt is on the screen, since the page's load
  // began, as the page itself sees it.
  await page.evaluateOnNewDocument(() => {
    new MutationObserver((changes, observer) => {
      const screen = document.getElementById("screen");
      if (screen && screen.textContent.endsWith(":")) {
        window.firstPrompt = performance.now();
        observer.disconnect();
      }
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  const times = [];
  for (let i = 0; i < loads; i++) {
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.waitForFunction(() => window.firstPrompt !== undefined);
    times.push(await page.evaluate(() => window.firstPrompt));
  }
  times.sort((x, y) => x - y);
  console.log(`first prompt: median ${times[loads / 2].toFixed(0)} ms, ` +
    `${times[0].toFixed(0)} to ${times[loads - 1].toFixed(0)} ms over ${loads} loads`);

  for (const answer of ["10", "4"]) {
    await page.keyboard.type(answer);
    await page.keyboard.press("Enter");
  }
  await page.waitForFunction(() => document.getElementById("status").textContent);
  await page.screenshot({ path: screenshot });
  console.log(`screenshot: ${screenshot}`);
} finally {
  await browser?.close();
  server.kill();
  rmSync(profile, { recursive: true, force: true });
}

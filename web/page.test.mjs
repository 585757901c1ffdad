// The page in real browsers, typed into as a pupil would: each dialogue's
// screen, what it marks as standard error, and the exit status, against what
// the program gives at a terminal; then "again" from the keyboard. Run by
// ctest in the wasi build (label web), or by hand:
//
//   CANDIES_WEB_SITE=build/wasi/web/site node --test web/page.test.mjs
//
// The served folder runs from python3 -m http.server on 127.0.0.1 and the
// single file from file://, each with both ways of waiting: the browser's
// own promise integration, which Chromium and Firefox ESR have, and the
// asyncify program, which the page must choose by itself once the
// integration is hidden from it before it loads. The browsers are Debian's:
// Chromium through its DevTools protocol, Firefox through WebDriver BiDi;
// puppeteer-core downloads none.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const here = new URL(".", import.meta.url).pathname;
const site = resolve(process.env.CANDIES_WEB_SITE ?? "site");

// Our own CI (.ci/run) installs everything these tests need and says so with
// CANDIES_STRICT=1: there a missing piece fails them; anywhere else, a
// packager's CI too, it is a skip, with the reason.
function strict() {
  return process.env.CANDIES_STRICT === "1";
}
function missing(what) {
  if (strict()) throw new Error(`${what} is missing, and CANDIES_STRICT=1 needs it`);
  return `${what} is missing`;
}

let puppeteer = null;
let lacking = null;
if (!existsSync(join(here, "node_modules", "puppeteer-core"))) {
  lacking = missing("puppeteer-core (npm ci in web/)");
} else {
  puppeteer = (await import("puppeteer-core")).default;
}

// The program's texts, from the suite's table of cases, where each is
// written once.
const texts = new Map();
for (const row of readFileSync(join(here, "..", "tests", "cases.txt"), "utf8").split("\n")) {
  const match = /^text (\w+) = (.*)$/.exec(row);
  if (!match) continue;
  const escapes = { n: "\n", r: "\r", t: "\t", v: "\v", f: "\f", s: " ", "\\": "\\" };
  texts.set(match[1], match[2].replace(/\\(.)/g, (_, c) => escapes[c]));
}
function text(name, ...values) {
  assert.ok(texts.has(name), `tests/cases.txt has no text ${name}`);
  return values.reduce((t, v, i) => t.replaceAll(`%${i + 1}`, v), texts.get(name));
}
const [candiesPrompt, pupilsPrompt] = text("prompts").match(/[^:]*:/g);

// Each answer is typed once the prompt before it is on the screen, as a
// pupil types, and ends with Enter, with Ctrl-D, or with the page's button
// that does what Ctrl-D does, for a phone's keyboard, which has no Ctrl. The screen is what a
// terminal shows: the prompts, the answers as typed, and the output.
const ENTER = "Enter", EOF = "Ctrl-D", EOF_BUTTON = "#eof";
const dialogues = [
  {
    name: "10, Enter, 4, Enter",
    answers: [["10", ENTER], ["4", ENTER]],
    screen: candiesPrompt + "10\n" + pupilsPrompt + "4\n" + text("result", 3, 1),
    errors: "", status: 0,
  },
  {
    name: "10 4 on one line answers both prompts",
    answers: [["10 4", ENTER]],
    screen: candiesPrompt + "10 4\n" + pupilsPrompt + text("result", 3, 1),
    errors: "", status: 0,
  },
  {
    name: "a word for the pupils",
    answers: [["10", ENTER], ["kot", ENTER]],
    screen: candiesPrompt + "10\n" + pupilsPrompt + "kot\n" + text("result", -10, 0) +
      text("pupils_not_read", 0),
    errors: text("pupils_not_read", 0), status: 1,
  },
  {
    name: "one pupil",
    answers: [["10", ENTER], ["1", ENTER]],
    screen: candiesPrompt + "10\n" + pupilsPrompt + "1\n" + text("nobody_to_share_with"),
    errors: text("nobody_to_share_with"), status: 1,
  },
  {
    name: "Ctrl-D at the first prompt",
    answers: [["", EOF]],
    screen: text("prompts") + text("result", 0, 0) + text("candies_not_read", 0) +
      text("pupils_not_read", 0),
    errors: text("candies_not_read", 0) + text("pupils_not_read", 0), status: 1,
  },
  {
    name: "the end-of-input button at the first prompt",
    answers: [["", EOF_BUTTON]],
    screen: text("prompts") + text("result", 0, 0) + text("candies_not_read", 0) +
      text("pupils_not_read", 0),
    errors: text("candies_not_read", 0) + text("pupils_not_read", 0), status: 1,
  },
];

const screenText = () => document.getElementById("screen").textContent;
const status = () => document.getElementById("status").textContent;
const pageFailed = "\nBlad strony: ";
// Waits for the screen to end with the text, or to be exactly it; a page
// that fails says so on its screen, and the wait ends there.
async function until(page, how, wanted) {
  await page.waitForFunction((how, wanted, failed) => {
    const screen = document.getElementById("screen").textContent;
    return screen.includes(failed) ||
      (how === "is" ? screen === wanted : screen.endsWith(wanted));
  }, {}, how, wanted, pageFailed);
  const screen = await page.evaluate(screenText);
  assert.ok(!screen.includes(pageFailed), screen);
}

async function converse(page, url, dialogue, wait) {
  await page.goto(url);
  assert.equal(await page.$eval("#terminal", (form) => form.dataset.wait), wait,
    "the page chose another way of waiting");
  const prompts = [candiesPrompt, pupilsPrompt];
  for (const [i, [typed, end]] of dialogue.answers.entries()) {
    await until(page, "ends", prompts[i]);
    await page.keyboard.type(typed);
    if (end === ENTER) {
      await page.keyboard.press("Enter");
    } else if (end === EOF_BUTTON) {
      await page.click(EOF_BUTTON);
    } else {
      await page.keyboard.down("Control");
      await page.keyboard.press("d");
      await page.keyboard.up("Control");
    }
  }
  await page.waitForFunction((failed) => document.getElementById("status").textContent ||
    document.getElementById("screen").textContent.includes(failed), {}, pageFailed);
  assert.equal(await page.evaluate(screenText), dialogue.screen);
  assert.equal(await page.$$eval("#screen .err", (spans) =>
    spans.map((span) => span.textContent).join("")), dialogue.errors);
  assert.equal(await page.evaluate(status), `status wyjscia: ${dialogue.status}`);

  // "Again" has the focus, so Enter starts a new run at its first prompt.
  assert.equal(await page.evaluate(() => document.activeElement.id), "again");
  await page.keyboard.press("Enter");
  await until(page, "is", candiesPrompt);
  assert.equal(await page.evaluate(status), "");
  assert.equal(await page.evaluate(() => document.activeElement.id), "line");
}

// python3 -m http.server on a port the system picks, which it says first.
async function serve() {
  const server = spawn("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.1",
    "--directory", site, "0"], { stdio: ["ignore", "pipe", "ignore"] });
  const port = await new Promise((found, failed) => {
    let said = "";
    server.stdout.on("data", (data) => {
      said += data;
      const match = / port (\d+) /.exec(said);
      if (match) found(match[1]);
    });
    server.on("exit", (code) => failed(new Error(`http.server exited with ${code}`)));
  });
  return { url: `http://127.0.0.1:${port}/`, stop: () => server.kill() };
}

const chromiumFlags = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];
// The single file is opened alone, where it has nothing beside it to fetch.
let single;
const fileUrl = () => pathToFileURL(single).href;
const ways = [
  { name: "served", url: () => server.url, wait: "jspi" },
  { name: "served, asyncify", url: () => server.url, wait: "asyncify", hide: true },
  { name: "single file", url: fileUrl, wait: "jspi" },
  { name: "single file, asyncify", url: fileUrl, wait: "asyncify", hide: true },
];
// CANDIES_WEB_BROWSER names one of them, for a test of its own.
const browsers = [
  { name: "chromium", path: "/usr/bin/chromium",
    options: { browser: "chrome", args: chromiumFlags } },
  { name: "firefox-esr", path: "/usr/bin/firefox-esr",
    options: { browser: "firefox", protocol: "webDriverBiDi" } },
];

// What a browser with JSPI loads, the page and its program, stays within
// the 200 KB the page was made to; checked once, with Chromium's tests.
const chosen = process.env.CANDIES_WEB_BROWSER;
if (!chosen || chosen === "chromium") {
  test("the page and its program are at most 200 KB as served", () => {
    const bytes = ["index.html", "candies.wasm"]
      .reduce((sum, name) => sum + readFileSync(join(site, name)).length, 0);
    assert.ok(bytes <= 200_000, `${bytes} bytes`);
  });
}

let server;
for (const browser of browsers) {
  if (chosen && chosen !== browser.name) continue;
  // A skipped test, not a skipped suite, so that the count of skipped tests
  // the runner ends with says so (ctest reads it).
  const skip = lacking ?? (existsSync(browser.path) ? false : missing(browser.path));
  if (skip) {
    test(browser.name, { skip }, () => {});
    continue;
  }
  describe(browser.name, () => {
    let instance, profile;
    before(async () => {
      profile = mkdtempSync(join(tmpdir(), "candies-web-"));
      single = join(profile, "candies.html");
      copyFileSync(join(site, "candies.html"), single);
      server = await serve();
      instance = await puppeteer.launch({ ...browser.options, executablePath: browser.path,
        headless: true, userDataDir: profile });
    });
    after(async () => {
      await instance?.close();
      server?.stop();
      rmSync(profile, { recursive: true, force: true });
    });

    // A teacher who opens the served folder's page from disk is sent to
    // the single file beside it.
    test("index.html from disk names candies.html", async () => {
      const page = await instance.newPage();
      try {
        copyFileSync(join(site, "index.html"), join(profile, "index.html"));
        await page.goto(pathToFileURL(join(profile, "index.html")).href);
        await page.waitForFunction((failed) =>
          document.getElementById("screen").textContent.includes(failed), {}, pageFailed);
        assert.equal(await page.evaluate(screenText),
          `${pageFailed}z dysku otworz candies.html\n`);
      } finally {
        await page.close();
      }
    });

    for (const way of ways) {
      describe(way.name, () => {
        for (const dialogue of dialogues) {
          test(dialogue.name, async () => {
            const page = await instance.newPage();
            try {
              if (way.hide) {
                await page.evaluateOnNewDocument(() => { delete WebAssembly.Suspending; });
              }
              await converse(page, way.url(), dialogue, way.wait);
            } finally {
              await page.close();
            }
          });
        }
      });
    }
  });
}

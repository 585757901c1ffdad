// The page in real browsers, typed into as a pupil would: the dialogues of
// the suite's table (tests/cases.txt, its page rows), each screen, what it
// marks as standard error and the exit status against what a terminal
// shows; then what a pupil does beside the dialogue: Enter pressed once too
// often, an answer typed late, Ctrl-D with Caps Lock on, a paste of both
// answers (with Windows' or an old Mac's line ends too, or with a third line
// that the run never reads), a paste or a key after the end, a tap on the
// empty screen, "again", typing while the program loads; what the page says
// when its program cannot load; and the site's files as the build makes them. Run by ctest in the wasi build (label
// web), one test for each browser, or by hand:
//
//   CANDIES_WEB_SITE=build/wasi/web/site node --test web/page.test.mjs
//
// The served folder and the single file (candies.html alone, from file://)
// each run with the way of waiting the browser supports best, and, in the
// browsers that have the promise integration (JSPI), once more with it
// hidden before the page loads, where the page must choose the asyncify
// program by itself.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync,
  writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { browsers, lacking, serve } from "./browsers.mjs";

const here = new URL(".", import.meta.url).pathname;
const site = resolve(process.env.CANDIES_WEB_SITE ?? "site");

// Our own CI (.ci/run) installs everything these tests need and says so with
// CANDIES_STRICT=1: there a missing piece fails them; anywhere else, a
// packager's CI too, it is a skip, with the reason.
function missing(what) {
  if (process.env.CANDIES_STRICT === "1") {
    throw new Error(`${what} is missing, and CANDIES_STRICT=1 needs it`);
  }
  return `${what} is missing`;
}

// ---- The table, read by the rules candies_test.cpp reads it by: fields
// trimmed of blanks and tabs, the same escapes, an unknown escape an error.
// Each row's fields are checked for escapes; of the rows, only the texts
// and the page's own are kept.
const trimmed = (field) => field.replace(/^[ \t]+|[ \t]+$/g, "");
const escapes = { n: "\n", r: "\r", t: "\t", v: "\v", f: "\f", s: " ", "\\": "\\" };
function decoded(field) {
  return field.replace(/\\(.?)/gs, (escape, c) => {
    if (!(c in escapes) || c === "") throw new Error(`unknown escape in: ${field}`);
    return escapes[c];
  });
}
function loadTable(path) {
  const texts = new Map(), dialogues = [], problems = [];
  for (const [at, line] of readFileSync(path, "utf8").split("\n").entries()) {
    const where = `${path}:${at + 1}`;
    const content = trimmed(line);
    if (content === "" || content.startsWith("#")) continue;
    try {
      if (content.startsWith("text ")) {
        const equals = content.indexOf(" = ");
        if (equals < 0) throw new Error(`a text with no " = ": ${line}`);
        texts.set(trimmed(content.slice(5, equals)), decoded(trimmed(content.slice(equals + 3))));
        continue;
      }
      // A row: fields between bars, the first a name, after the row's kind
      // unless it is a dialogue's.
      const fields = content.split("|").map(trimmed);
      const kind = /^([^ \t]*)[ \t]/.exec(decoded(fields[0]))?.[1];
      fields.slice(1).forEach(decoded);
      if (kind !== "page") continue;
      if (fields.length !== 7 || !["0", "1"].includes(fields[2])) {
        throw new Error(`not a page row of seven fields: ${line}`);
      }
      // Each answer is one piece or more, each ended by its key.
      const answers = fields[1].split(/[ \t]+/).map((word) => {
        const piece = /((?:\\[^n]|[^\\^#]|\^(?!D)|#(?!eof))*)(\\n|\^D|#eof)/y;
        const pieces = [];
        for (let match; piece.lastIndex < word.length && (match = piece.exec(word));) {
          pieces.push({ typed: decoded(match[1]), end: match[2] });
        }
        if (!pieces.length || piece.lastIndex !== word.length) {
          throw new Error(`an answer not made of pieces ended by \\n, ^D or #eof: ${word}`);
        }
        return pieces;
      });
      const drawn = /^(candies|bags) (\d+)x(\d+)\+(\d+)$/.exec(fields[5]);
      if (!drawn && fields[5] !== "-") throw new Error(`a picture that is not "-": ${fields[5]}`);
      dialogues.push({ name: trimmed(decoded(fields[0]).slice(kind.length)), answers,
        status: Number(fields[2]), stdout: fields[3], stderr: fields[4],
        picture: drawn ? { kind: drawn[1], classmates: Array(Number(drawn[2])).fill(Number(drawn[3])),
          pimek: Number(drawn[4]) } : null, said: decoded(fields[6]) });
    } catch (error) {
      problems.push(`${where}: ${error.message}`);
    }
  }
  if (problems.length) throw new Error(problems.join("\n"));
  return { texts, dialogues };
}
const table = loadTable(join(here, "..", "tests", "cases.txt"));

// The texts named as in the table: "prompts result(3,1)"; "-" is nothing.
function texts(named) {
  return named.split(/[ \t]+/).filter((word) => word !== "-").map((word) => {
    const [, name, values] = /^([^(]*)(?:\((.*)\))?$/.exec(word);
    assert.ok(table.texts.has(name), `tests/cases.txt has no text ${name}`);
    return (values?.split(",") ?? []).reduce((text, value, i) =>
      text.replaceAll(`%${i + 1}`, value), table.texts.get(name));
  }).join("");
}
const prompts = texts("prompts").match(/[^:]*:/g);
const byName = (name) => table.dialogues.find((dialogue) => dialogue.name === name) ??
  assert.fail(`tests/cases.txt has no page row ${name}`);

// What a pupil hands over with an answer, and what a terminal shows: each
// answer after its prompt, then the rest of the output, then the errors.
const handed = (answer) => answer.map((piece) =>
  piece.typed + (piece.end === "\\n" ? "\n" : "")).join("");
function expected(dialogue) {
  const out = texts(dialogue.stdout), err = texts(dialogue.stderr);
  assert.ok(out.startsWith(prompts.join("")), `${dialogue.name} starts with no prompts`);
  const screen = prompts.map((prompt, i) =>
    prompt + (dialogue.answers[i] ? handed(dialogue.answers[i]) : "")).join("");
  return { screen: screen + out.slice(prompts.join("").length) + err, out, err,
    typed: dialogue.answers.map(handed).join(""),
    status: `Program skończył pracę (kod zakończenia: ${dialogue.status}).` };
}

// ---- The page as the tests see it, at one moment, by its contract.
const look = () => {
  const text = (nodes) => [...nodes].map((node) => node.textContent).join("");
  const shown = (element) => !!element && !element.hidden && element.getClientRects().length > 0;
  // The picture as drawn: the cards that take room on the screen, and on
  // each the candies that do, or its bag's number; a picture a screen
  // reader reads candy by candy is not one.
  const drawing = (picture) => {
    if (!picture) return null;
    const bags = !!picture.querySelector(".bag");
    const count = (card) => bags ? Number(card.querySelector(".bag")?.textContent)
      : [...card.querySelectorAll(".candy")].filter(shown).length;
    const cards = (kind) => [...picture.querySelectorAll(kind)].filter(shown).map(count);
    return { kind: bags ? "bags" : "candies", classmates: cards(".mate"), pimek: cards(".pimek")[0],
      ...(picture.closest("[aria-hidden=true]") ? {} : { heard: "candy by candy" }) };
  };
  const terminal = document.getElementById("terminal");
  const loading = document.getElementById("loading");
  const failure = document.getElementById("failure");
  return {
    state: terminal?.dataset.state, wait: terminal?.dataset.wait,
    runs: [...document.querySelectorAll("#screen > .run")].map((run) => ({
      screen: text(run.querySelectorAll(".out, .err, .typed")),
      out: text(run.querySelectorAll(".out")), err: text(run.querySelectorAll(".err")),
      typed: text(run.querySelectorAll(".typed")),
      status: run.querySelector(".status")?.textContent ?? null,
      picture: drawing(run.querySelector(".share")),
      said: [...run.querySelectorAll(".lesson > :not(.share)")]
        .map((line) => line.textContent.trimEnd()).join("\n"),
    })),
    focus: document.activeElement?.id ?? "",
    line: document.getElementById("line")?.value,
    loading: shown(loading) ? loading.textContent : null,
    loadingInLog: !!loading?.closest("#screen"),
    failure: shown(failure) ? failure.textContent : null,
    again: shown(document.getElementById("again")),
    everything: document.body.innerText,
  };
};
// Waits until the page, as seen, passes the check, or its program failed;
// gives what was seen.
async function until(tab, check, ...args) {
  const seen = await tab.waitFor(`(...args) => {
    const seen = (${look})();
    return seen.state === "failed" || (${check})(seen, ...args) ? seen : null;
  }`, ...args).catch(async (error) => {
    throw new Error(`gave up waiting for ${check} (${JSON.stringify(args).slice(1, -1)}): ` +
      `${error.cause?.message ?? error.message}; the page: ${JSON.stringify(await tab.evaluate(look))}`);
  });
  assert.ok(seen.state !== "failed" || check(seen, ...args), `the page failed: ${seen.failure}`);
  return seen;
}
// A pupil answers a prompt once it is on the screen, with the line focused.
// The page reads before the browser draws what it wrote: the line's autofocus
// comes with that first frame, and keys sent before it go to no line (on a
// loaded machine the first run's answer was lost so).
const atPrompt = (seen, prompt, runs = 1) => seen.state === "reading" && seen.focus === "line" &&
  seen.runs.length === runs && seen.runs.at(-1).screen.endsWith(prompt);
const ended = (seen, runs = 1) => seen.state === "ended" && seen.runs.length === runs &&
  seen.runs.at(-1).status !== null;

// Each piece of an answer after the first is typed once the page reads
// again: Ctrl-D after typed text hands it over, and the read goes on. d is
// the key pressed with Control for ^D.
async function hand(tab, answer, runs = 1, d = "d") {
  for (const [i, piece] of answer.entries()) {
    // Reading still, with the pieces so far after the prompt.
    if (i > 0) await until(tab, atPrompt, handed(answer.slice(0, i)), runs);
    await tab.type(piece.typed);
    if (piece.end === "\\n") await tab.enter();
    else if (piece.end === "^D") await tab.ctrlD(d);
    else await tab.click("#eof");
  }
}
// Types the dialogue's answers, each at its prompt, into a page that has
// already shown runs - 1 runs; gives the page once the run has ended.
async function converse(tab, dialogue, runs = 1, d = "d") {
  for (const [i, answer] of dialogue.answers.entries()) {
    await until(tab, atPrompt, prompts[i], runs);
    await hand(tab, answer, runs, d);
  }
  return until(tab, ended, runs);
}
// The dialogues one after another, "again" between them, as a class tries
// them, each run against its row; all the rows that a run does not match
// are named at the end.
async function oneAfterAnother(tab, dialogues, d = "d") {
  const wrong = [];
  for (const [i, dialogue] of dialogues.entries()) {
    if (i) await tab.click("#again");
    const seen = await converse(tab, dialogue, i + 1, d);
    try {
      assertRun(seen.runs[i], dialogue);
    } catch (error) {
      wrong.push(error.message);
    }
  }
  assert.deepEqual(wrong, []);
}
function assertRun(run, dialogue) {
  const want = expected(dialogue);
  assert.deepEqual(run, { screen: want.screen, out: want.out, err: want.err, typed: want.typed,
    status: want.status, picture: dialogue.picture, said: dialogue.said }, dialogue.name);
}

// Records, from before the page's own scripts run, every text in the log
// that is changed and every node taken out of it: a live region read out
// anew each time one of them happens.
const recorder = `(() => {
  window.candiesChanges = [];
  new MutationObserver((records) => {
    const screen = document.getElementById("screen");
    for (const record of records) {
      if (!screen || !(record.target === screen || screen.contains(record.target))) continue;
      if (record.type === "characterData") {
        candiesChanges.push("changed " + JSON.stringify(record.oldValue) + " to " +
          JSON.stringify(record.target.data));
      }
      for (const node of record.removedNodes) {
        candiesChanges.push("removed " + JSON.stringify(node.textContent));
      }
    }
  }).observe(document, { subtree: true, childList: true, characterData: true,
    characterDataOldValue: true });
})();`;
const recorded = (html) => html.replace(/<head[^>]*>/, (head) =>
  `${head}<script>${recorder}</script>`);

// What axe-core's rules, best practices too, find on the page as it is.
const axe = existsSync(join(here, "node_modules", "axe-core", "axe.min.js"))
  ? readFileSync(join(here, "node_modules", "axe-core", "axe.min.js"), "utf8") : null;
async function axeFinds(tab) {
  await tab.evaluate((source) => {
    if (window.axe) return;
    const script = document.createElement("script");
    script.textContent = source;
    document.head.append(script);
  }, axe);
  return tab.evaluate(async () => (await window.axe.run(document, {
    runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa",
      "wcag22aa", "best-practice"] } })).violations.map((violation) =>
    `${violation.id}: ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`));
}

// What the page says beside the line, read from the page itself.
const pageSource = readFileSync(join(here, "index.html"), "utf8");
const pageSays = (name) => JSON.parse(new RegExp(`const ${name} = (".*");`).exec(pageSource)?.[1] ??
  assert.fail(`index.html has no text ${name}`));
const [hint, goOn, pressAgain] = ["hint", "goOn", "pressAgain"].map(pageSays);

// ---- The ways the page is opened, and the engines it is opened in.
// An engine named that is none of ours would run no test at all: a mistake
// in the caller, wherever it runs. A site that is not there is missing.
const chosen = process.env.CANDIES_WEB_BROWSER;
if (chosen && !browsers.some((browser) => browser.name === chosen)) {
  throw new Error(`CANDIES_WEB_BROWSER=${chosen} is none of the engines here: ` +
    browsers.map((browser) => browser.name).join(", "));
}
// What the site says of itself, in its sw.js: the name its copies are kept
// under, after the release's version, and the files it keeps, one line each
// as the build writes them. The site is those files ("./" is index.html)
// and the single file.
const worker = join(site, "sw.js");
const workerSays = (name, value) => {
  const said = new RegExp(`^const ${name} = (${value});$`, "m")
    .exec(readFileSync(worker, "utf8"))?.[1];
  if (!said) throw new Error(`${worker} has no line const ${name} = ${value};`);
  return JSON.parse(said);
};
const keptAs = existsSync(worker) ? workerSays("kept", '"[^"\n]*"') : null;
const keptFiles = existsSync(worker) ? workerSays("files", "\\[.*\\]") : [];
const siteLacks = !existsSync(worker) ? worker
  : [...keptFiles.map((file) => file === "./" ? "index.html" : file), "candies.html"]
    .map((file) => join(site, file)).find((path) => !existsSync(path));

if (siteLacks) {
  test("the site", { skip: missing(`${siteLacks} (the page, as the wasi build makes it)`) },
    () => {});
} else if (!chosen || chosen === "chromium") {
  // The site's own files, checked once, with Chromium's tests.
  // What a browser with JSPI loads, the page and its program, stays within
  // the 200 KB the page was made to.
  test("the page and its program are at most 200 KB as served", () => {
    const bytes = ["index.html", "candies.wasm"]
      .reduce((sum, name) => sum + readFileSync(join(site, name)).length, 0);
    assert.ok(bytes <= 200_000, `${bytes} bytes`);
  });
  // The comments of the page's source are for its readers, and cost a
  // pupil's download; only the single file's licence is kept, which the
  // licence asks of every copy.
  test("the pages hold no comment but the single file's licence", () => {
    const comments = (file) => {
      const html = readFileSync(join(site, file), "utf8");
      const code = [...html.matchAll(/<(script|style)>([^]*?)<\/\1>/g)].map((element) => element[2]);
      return { html: html.match(/<!--[^]*?-->/g) ?? [],
        code: code.flatMap((each) => each.match(/\/\*[^]*?\*\/|\/\/.*/g) ?? []) };
    };
    assert.deepEqual(comments("index.html"), { html: [], code: [] }, "index.html");
    const licence = readFileSync(join(site, "LICENSE"), "utf8").trimEnd();
    assert.deepEqual(comments("candies.html"), { html: [`<!--\n${licence}\n-->`], code: [] },
      "candies.html");
  });
  // A new release is told by the version in that name: without it, a
  // browser would keep the old release's copies.
  test("sw.js keeps its copies under the release's version", () => {
    assert.match(keptAs, /^candies-\d+\.\d+\.\d+$/);
  });
}

// axe-core, for every engine; puppeteer-core, for those it drives, is in
// the browser's own needs.
const axeCore = join(here, "node_modules", "axe-core");
for (const browser of browsers) {
  if (siteLacks || (chosen && chosen !== browser.name)) continue;
  // A skipped test, not a skipped suite, so that the count of skipped tests
  // the runner ends with says so (ctest reads it).
  const lacks = existsSync(axeCore) ? lacking(browser) : axeCore;
  if (lacks) {
    test(browser.name, { skip: missing(lacks.includes("/node_modules/")
      ? `${lacks} (npm ci in web/)` : lacks) }, () => {});
    continue;
  }
  describe(browser.name, () => {
    let engine, folder, server, recordedServer, brokenServer, framedServer;
    const places = {};
    before(async () => {
      folder = mkdtempSync(join(tmpdir(), "candies-web-"));
      // The single file alone, where it has nothing beside it to fetch;
      // index.html alone, as a teacher might open it from disk; the site,
      // and the single file, each with the recorder before its scripts; and
      // the site without its programs.
      const place = (name, files) => {
        mkdirSync(join(folder, name));
        for (const [file, content] of Object.entries(files)) {
          writeFileSync(join(folder, name, file), content);
        }
        return join(folder, name);
      };
      const from = (file) => readFileSync(join(site, file));
      const siteFiles = Object.fromEntries(readdirSync(site).map((file) => [file, from(file)]));
      places.single = pathToFileURL(join(place("single", { "candies.html": from("candies.html") }),
        "candies.html")).href;
      places.disk = pathToFileURL(join(place("disk", { "index.html": from("index.html") }),
        "index.html")).href;
      const recordedSite = place("recorded", { ...siteFiles,
        "index.html": recorded(from("index.html").toString()),
        "candies.html": recorded(from("candies.html").toString()) });
      places.recordedSingle = pathToFileURL(join(recordedSite, "candies.html")).href;
      // A learning platform's page that shows ours in a frame as wide as a
      // phone's screen.
      const framed = place("framed", { ...siteFiles, "frame.html": "<!DOCTYPE html>\n" +
        '<html lang="pl"><meta charset="utf-8"><title>Lekcja</title>' +
        '<body style="margin:0"><iframe src="index.html" title="Cukierki" ' +
        'style="width:360px;height:640px;border:0"></iframe></body></html>\n' });
      const broken = place("broken", Object.fromEntries(Object.entries(siteFiles)
        .filter(([file]) => !file.endsWith(".wasm"))));
      server = await serve(site);
      recordedServer = await serve(recordedSite);
      brokenServer = await serve(broken);
      framedServer = await serve(framed);
      places.framed = `${framedServer.url}frame.html`;
      places.served = server.url;
      places.recordedServed = recordedServer.url;
      places.broken = brokenServer.url;
      engine = await browser.launch();
    });
    after(async () => {
      await engine?.close();
      await Promise.all([server, recordedServer, brokenServer, framedServer].map((each) => each?.stop()));
      if (folder) rmSync(folder, { recursive: true, force: true });
    });

    // The promise integration, hidden before the page's scripts run; in the
    // single file, base64 decoding by Uint8Array too, as in older browsers.
    const hide = () => { delete WebAssembly.Suspending; };
    const hideBoth = () => {
      delete WebAssembly.Suspending;
      delete Uint8Array.fromBase64;
    };
    const ways = [
      { name: "served", url: "served", recorded: "recordedServed", wait: browser.jspi ? "jspi" : "asyncify" },
      { name: "single file", url: "single", recorded: "recordedSingle",
        wait: browser.jspi ? "jspi" : "asyncify" },
      ...(browser.jspi ? [
        { name: "served, asyncify", url: "served", recorded: "recordedServed", wait: "asyncify", hide },
        { name: "single file, asyncify", url: "single", recorded: "recordedSingle", wait: "asyncify",
          hide: hideBoth }] : []),
    ];
    // A test with a tab of its own, closed whatever the test found.
    const withTab = (name, way, options, body) => test(name, async () => {
      const tab = await engine.open(null, { ...options, before: way?.hide ? [way.hide] : [] });
      try {
        await body(tab);
      } finally {
        await tab.close();
      }
    });

    for (const way of ways) {
      describe(way.name, () => {
        // The table's dialogues, one run after another, in the way the page
        // chose.
        withTab("the table's dialogues, one run after another", way, {}, async (tab) => {
          await tab.goto(places[way.url]);
          assert.equal((await tab.evaluate(look)).wait, way.wait,
            "the page chose another way of waiting");
          await oneAfterAnother(tab, table.dialogues);
        });

        // With Caps Lock on, Ctrl-D comes as the key "D", and ends the input
        // all the same: the table's rows that press it, pressed so.
        withTab("the table's Ctrl-D, with Caps Lock on", way, {}, async (tab) => {
          const rows = table.dialogues.filter((dialogue) =>
            dialogue.answers.flat().some((piece) => piece.end === "^D"));
          assert.ok(rows.length, "tests/cases.txt has no page row with ^D");
          await tab.goto(places[way.url]);
          await oneAfterAnother(tab, rows, "D");
        });

        // Children press Enter twice: the Enters after the last answer
        // press nothing, answer nothing, and the result stays.
        withTab("Enters after the last answer leave the result", way, {}, async (tab) => {
          const dialogue = byName("SomeLeftOver");
          await tab.goto(places[way.url]);
          await until(tab, atPrompt, prompts[0]);
          await hand(tab, dialogue.answers[0]);
          await until(tab, atPrompt, prompts[1]);
          await hand(tab, dialogue.answers[1]);
          await tab.enter();
          await tab.enter();
          let seen = await until(tab, ended);
          assertRun(seen.runs[0], dialogue);
          await tab.enter();
          await tab.enter();
          seen = await tab.evaluate(look);
          assert.equal(seen.state, "ended");
          assertRun(seen.runs[0], dialogue);
          assert.equal(seen.runs.length, 1, "an Enter started a new run");
          // Nor does the next run find them waiting as its answers.
          await tab.click("#again");
          seen = await until(tab, atPrompt, prompts[0], 2);
          assert.equal(seen.runs[1].typed, "");
        });

        // The pupil who answers a question the program no longer asks
        // still sees both messages.
        withTab("an answer after the end leaves both messages", way, {}, async (tab) => {
          const dialogue = byName("PupilsThatAreNoNumber");
          await tab.goto(places[way.url]);
          await converse(tab, dialogue);
          await tab.type("4");
          await tab.enter();
          const seen = await tab.evaluate(look);
          assert.equal(seen.runs.length, 1, "the late answer started a new run");
          assertRun(seen.runs[0], dialogue);
        });

        // A terminal takes each pasted line as ended by its own Enter, a line
        // copied from Windows too, or from an old Mac, which ends it with a
        // lone carriage return: the carriage return is no part of it.
        for (const [name, pasted] of [["newline", "10\n4\n"], ["CRLF", "10\r\n4\r\n"],
          ["CR", "10\r4\r"]]) {
          withTab(`a pasted 10, ${name}, 4, ${name} answers both prompts`, way, {}, async (tab) => {
            const dialogue = byName("SomeLeftOver");
            await tab.goto(places[way.url]);
            await until(tab, atPrompt, prompts[0]);
            await tab.paste(pasted);
            const seen = await until(tab, ended);
            const want = expected(dialogue);
            assert.deepEqual([seen.runs[0].out, seen.runs[0].err, seen.runs[0].typed,
              seen.runs[0].status], [want.out, want.err, want.typed, want.status]);
          });
        }

        // At the end the line takes no more text: a paste there, of a line
        // or of lines, and a key typed there leave it empty and the run as
        // it ended.
        withTab("after the end, a paste or a key changes nothing in the line", way, {},
          async (tab) => {
            const dialogue = byName("SomeLeftOver");
            await tab.goto(places[way.url]);
            await converse(tab, dialogue);
            // What each leaves, for each on its own: a paste ended by a line
            // end would empty the line that the one before filled.
            const left = [];
            for (const text of ["7", "7\n8", "7\r\n8", "7\n8\n"]) {
              await tab.paste(text);
              left.push([`pasted ${JSON.stringify(text)}`, await tab.evaluate(look)]);
            }
            await tab.type("9");
            left.push(["typed 9", await tab.evaluate(look)]);
            assert.deepEqual(left.map(([what, seen]) => [what, seen.state, seen.focus, seen.line,
              seen.runs.length]), left.map(([what]) => [what, "ended", "line", "", 1]));
            assertRun(left.at(-1)[1].runs[0], dialogue);
          });

        // A third pasted line, which the run never reads, is no answer of
        // the next: "again" starts with nothing waiting.
        withTab("a third pasted line is not the next run's answer", way, {}, async (tab) => {
          const dialogue = byName("SomeLeftOver");
          await tab.goto(places[way.url]);
          await until(tab, atPrompt, prompts[0]);
          await tab.paste("10\n4\n7\n");
          let seen = await until(tab, ended);
          const want = expected(dialogue);
          assert.deepEqual([seen.runs[0].out, seen.runs[0].typed, seen.runs[0].status],
            [want.out, want.typed, want.status]);
          await tab.click("#again");
          seen = await until(tab, atPrompt, prompts[0], 2);
          assert.deepEqual(seen.runs[1], { screen: prompts[0], out: prompts[0], err: "",
            typed: "", status: null, picture: null, said: "" });
          await converse(tab, byName("PupilsThatAreNoNumber"), 2).then((last) =>
            assertRun(last.runs[1], byName("PupilsThatAreNoNumber")));
        });

        // "Again", by the button and by Enter on it, starts the next run
        // below the last, which stays as it was.
        withTab("again starts a new run below the last", way, {}, async (tab) => {
          const first = byName("SomeLeftOver"), second = byName("PupilsThatAreNoNumber");
          await tab.goto(places[way.url]);
          let seen = await converse(tab, first);
          assert.ok(seen.again, "no again after the end");
          await tab.click("#again");
          seen = await until(tab, atPrompt, prompts[0], 2);
          assert.equal(seen.focus, "line");
          seen = await converse(tab, second, 2);
          await tab.evaluate(() => document.getElementById("again").focus());
          await tab.enter();
          seen = await until(tab, atPrompt, prompts[0], 3);
          assert.equal(seen.focus, "line");
          assertRun(seen.runs[0], first);
          assertRun(seen.runs[1], second);
          assert.deepEqual(seen.runs[2], { screen: prompts[0], out: prompts[0], err: "",
            typed: "", status: null, picture: null, said: "" });
        });

        // A screen reader reads a live region anew when a text in it
        // changes: nothing shown is changed or taken away, over two runs.
        withTab("no text in the log is changed or removed", way, {}, async (tab) => {
          await tab.goto(places[way.recorded]);
          assert.deepEqual(await tab.evaluate(() => window.candiesChanges), [],
            "the recorder is not in the page");
          await converse(tab, byName("SomeLeftOver"));
          await tab.click("#again");
          await converse(tab, byName("PupilsThatAreNoNumber"), 2);
          assert.deepEqual(await tab.evaluate(() => window.candiesChanges), []);
        });

        // axe-core's rules, best practices too, at the first prompt and at
        // the result.
        withTab("axe-core finds nothing to fix", way, {}, async (tab) => {
          await tab.goto(places[way.url]);
          await until(tab, atPrompt, prompts[0]);
          assert.deepEqual(await axeFinds(tab), [], "at the first prompt");
          await converse(tab, byName("SomeLeftOver"));
          assert.deepEqual(await axeFinds(tab), [], "at the result");
        });

        // The hint is at the first prompt only; a key after the end starts
        // nothing, and is told what to press, by the line that keeps the
        // focus, and its ring; the result is said before where to go on.
        withTab("a hint at the first prompt, and an answer to a key after the end", way, {},
          async (tab) => {
            const said = () => document.getElementById("say").textContent;
            await tab.goto(places[way.url]);
            await until(tab, atPrompt, prompts[0]);
            assert.equal(await tab.waitFor(`() => (${said})() || null`), hint);
            await tab.type("10");
            await tab.enter();
            await until(tab, atPrompt, prompts[1]);
            assert.equal(await tab.evaluate(said), "", "the hint stays");
            await tab.type("4");
            await tab.enter();
            await until(tab, ended);
            assert.equal(await tab.waitFor(`() => (${said})() || null`), goOn);
            const ring = () => {
              const focused = document.activeElement;
              const style = getComputedStyle(focused);
              return [focused.id, style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0];
            };
            assert.deepEqual(await tab.evaluate(ring), ["line", true], "no focus to be seen");
            const order = await tab.evaluate(() => [...document.querySelectorAll(
              "#screen .out, #screen .lesson, #screen .status, #say")].map((each) =>
              each.id || each.className).filter((each, i, all) => each !== all[i - 1]));
            assert.deepEqual(order, ["out", "lesson", "status", "say"]);
            await tab.type("x");
            assert.equal(await tab.waitFor(`() => (${said})() !== ${JSON.stringify(goOn)} &&
              (${said})() || null`), pressAgain);
            const seen = await tab.evaluate(look);
            assert.deepEqual([seen.state, seen.runs.length], ["ended", 1], "a key started a run");
            assertRun(seen.runs[0], byName("SomeLeftOver"));
            await tab.click("#again");
            await until(tab, atPrompt, prompts[0], 2);
            await new Promise((later) => setTimeout(later, 300));
            assert.equal(await tab.evaluate(said), "", "a hint in the second run");
          });

        // On a phone's screen, 360 px wide, a tap below the dialogue brings
        // the line back.
        withTab("a tap on the empty screen focuses the line", way, { width: 360, height: 640 },
          async (tab) => {
            await tab.goto(places[way.url]);
            await until(tab, atPrompt, prompts[0]);
            const point = await tab.evaluate(() => {
              document.activeElement?.blur();
              const x = Math.round(innerWidth / 2), y = innerHeight - 20;
              const there = document.elementFromPoint(x, y);
              return { x, y, there: there?.closest("button, input") ? there.id : "" };
            });
            assert.equal(point.there, "", "the point is not empty");
            assert.notEqual((await tab.evaluate(look)).focus, "line");
            await tab.tap(point.x, point.y);
            assert.equal((await until(tab, (seen) => seen.focus === "line")).focus, "line");
          });
      });
    }

    // In a frame the line is the frame's to focus, once the frame is tapped.
    withTab("in a 360 px frame, a tap on its empty screen focuses the line", null,
      { width: 800, height: 800 }, async (tab) => {
        await tab.goto(places.framed);
        const inFrame = () => document.querySelector("iframe").contentDocument;
        await tab.waitFor(`() => {
          const frame = (${inFrame})();
          return frame?.getElementById("terminal")?.dataset.state === "reading" &&
            frame.activeElement?.id === "line";
        }`);
        const point = await tab.evaluate(`() => {
          const frame = (${inFrame})();
          frame.activeElement?.blur();
          const x = 180, y = 620;
          const there = frame.elementFromPoint(x, y);
          return { x, y, there: there?.closest("button, input") ? there.id : "",
            focus: frame.activeElement?.id ?? "" };
        }`);
        assert.deepEqual([point.there, point.focus === "line"], ["", false], "the point is not empty");
        await tab.tap(point.x, point.y);
        assert.equal(await tab.waitFor(`() => (${inFrame})().activeElement?.id === "line"`), true);
      });

    // After many runs, the line at the prompt and "again" at the end are
    // in view, on a phone's screen.
    withTab("after many runs the line and the button stay in view", null,
      { width: 360, height: 640 }, async (tab) => {
        // (Scrolled to the edge, a box may end a fraction of a pixel past it.)
        const inView = (ids) => ids.filter((id) => {
          const box = document.getElementById(id).getBoundingClientRect();
          return box.top >= 0 && box.bottom < innerHeight + 1;
        });
        await tab.goto(places.served);
        for (let runs = 1; runs <= 5; runs++) {
          await until(tab, atPrompt, prompts[0], runs);
          assert.deepEqual(await tab.evaluate(inView, ["line"]), ["line"], `run ${runs}`);
          await converse(tab, byName("SomeLeftOver"), runs);
          // With where to go on below it.
          await tab.waitFor(() => document.getElementById("say").textContent);
          assert.deepEqual(await tab.evaluate(inView, ["again", "say"]), ["again", "say"],
            `run ${runs}`);
          await tab.click("#again");
        }
      });

    // The page in the settings a school has: forced colours (a high
    // contrast theme), the dark and the light theme, and on paper.
    if (browser.emulates) {
      const settings = [
        { name: "forced colours", features: [{ name: "forced-colors", value: "active" }] },
        { name: "a dark theme", features: [{ name: "prefers-color-scheme", value: "dark" }] },
        { name: "a light theme", features: [{ name: "prefers-color-scheme", value: "light" }] },
      ];
      for (const setting of settings) {
        withTab(`in ${setting.name}, axe-core finds nothing and errors stand out`, null, {},
          async (tab) => {
            await tab.emulate("screen", setting.features);
            await tab.goto(places.served);
            await converse(tab, byName("PupilsThatAreNoNumber"));
            await tab.click("#again");
            await converse(tab, byName("SomeLeftOver"), 2);
            assert.deepEqual(await axeFinds(tab), []);
            const styles = await tab.evaluate(() => {
              const style = (selector) => getComputedStyle(document.querySelector(selector));
              return { again: parseFloat(style("#again").borderTopWidth) > 0 &&
                  style("#again").borderTopStyle !== "none",
                errBold: Number(style(".err").fontWeight) > Number(style(".out").fontWeight) };
            });
            assert.deepEqual(styles, { again: true, errBold: true });
          });
      }
      withTab("printed, the session is black on white, without what is for typing", null, {},
        async (tab) => {
          await tab.emulate("screen", [{ name: "prefers-color-scheme", value: "dark" }]);
          await tab.goto(places.served);
          await converse(tab, byName("SomeLeftOver"));
          await tab.emulate("print", []);
          const printed = await tab.evaluate(() => {
            const shown = (element) => element.getClientRects().length > 0;
            const colours = new Set([...document.querySelectorAll("body, body *")].filter(shown)
              .flatMap((element) => {
                const style = getComputedStyle(element);
                return [style.color, style.borderTopColor];
              }));
            return { shown: ["line", "controls", "say", "again"].filter((id) =>
              shown(document.getElementById(id))),
              colours: [...colours], background: getComputedStyle(document.body).backgroundColor,
              candies: document.querySelectorAll(".share .candy").length };
          });
          assert.deepEqual(printed, { shown: [], colours: ["rgb(0, 0, 0)"],
            background: "rgb(255, 255, 255)", candies: 10 });
        });
    }

    // A page whose program cannot start says why, in Polish, and offers no
    // run that cannot start.
    const failing = [
      { name: "index.html from disk names candies.html", url: "disk", says: "candies.html" },
      { name: "a served folder without its program names it", url: "broken",
        says: browser.jspi ? "candies.wasm" : "candies-asyncify.wasm" },
    ];
    for (const failed of failing) {
      withTab(failed.name, null, {}, async (tab) => {
        await tab.goto(places[failed.url]);
        const seen = await tab.waitFor(`() => {
          const seen = (${look})();
          return seen.state === "failed" && seen.failure ? seen : null;
        }`);
        assert.ok(seen.failure.includes(failed.says), seen.failure);
        assert.ok(!/undefined|null|NaN|\[object/.test(seen.everything), seen.everything);
        assert.equal(seen.again, false, "again is offered");
      });
    }

    // Many a host does not know .wasm and sends it as bytes of no type,
    // which a streaming compile refuses: the page takes the bytes and
    // compiles them whole.
    withTab("a host that sends the program untyped", null, {}, async (tab) => {
      const untyped = await serve(site, { types: { ".wasm": "application/octet-stream" } });
      try {
        await tab.goto(untyped.url);
        const dialogue = byName("SomeLeftOver");
        assertRun((await converse(tab, dialogue)).runs[0], dialogue);
      } finally {
        await untyped.stop();
      }
    });

    // Served, the page keeps itself and its programs once opened: with its
    // server gone it loads and answers; a new release, once seen, replaces
    // the kept copy; and Chromium finds it installable.
    describe("offline", () => {
      const folders = [], servers = [];
      after(async () => {
        await Promise.all(servers.map((each) => each.stop()));
        for (const folder of folders) rmSync(folder, { recursive: true, force: true });
      });
      // The site, or a changed copy, in a folder of its own, served on a
      // port of its own: an origin with nothing kept yet.
      const release = (folder, change = (file, content) => content) => {
        for (const file of readdirSync(site)) {
          writeFileSync(join(folder, file), change(file, readFileSync(join(site, file))));
        }
      };
      const own = async () => {
        const folder = mkdtempSync(join(tmpdir(), "candies-offline-"));
        folders.push(folder);
        release(folder);
        const server = await serve(folder);
        servers.push(server);
        return { folder, server };
      };
      // Asks the page again until fn's answer (which may be a promise) is true.
      const eventually = async (tab, fn, what) => {
        for (let tries = 0; tries < 300; tries++) {
          const answer = await tab.evaluate(fn);
          if (answer) return answer;
          await new Promise((later) => setTimeout(later, 100));
        }
        assert.fail(`never ${what}`);
      };
      // What the page keeps, once its service worker has taken it over.
      const kept = async (tab) => {
        await until(tab, atPrompt, prompts[0]);
        await eventually(tab, () => navigator.serviceWorker?.controller?.state === "activated",
          "a service worker controls the page");
        return tab.evaluate(() => caches.keys());
      };
      // With the server gone, the page still opens and answers.
      const offline = async (tab, { server }) => {
        await server.stop();
        for (const url of [server.url, `${server.url}index.html`]) {
          await tab.goto(url);
          const seen = await converse(tab, byName("SomeLeftOver"));
          assertRun(seen.runs[0], byName("SomeLeftOver"));
        }
      };

      withTab("once opened, the page loads and answers with its server gone", null, {},
        async (tab) => {
          const place = await own();
          await tab.goto(place.server.url);
          assert.deepEqual(await kept(tab), [keptAs]);
          await offline(tab, place);
        });

      withTab("a new release replaces the kept copy", null, {}, async (tab) => {
        const place = await own();
        await tab.goto(place.server.url);
        assert.deepEqual(await kept(tab), [keptAs]);
        // The next release: another version, and a page that says so.
        release(place.folder, (file, content) => {
          if (file === "sw.js") {
            const next = content.toString().replace(JSON.stringify(keptAs), '"candies-next"');
            assert.notEqual(next, content.toString(), "sw.js names no version");
            return next;
          }
          return file === "index.html"
            ? content.toString().replace("<title>Cukierki</title>", "<title>Cukierki, nowe</title>")
            : content;
        });
        await tab.goto(place.server.url);
        assert.equal(await tab.evaluate(() => document.title), "Cukierki, nowe",
          "the page kept from before came instead of the site's");
        await until(tab, atPrompt, prompts[0]);
        await eventually(tab, async () => (await caches.keys()).join() === "candies-next",
          "the new release's copies alone are kept");
        await offline(tab, place);
        assert.equal(await tab.evaluate(() => document.title), "Cukierki, nowe");
      });

      if (browser.name === "chromium") {
        withTab("Chromium finds the served page installable", null, {}, async (tab) => {
          const place = await own();
          await tab.goto(place.server.url);
          await kept(tab);
          assert.deepEqual(await tab.installabilityErrors(), []);
        });
      }
    });

    // Until the program is there the loading text says so, and what is
    // typed meanwhile is kept for the first prompt.
    test("the loading text stays while the program downloads", async () => {
      const slow = await serve(site, { hold: true });
      const tab = await engine.open(null);
      try {
        await tab.goto(slow.url);
        let seen = await until(tab, (seen) => seen.focus === "line");
        assert.equal(seen.state, "loading");
        assert.equal(seen.loading, "Wczytywanie…");
        assert.equal(seen.loadingInLog, false);
        await tab.type("10");
        slow.release();
        seen = await until(tab, atPrompt, prompts[0]);
        assert.equal(seen.loading, null);
        await tab.enter();
        await until(tab, atPrompt, prompts[1]);
        await hand(tab, byName("SomeLeftOver").answers[1]);
        seen = await until(tab, ended);
        assertRun(seen.runs[0], byName("SomeLeftOver"));
      } finally {
        await tab.close();
        await slow.stop();
      }
    });
  });
}

// What the page's tests and its bench share: a server for the page's folder,
// and Debian's three browser engines, each driven through one small
// interface. Chromium speaks its DevTools protocol and Firefox ESR WebDriver
// BiDi, both through puppeteer-core (which downloads no browser); WebKitGTK
// has only classic WebDriver (WebKitWebDriver driving MiniBrowser), spoken
// here with plain HTTP calls, on an X display of its own.
import { spawn } from "node:child_process";
import { createReadStream, existsSync, mkdtempSync, readFileSync, readdirSync, readlinkSync,
  rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createServer as createNetServer } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { createGzip } from "node:zlib";

const here = new URL(".", import.meta.url).pathname;

// The folder as a static host serves it, on 127.0.0.1 at a port the system
// picks. With hold, each program (.wasm) is answered only once release() is
// called, so that a test sees the page while its program is still on the way
// without timing anything. With compress, what the browser accepts gzipped
// is sent so, as a school's host would. types: content types in place of
// ours, by extension.
const types = { ".html": "text/html; charset=utf-8", ".wasm": "application/wasm",
  ".js": "text/javascript", ".png": "image/png", ".svg": "image/svg+xml",
  ".webmanifest": "application/manifest+json" };
export async function serve(site, { hold = false, compress = false, types: theirs = {} } = {}) {
  let release;
  const released = hold ? new Promise((go) => { release = go; }) : Promise.resolve();
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
    const file = join(site, path.endsWith("/") ? join(path, "index.html") : path);
    if (!file.startsWith(site) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404, { "content-type": "text/plain" }).end("not found\n");
      return;
    }
    if (extname(file) === ".wasm") await released;
    const gzip = compress && /\bgzip\b/.test(request.headers["accept-encoding"] ?? "");
    const type = theirs[extname(file)] ?? types[extname(file)] ?? "application/octet-stream";
    response.writeHead(200, { "content-type": type,
      "cache-control": "no-store", ...(gzip ? { "content-encoding": "gzip" } : {}) });
    const content = createReadStream(file);
    (gzip ? content.pipe(createGzip()) : content).pipe(response);
  });
  // A browser keeps connections open; closing the server waits for none.
  const sockets = new Set();
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((listening) => server.listen(0, "127.0.0.1", listening));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    release: () => release?.(),
    stop: () => {
      release?.();
      for (const socket of sockets) socket.destroy();
      return new Promise((closed) => server.close(closed));
    },
  };
}

// A child process that is ended with the tests, even when they fail.
const children = new Set();
process.on("exit", () => { for (const child of children) child.kill("SIGKILL"); });
function start(command, args, options) {
  const child = spawn(command, args, options);
  children.add(child);
  child.on("exit", () => children.delete(child));
  return child;
}
function end(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((ended) => {
    child.on("exit", ended);
    child.kill();
  });
}

const asRoot = process.getuid?.() === 0;

// ---- Chromium and Firefox, through puppeteer-core

async function puppeteer() {
  return (await import("puppeteer-core")).default;
}

// The page's functions may come as source text, for the tests that build
// one from parts.
const asFunction = (fn) => typeof fn === "string"
  ? new Function(`return (${fn}).apply(null, arguments);`) : fn;

// A paste of text into the focused element, as the clipboard's paste event
// (no engine here lets a test write the system clipboard without asking).
const pasteIn = (text) => {
  const data = new DataTransfer();
  data.setData("text/plain", text);
  const event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true,
    cancelable: true });
  // Firefox gives a constructed event an empty DataTransfer of its own.
  Object.defineProperty(event, "clipboardData", { value: data });
  (document.activeElement ?? document.body).dispatchEvent(event);
};

// A wait for the page that ran out of time says what it waited for.
function gaveUp(fn, error) {
  const what = String(fn).replace(/\s+/g, " ");
  throw new Error(`gave up waiting for ${what.length > 300 ? `${what.slice(0, 300)}…` : what}: ` +
    error.message, { cause: error });
}

function puppeteerTab(page) {
  // Chromium's DevTools protocol, for what Puppeteer has no call of its own:
  // one session a tab.
  let session;
  const protocol = async (method, params) =>
    (session ??= await page.createCDPSession()).send(method, params);
  return {
    async goto(url) { await page.goto(url); },
    type: (text) => page.keyboard.type(text),
    enter: () => page.keyboard.press("Enter"),
    // Control with the key "d", or "D" as with Caps Lock on.
    async ctrlD(key = "d") {
      await page.keyboard.down("Control");
      await page.keyboard.press(key);
      await page.keyboard.up("Control");
    },
    paste: (text) => page.evaluate(pasteIn, text),
    click: (selector) => page.click(selector),
    tap: (x, y) => page.touchscreen.tap(x, y),
    evaluate: (fn, ...args) => page.evaluate(asFunction(fn), ...args),
    waitFor: (fn, ...args) => page.waitForFunction(asFunction(fn), { timeout: 30_000 }, ...args)
      .then((handle) => handle.jsonValue(), (error) => gaveUp(fn, error)),
    screenshot: (path) => page.screenshot({ path }),
    // Why Chromium would not offer to install the page.
    installabilityErrors: async () =>
      (await protocol("Page.getInstallabilityErrors")).installabilityErrors,
    // The page as printed, or in a colour setting of the system's:
    // [{ name: "forced-colors", value: "active" }].
    // (Puppeteer's own call takes no forced-colors: the protocol's does.)
    emulate: (media, features) => protocol("Emulation.setEmulatedMedia", { media, features }),
    pdf: (path) => page.pdf({ path, format: "A4" }),
    close: () => page.close(),
  };
}

function puppeteerBrowser(launchOptions) {
  return async () => {
    const profile = mkdtempSync(join(tmpdir(), "candies-browser-"));
    const browser = await (await puppeteer()).launch({ headless: true, userDataDir: profile,
      ...launchOptions });
    return {
      // before: functions run in each new document before the page's own
      // scripts; width and height: the viewport, with touch.
      async open(url, { before = [], width = 800, height = 600, cache = true } = {}) {
        const page = await browser.newPage();
        await page.setViewport({ width, height, hasTouch: true });
        if (!cache) await page.setCacheEnabled(false);
        for (const script of before) await page.evaluateOnNewDocument(script);
        const tab = puppeteerTab(page);
        if (url) await tab.goto(url);
        return tab;
      },
      async close() {
        await browser.close();
        rmSync(profile, { recursive: true, force: true });
      },
    };
  };
}

// ---- WebKitGTK, through WebKitWebDriver's classic W3C WebDriver

// Debian keeps it in the library folder of the machine's architecture.
const multiarch = { x64: "x86_64-linux-gnu", arm64: "aarch64-linux-gnu", ia32: "i386-linux-gnu",
  ppc64: "powerpc64le-linux-gnu", s390x: "s390x-linux-gnu" }[process.arch];
const miniBrowser = `/usr/lib/${multiarch}/webkit2gtk-4.1/MiniBrowser`;

// An X server on a display it picks itself and names on a file descriptor.
async function xvfb() {
  const server = start("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24",
    "-nolisten", "tcp"], { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const display = await new Promise((found, failed) => {
    let said = "";
    server.stdio[3].on("data", (data) => {
      said += data;
      if (said.includes("\n")) found(`:${said.trim()}`);
    });
    server.on("exit", (code) => failed(new Error(`Xvfb exited with ${code}`)));
  });
  return { display, stop: () => end(server) };
}

// A port that was free a moment ago, for a server that cannot pick its own.
function freePort() {
  return new Promise((found) => {
    const probe = createNetServer();
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => found(port));
    });
  });
}

// Whether the process listens on the port: one of its descriptors is a
// listening socket of that port in /proc/net/tcp or tcp6.
function listensOn(pid, port) {
  const local = `:${port.toString(16).toUpperCase().padStart(4, "0")}`;
  const sockets = ["tcp", "tcp6"].flatMap((table) =>
    readFileSync(`/proc/net/${table}`, "utf8").split("\n").slice(1))
    .map((row) => row.trim().split(/\s+/))
    .filter((fields) => fields[1]?.endsWith(local) && fields[3] === "0A")
    .map((fields) => `socket:[${fields[9]}]`);
  try {
    return readdirSync(`/proc/${pid}/fd`).some((fd) => {
      try {
        return sockets.includes(readlinkSync(`/proc/${pid}/fd/${fd}`));
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
}

const keys = { Enter: "\uE007", Shift: "\uE008", Control: "\uE009" };

async function webkit() {
  const x = await xvfb();
  // The port is taken between freePort() and the driver's listen when
  // another process picks it meanwhile (as a second run of these tests on
  // the machine may): the driver then exits, and another port is picked. A
  // driver that answers on the port is not enough: it may be the other's,
  // whose browser is on the other's display.
  let driver, port;
  for (let ports = 0; ; ports++) {
    port = await freePort();
    driver = start("/usr/bin/WebKitWebDriver", [`--port=${port}`],
      { env: { ...process.env, DISPLAY: x.display }, stdio: "ignore" });
    const since = Date.now();
    const running = () => driver.exitCode === null && driver.signalCode === null;
    while (running() && !listensOn(driver.pid, port)) {
      if (Date.now() - since > 30_000) {
        throw new Error(`WebKitWebDriver did not listen on port ${port} within 30 s`);
      }
      await new Promise((later) => setTimeout(later, 20));
    }
    if (running()) break;
    if (ports === 10) throw new Error(`WebKitWebDriver could not listen on any of 10 ports`);
  }
  const base = `http://127.0.0.1:${port}`;
  async function call(method, path, body) {
    const response = await fetch(base + path, { method,
      headers: { "content-type": "application/json; charset=utf-8" },
      body: body === undefined ? undefined : JSON.stringify(body) });
    const { value } = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${value.error}: ${value.message}`);
    return value;
  }
  const { sessionId } = await call("POST", "/session", { capabilities: { alwaysMatch: {
    "webkitgtk:browserOptions": { binary: miniBrowser, args: ["--automation"] } } } });
  const session = (method, path, body) => call(method, `/session/${sessionId}${path}`, body);
  await session("POST", "/timeouts", { script: 30_000, pageLoad: 30_000 });
  const run = (fn, args) => session("POST", "/execute/sync",
    { script: `return (${fn}).apply(null, arguments);`, args });
  const actions = (type, steps) => session("POST", "/actions",
    { actions: [{ type, id: type, ...(type === "pointer" ? { parameters: { pointerType: "mouse" } } : {}),
      actions: steps }] });
  const press = (...values) => actions("key", [
    ...values.map((value) => ({ type: "keyDown", value })),
    ...values.reverse().map((value) => ({ type: "keyUp", value }))]);
  const tab = {
    goto: (url) => session("POST", "/url", { url }),
    // One key at a time, as the pupil types.
    type: (text) => actions("key", [...text].flatMap((value) =>
      [{ type: "keyDown", value }, { type: "keyUp", value }])),
    enter: () => press(keys.Enter),
    // With Control held, WebKitGTK gives the letter as the key in lower
    // case whatever it is sent, save with Shift: "D", as with Caps Lock on,
    // comes so, which the page takes as it takes Caps Lock's.
    ctrlD: (key = "d") => key === "d" ? press(keys.Control, "d")
      : press(keys.Control, keys.Shift, key),
    paste: (text) => run(pasteIn, [text]),
    async click(selector) {
      const element = await session("POST", "/element", { using: "css selector", value: selector });
      await session("POST", `/element/${Object.values(element)[0]}/click`, {});
    },
    // MiniBrowser takes no touch actions; a tap is a click at the point.
    tap: (x, y) => actions("pointer", [
      { type: "pointerMove", x: Math.round(x), y: Math.round(y), origin: "viewport" },
      { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]),
    evaluate: (fn, ...args) => run(fn, args),
    // Asks the page again until the function returns something true.
    waitFor: (fn, ...args) => session("POST", "/execute/async", { script: `
        const done = arguments[arguments.length - 1];
        const args = [...arguments].slice(0, -1);
        (function ask() {
          const value = (${fn}).apply(null, args);
          if (value) done(value); else setTimeout(ask, 10);
        })();`, args }).catch((error) => gaveUp(fn, error)),
    async screenshot(path) {
      writeFileSync(path, Buffer.from(await session("GET", "/screenshot"), "base64"));
    },
    close: () => session("POST", "/url", { url: "about:blank" }),
  };
  return {
    // MiniBrowser's window is no narrower than its toolbar; before is not
    // available in classic WebDriver (nor needed: WebKit has no
    // WebAssembly.Suspending to hide).
    async open(url, { before = [], width = 800, height = 600 } = {}) {
      if (before.length) throw new Error("WebKitWebDriver runs nothing before a page's scripts");
      await session("POST", "/window/rect", { width, height });
      if (url) await tab.goto(url);
      return tab;
    },
    async close() {
      await session("DELETE", "").catch(() => {});
      await end(driver);
      await x.stop();
    },
  };
}

// The engines, one row each: what each needs on this machine, and whether it
// has the promise integration (JSPI) that lets the page take the program as
// built; without it the page takes the asyncify program. Only Chromium's
// driver emulates print and the system's colour settings (emulates).
export const chromiumFlags = [...(asRoot ? ["--no-sandbox"] : []), "--disable-gpu",
  "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync"];
export const browsers = [
  { name: "chromium", jspi: true, emulates: true,
    needs: ["/usr/bin/chromium", join(here, "node_modules", "puppeteer-core")],
    launch: puppeteerBrowser({ browser: "chrome", executablePath: "/usr/bin/chromium",
      args: chromiumFlags }) },
  { name: "firefox-esr", jspi: true,
    needs: ["/usr/bin/firefox-esr", join(here, "node_modules", "puppeteer-core")],
    launch: puppeteerBrowser({ browser: "firefox", protocol: "webDriverBiDi",
      executablePath: "/usr/bin/firefox-esr" }) },
  { name: "webkit", jspi: false,
    needs: ["/usr/bin/WebKitWebDriver", miniBrowser, "/usr/bin/Xvfb"], launch: webkit },
];

// What a browser lacks on this machine, or null.
export function lacking(browser) {
  return browser.needs.find((path) => !existsSync(path)) ?? null;
}

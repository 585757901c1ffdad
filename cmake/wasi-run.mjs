// node --no-warnings cmake/wasi-run.mjs PROGRAM.wasm [ARGUMENTS...]
//
// Runs a WASI (preview1) program with Node's built-in WASI: the program gets
// this process's standard input, output and error as its descriptors 0, 1
// and 2, its arguments, no environment and no folder, and its exit status is
// this process's. --no-warnings keeps Node's notice that its WASI is
// experimental off standard error, which belongs to the program.
//
// Nothing here may touch process.stdin, stdout or stderr (nor import names
// from node:process, which reads them all): Node then opens the standard
// streams its own way, a terminal reopened and every descriptor made
// non-blocking, and the program's reads and writes fail with EAGAIN.
import { readFile } from "node:fs/promises";
import { WASI } from "node:wasi";

const [program, ...args] = process.argv.slice(2);
const wasi = new WASI({ version: "preview1", args: [program, ...args], env: {},
                        returnOnExit: true });
const module = await WebAssembly.compile(await readFile(program));
// wasiImport rather than getImportObject(), which Node 18 (Debian 12's) lacks.
const instance = await WebAssembly.instantiate(
  module, { wasi_snapshot_preview1: wasi.wasiImport });
process.exit(wasi.start(instance));

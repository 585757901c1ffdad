// node --no-warnings --no-turbo-fast-api-calls cmake/wasi-run.mjs PROGRAM.wasm [ARGUMENTS...]
//
// Runs a WASI (preview1) program with Node's built-in WASI: the program gets
// this process's standard input, output and error as its descriptors 0, 1
// and 2, its arguments, no environment and no folder, and its exit status is
// this process's. --no-warnings keeps Node's notice that its WASI is
// experimental off standard error, which belongs to the program. Without
// --no-turbo-fast-api-calls, Node 20 dies of SIGSEGV once its WASI has
// served a program whose memory grew (libc++ keeps every digit of a number
// it reads); Node 18 takes the flag and runs the same.
//
// Nothing here may touch process.stdin, stdout or stderr (nor import names
// from node:process, which reads them all): Node then opens each its own
// way, a terminal reopened, a terminal or a pipe made non-blocking, and the
// program's reads fail with EAGAIN where they should wait, and so do its
// writes to a pipe that is full (a test stops a run so, in a write).
import { openSync, readFileSync, readlinkSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { WASI } from "node:wasi";

// Before any script runs, Node opens /dev/null, for reading and writing, in
// place of a closed descriptor 0, 1 or 2, where the program would read an
// empty input and write into nothing as if it had succeeded. On Linux /proc
// tells that from a /dev/null the caller opened (a shell's < opens it for
// reading only, > for writing only): the program is then given, in its
// place, a /dev/null open the other way only, where each of its reads or
// writes fails, as on a closed descriptor. Without /proc it cannot tell, and
// a /dev/null opened for both (<>/dev/null) is taken for a closed
// descriptor too.
const O_ACCMODE = 3, O_RDWR = 2;
function closedBeforeNode(fd) {
  try {
    const flags = /^flags:\s*([0-7]+)$/m.exec(readFileSync(`/proc/self/fdinfo/${fd}`, "latin1"));
    return (parseInt(flags[1], 8) & O_ACCMODE) === O_RDWR &&
      readlinkSync(`/proc/self/fd/${fd}`) === "/dev/null";
  } catch {
    return false;
  }
}
const [stdin, stdout, stderr] = [0, 1, 2].map((fd) =>
  closedBeforeNode(fd) ? openSync("/dev/null", fd === 0 ? "w" : "r") : fd);

const [program, ...args] = process.argv.slice(2);
const wasi = new WASI({ version: "preview1", args: [program, ...args], env: {},
                        stdin, stdout, stderr, returnOnExit: true });
const module = await WebAssembly.compile(await readFile(program));
// wasiImport rather than getImportObject(), which Node 18 (Debian 12's) lacks.
const instance = await WebAssembly.instantiate(
  module, { wasi_snapshot_preview1: wasi.wasiImport });
process.exit(wasi.start(instance));

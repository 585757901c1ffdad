// The suite of candies. It runs a candies program as a child process, the way
// a person or a script would, and compares its standard output, standard
// error and exit status byte for byte, for every run in the table of cases
// (cases.txt) and the runs that need more than an input; it has binutils read
// the program's file for the hardening its build promises; and it keeps the
// manual page and the READMEs true to the program's texts and cases.
//
// The program is the one built beside the suite, or any other that
// CANDIES_PROGRAM names (the one installed, say). A program built for another
// platform runs through the launcher that CANDIES_LAUNCHER names (wine,
// qemu-aarch64), as each run of the suite decides for itself from the program:
// a Windows program writes "\r\n" line ends, and the runs that cannot apply to
// a program (a limit that would bound its launcher, a terminal on Windows)
// are left out of the run by design, and named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

// POSIX leaves this declaration to the program (glibc's unistd.h has one as
// well; macOS's has none).
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string from_environment(const char* name, std::string_view otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : std::string(otherwise);
}

// The program the tests run, and the words that start it (the launcher's
// first, blank-separated).
const std::string& program_path() {
  static const std::string path =
      from_environment("CANDIES_PROGRAM", CANDIES_BUILT_PROGRAM);
  return path;
}

const std::vector<std::string>& launcher() {
  static const std::vector<std::string> words = [] {
    std::istringstream line(
        from_environment("CANDIES_LAUNCHER", CANDIES_BUILT_LAUNCHER));
    return std::vector<std::string>(std::istream_iterator<std::string>(line),
                                    {});
  }();
  return words;
}

// Our own CI (.ci/run) installs every tool and device a test needs and says
// so with CANDIES_STRICT=1: there a test that would be skipped for a missing
// one fails instead. Anywhere else, a packager's CI too (which sets CI), it
// is a skip, with the reason.
bool strict() { return from_environment("CANDIES_STRICT", "") == "1"; }

#define SKIP_FOR_MISSING(what)                                          \
  do {                                                                  \
    if (strict()) {                                                     \
      FAIL() << (what) << " is missing, and CANDIES_STRICT=1 needs it"; \
    }                                                                   \
    GTEST_SKIP() << (what) << " is missing";                            \
  } while (false)

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Long enough for a slow sanitizer build or an emulator, short enough that a
// prompt that is never flushed fails the test instead of hanging it.
constexpr auto kPatience = 20s;

// How much the tests read from the program's output, or from a file, at once.
constexpr std::size_t kChunk = 4096;

// The table of cases, tests/cases.txt: the program's texts, each written once,
// and every run that needs nothing but an input, by kind. The file says its
// format.
struct Case {
  std::string name;
  std::string input;
  // The exit status; for a killed row, how many prompts come before the
  // write that is killed.
  int status = -1;
  std::string out;  // the names of the texts written, as in the table
  std::string err;
  std::string left;  // what the next reader of the input file gets
};

struct Table {
  std::map<std::string, std::string, std::less<>> texts;
  // The rows of each kind: "" for a dialogue, "shared", "killed",
  // "unwritable".
  std::map<std::string, std::vector<Case>, std::less<>> rows;
  // The page rows, each its fields as read, the name without the kind.
  std::vector<std::vector<std::string>> pages;
  std::vector<std::string> problems;  // lines that could not be read
};

std::string_view trimmed(std::string_view field) {
  const auto first = field.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return field.substr(first, field.find_last_not_of(" \t") - first + 1);
}

// The table's escapes: \n \r \t \v \f, \s for a blank, \\ for a backslash;
// any other is a mistake in the table.
std::string decoded(std::string_view field,
                    std::vector<std::string>& problems) {
  std::string text;
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] != '\\') {
      text += field[at];
      continue;
    }
    const char escape = ++at < field.size() ? field[at] : '\0';
    constexpr std::string_view kEscapes = "nrtvfs\\";
    constexpr std::string_view kMeanings = "\n\r\t\v\f \\";
    const auto which = kEscapes.find(escape);
    if (escape == '\0' || which == std::string_view::npos) {
      problems.push_back("unknown escape in: " + std::string(field));
      continue;
    }
    text += kMeanings[which];
  }
  return text;
}

// How many fields a row of each kind has, and the largest number its third
// field may hold (-1: it holds none). A page row is the web page's own: its
// escapes are checked here, and nothing else.
struct RowKind {
  std::string_view name;
  std::size_t fields;
  int largest = -1;
};
constexpr RowKind kRowKinds[] = {
    {"", 5, 1}, {"shared", 6, 1}, {"killed", 4, 2}, {"unwritable", 2}};

Table load_table(const std::string& path) {
  constexpr std::string_view kText = "text ";
  constexpr std::string_view kEquals = " = ";
  Table table;
  std::ifstream file(path);
  if (!file) table.problems.push_back("cannot read " + path);
  std::string line;
  while (std::getline(file, line)) {
    const std::string_view content = trimmed(line);
    if (content.empty() || content.front() == '#') continue;
    if (content.starts_with(kText)) {
      const auto equals = content.find(kEquals);
      if (equals == std::string_view::npos) {
        table.problems.push_back("a text with no \" = \": " + line);
        continue;
      }
      table.texts[std::string(
          trimmed(content.substr(kText.size(), equals - kText.size())))] =
          decoded(trimmed(content.substr(equals + kEquals.size())),
                  table.problems);
      continue;
    }
    // A row: fields between bars, the first a name, after the row's kind
    // unless it is a dialogue's.
    std::vector<std::string> fields;
    for (std::string_view rest = content;;) {
      const auto bar = rest.find('|');
      fields.push_back(decoded(trimmed(rest.substr(0, bar)), table.problems));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    std::string kind;
    if (const auto blank = fields[0].find_first_of(" \t");
        blank != std::string::npos) {
      kind = fields[0].substr(0, blank);
      fields[0] = trimmed(std::string_view(fields[0]).substr(blank));
    }
    if (kind == "page") {
      table.pages.push_back(std::move(fields));
      continue;
    }
    const auto* const row_kind =
        std::find_if(std::begin(kRowKinds), std::end(kRowKinds),
                     [&](const RowKind& each) { return each.name == kind; });
    if (row_kind == std::end(kRowKinds)) {
      table.problems.push_back("a row of no known kind: " + line);
      continue;
    }
    const bool numbered = row_kind->largest >= 0 && fields.size() > 2 &&
                          fields[2].size() == 1 && fields[2][0] >= '0' &&
                          fields[2][0] <= '0' + row_kind->largest;
    if (fields.size() != row_kind->fields ||
        (row_kind->largest >= 0 && !numbered)) {
      table.problems.push_back("not a row of its kind: " + line);
      continue;
    }
    Case row;
    row.name = fields[0];
    row.input = fields[1];
    if (numbered) row.status = fields[2][0] - '0';
    // The fields after the number, in the order of the row's kind.
    const std::vector<std::string*> rest =
        kind == "killed" ? std::vector{&row.left}
                         : std::vector{&row.out, &row.err, &row.left};
    for (std::size_t field = 3; field < fields.size(); ++field) {
      *rest[field - 3] = fields[field];
    }
    table.rows[kind].push_back(row);
  }
  return table;
}

const Table& table() {
  static const Table loaded =
      load_table(std::string(CANDIES_SOURCE_DIR) + "/tests/cases.txt");
  return loaded;
}

// The rows of one kind, as pointers that a test's parameters can hold.
std::vector<const Case*> rows(std::string_view kind) {
  std::vector<const Case*> found;
  if (const auto each = table().rows.find(kind); each != table().rows.end()) {
    for (const Case& row : each->second) found.push_back(&row);
  }
  return found;
}

// The program's file, read once: what it is built for, and with what.
struct ProgramFile {
  std::string bytes;
  bool is_elf() const {
    return bytes.starts_with(
        "\x7f"
        "ELF");
  }
  bool is_windows() const { return bytes.starts_with("MZ"); }
  bool is_wasm() const {
    return bytes.starts_with(std::string_view("\0asm", 4));
  }
  // Read through libc++, which keeps every digit of a number in memory. A
  // WASI module is built with libc++, wasm32's only C++ library, and its
  // stripped file names none.
  bool uses_libcxx() const { return is_wasm() || contains("libc++"); }
  bool is_sanitized() const { return contains("__asan_init"); }
  bool contains(std::string_view text) const {
    return bytes.find(text) != std::string::npos;
  }
};

const ProgramFile& program_file() {
  static const ProgramFile file{read_file(program_path())};
  return file;
}

// Line ends as the program writes them: Windows writes "\r\n" in text mode.
std::string with_crlf(std::string_view text) {
  std::string converted;
  for (const char each : text) {
    if (each == '\n') converted += '\r';
    converted += each;
  }
  return converted;
}

std::string as_written(std::string_view text) {
  return program_file().is_windows() ? with_crlf(text) : std::string(text);
}

// `text` with each `pattern` in it made `replacement`.
std::string replaced(std::string text, std::string_view pattern,
                     std::string_view replacement) {
  for (auto at = text.find(pattern); at != std::string::npos;
       at = text.find(pattern, at + replacement.size())) {
    text.replace(at, pattern.size(), replacement);
  }
  return text;
}

// What the program under test writes for the texts named, as the table gives
// them ("prompts result(3,1)": the values go where the text has %1 and %2;
// "-" is nothing).
std::string texts(std::string_view named) {
  std::string written;
  std::istringstream words{std::string(named)};
  std::string word;
  while (words >> word) {
    if (word == "-") continue;
    const auto open = word.find('(');
    const auto found = table().texts.find(word.substr(0, open));
    if (found == table().texts.end()) {
      ADD_FAILURE() << "no text named in: " << word;
      continue;
    }
    std::string text = found->second;
    if (open != std::string::npos && word.ends_with(')')) {
      std::istringstream values(word.substr(open + 1, word.size() - open - 2));
      std::string value;
      for (char number = '1'; std::getline(values, value, ','); ++number) {
        text = replaced(text, std::string{'%', number}, value);
      }
    }
    written += text;
  }
  return as_written(written);
}

// Each prompt of the prompts text, as the program writes them: each ends at
// its colon. (The page's tests, web/page.test.mjs, split them so too, and web/
// bench.mjs counts the colons on the page's screen.)
std::vector<std::string> each_prompt(std::string_view prompts) {
  std::vector<std::string> each;
  for (std::size_t at = 0, colon = 0;
       (colon = prompts.find(':', at)) != std::string_view::npos;
       at = colon + 1) {
    each.emplace_back(prompts.substr(at, colon + 1 - at));
  }
  return each;
}

std::string first_prompt() { return each_prompt(texts("prompts")).at(0); }

struct Outcome {
  std::string out;
  std::string err;
  int exit_code = -1;  // stays -1 unless the program exited by itself
  int signal = 0;      // the signal that ended it, if one did
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* os) {
  *os << "{out: " << testing::PrintToString(outcome.out)
      << ", err: " << testing::PrintToString(outcome.err)
      << ", exit code: " << outcome.exit_code << ", signal: " << outcome.signal
      << "}";
}

// What a run that exits by itself is expected to leave.
Outcome exits_with(int exit_code, std::string_view out,
                   std::string_view err = "") {
  return {std::string(out), std::string(err), exit_code, 0};
}

// Where the program's standard output goes: a pipe the test reads (alone, or
// shared with standard error, as 2>&1 does), a pipe nobody reads any more,
// /dev/full, /dev/null opened as a shell's > opens it (for writing only),
// nowhere at all, or a descriptor the test opened, alone or with standard
// error too. A file with room for the prompts only is a descriptor the test
// opens for each run (UnwritableOutput).
struct Stdout {
  enum Kind {
    kPipe,
    kPipeWithStderr,
    kPipeWithNoReader,
    kFullDevice,
    kNullDevice,
    kClosed,
    kDescriptor,
    kDescriptorWithStderr,
    kFileWithRoomForThePromptsOnly
  } kind = kPipe;
  int fd = -1;
};

void PrintTo(const Stdout& where, std::ostream* os) {
  *os << (where.kind == Stdout::kFullDevice         ? "FullDevice"
          : where.kind == Stdout::kNullDevice       ? "NullDevice"
          : where.kind == Stdout::kClosed           ? "ClosedDescriptor"
          : where.kind == Stdout::kPipeWithNoReader ? "PipeWithNoReader"
          : where.kind == Stdout::kFileWithRoomForThePromptsOnly
              ? "FileWithRoomForThePromptsOnly"
              : "Pipe");
}

// Where the program's standard input comes from: a pipe the test writes to, a
// descriptor the test opened and keeps (so that it can look at the file
// afterwards), or none at all.
struct Stdin {
  enum Kind { kPipe, kDescriptor, kClosed } kind = kPipe;
  int fd = -1;
};

// An environment of 4 KB, about what a shell hands on, for the runs under a
// stack limit: the environment's strings take the same stack.
std::vector<std::string> environment_of_four_kilobytes() {
  constexpr std::size_t kSize = 4096;
  const std::string name = "CANDIES_TEST_FILLER=";
  return {name + std::string(kSize - name.size() - 1, 'x')};
}

// A command started over pipes: the program under test (through its launcher),
// or a tool. Its input is written with blocking writes, so each piece must fit
// in a pipe's buffer (64 KiB on Linux) unless the command reads as it goes.
class Child {
 public:
  struct Options {
    Stdout out;
    Stdin in;
    // Given to a shell's ulimit ("-s 24", say) that then starts the command,
    // as a script would.
    std::string limit;
    // With the limit, SIGXFSZ ignored (trap '' XFSZ, which survives exec): a
    // write beyond a file size limit then fails instead of ending the run.
    bool ignores_file_size_signal = false;
    // The command's environment, if not the test's own.
    std::optional<std::vector<std::string>> environment;
    // Words after the program's name.
    std::vector<std::string> arguments;
  };
  static Options writing_to(Stdout out) {
    Options options;
    options.out = out;
    return options;
  }
  static Options reading_from(Stdin input) {
    Options options;
    options.in = input;
    return options;
  }
  // A stack or memory limit, with an environment of the size a shell gives.
  static Options under(std::string limit) {
    Options options;
    options.limit = std::move(limit);
    options.environment = environment_of_four_kilobytes();
    return options;
  }

  // The program under test.
  explicit Child(const Options& options) : Child(program_command(), options) {}
  Child() : Child(Options{}) {}

  Child(std::vector<std::string> command, const Options& options) {
    command.insert(command.end(), options.arguments.begin(),
                   options.arguments.end());
    // A program that stops reading early must not take the test down with it.
    EXPECT_NE(signal(SIGPIPE, SIG_IGN), SIG_ERR);

    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (options.in.kind == Stdin::kPipe) open_pipe(in_pipe);
    const Stdout::Kind out = options.out.kind;
    const bool shared = out == Stdout::kPipeWithStderr;
    if (out == Stdout::kPipe || shared || out == Stdout::kPipeWithNoReader) {
      open_pipe(out_pipe);
    }
    if (out == Stdout::kPipeWithNoReader) {
      close(out_pipe[0]);
      out_pipe[0] = -1;
    }
    if (out != Stdout::kDescriptorWithStderr && !shared) open_pipe(err_pipe);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (options.in.kind) {
      case Stdin::kPipe:
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
        break;
      case Stdin::kDescriptor:
        posix_spawn_file_actions_adddup2(&actions, options.in.fd, STDIN_FILENO);
        break;
      case Stdin::kClosed:
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
        break;
    }
    switch (out) {
      case Stdout::kPipe:
      case Stdout::kPipeWithStderr:
      case Stdout::kPipeWithNoReader:
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
        break;
      case Stdout::kFullDevice:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full",
                                         O_WRONLY, 0);
        break;
      case Stdout::kNullDevice:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                         O_WRONLY, 0);
        break;
      case Stdout::kClosed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
      case Stdout::kDescriptor:
      case Stdout::kFileWithRoomForThePromptsOnly:
      case Stdout::kDescriptorWithStderr:
        posix_spawn_file_actions_adddup2(&actions, options.out.fd,
                                         STDOUT_FILENO);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions,
                                     out == Stdout::kDescriptorWithStderr
                                         ? options.out.fd
                                     : shared ? out_pipe[1]
                                              : err_pipe[1],
                                     STDERR_FILENO);

    // The ignored SIGPIPE would otherwise be inherited by the program; and
    // SIGXFSZ ends it as usual, whatever the test runner left it as.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    if (!options.limit.empty()) {
      const std::string trap =
          options.ignores_file_size_signal ? "trap '' XFSZ && " : "";
      command.insert(
          command.begin(),
          {"/bin/sh", "-c",
           trap + "ulimit " + options.limit + " && exec \"$@\"", "sh"});
    }
    std::vector<std::string> environment =
        options.environment.value_or(std::vector<std::string>{});
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // pid_ stays -1 unless the program was started: a pid of -1 given to
    // kill or waitpid would mean every process the test may signal.
    pid_t started = -1;
    const int spawn_error =
        posix_spawnp(&started, argv[0], &actions, &attributes, argv.data(),
                     options.environment ? envp.data() : environ);
    if (spawn_error == 0) {
      pid_ = started;
    } else {
      ADD_FAILURE() << "cannot start " << argv[0] << ": "
                    << std::strerror(spawn_error);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);

    for (const int fd : {in_pipe[0], out_pipe[1], err_pipe[1]}) {
      if (fd >= 0) close(fd);
    }
    input_ = in_pipe[1];
    output_ = out_pipe[0];
    errors_ = err_pipe[0];
  }

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {input_, output_, errors_}) {
      if (fd >= 0) close(fd);
    }
  }

  void send(std::string_view text) {
    if (input_ < 0) return;  // standard input is not the test's pipe
    while (!text.empty()) {
      ssize_t written = write(input_, text.data(), text.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return;  // the program has stopped reading
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  // Everything the program has written to stdout so far, once that is at
  // least `size` bytes, or when stdout ends or patience runs out.
  const std::string& stdout_so_far(std::size_t size) {
    collect([&] { return out_.size() >= size; });
    return out_;
  }

  // Ends the input, collects all output and waits for the program to end.
  Outcome finish() {
    if (input_ >= 0) close(input_);
    input_ = -1;
    const bool ended_in_time = collect([] { return false; });
    Outcome outcome{out_, err_};
    if (pid_ <= 0) return outcome;
    if (!ended_in_time) kill(pid_, SIGKILL);

    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
  }

 private:
  static std::vector<std::string> program_command() {
    std::vector<std::string> command = launcher();
    command.push_back(program_path());
    return command;
  }

  // Both ends closed on exec, so that the program holds only what it is
  // given: a write end left open in it would keep its own input from ending.
  static void open_pipe(int (&ends)[2]) {
    EXPECT_EQ(pipe(ends), 0);
    for (const int fd : ends) EXPECT_EQ(fcntl(fd, F_SETFD, FD_CLOEXEC), 0);
  }

  // Reads stdout and stderr until `done` holds or both have ended; false if
  // patience ran out first.
  template <typename Done>
  bool collect(Done done) {
    const auto deadline = Clock::now() + kPatience;
    while (!done() && (output_ >= 0 || errors_ >= 0)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - Clock::now());
      if (left <= 0ms) {
        ADD_FAILURE() << "the program did not answer within "
                      << kPatience.count() << " s";
        return false;
      }
      pollfd fds[] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
      if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
      drain(fds[0], output_, out_);
      drain(fds[1], errors_, err_);
    }
    return true;
  }

  static void drain(const pollfd& polled, int& fd, std::string& into) {
    if (fd < 0 || polled.revents == 0) return;
    char buffer[kChunk];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      close(fd);
      fd = -1;
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string out_;
  std::string err_;
};

Outcome run_with_input(std::string_view input, const Child::Options& options) {
  Child child(options);
  child.send(input);
  return child.finish();
}

Outcome run_with_input(std::string_view input) {
  return run_with_input(input, {});
}

TEST(CaseTable, IsReadWhole) {
  EXPECT_EQ(table().problems, std::vector<std::string>{});
  for (const RowKind& kind : kRowKinds) {
    EXPECT_FALSE(rows(kind.name).empty()) << "no row of kind " << kind.name;
  }
}

// An input's line ends as written in the test, or as Windows writes them: a
// carriage return is white space to the reads.
struct LineEnds {
  bool crlf;
  std::string operator()(std::string_view text) const {
    return crlf ? with_crlf(text) : std::string(text);
  }
};

// Each case of the table, with both kinds of line ends in its input.
struct DialogueCase {
  const Case* test;
  LineEnds line_ends;
  std::string input() const { return line_ends(test->input); }
};

void PrintTo(const DialogueCase& test, std::ostream* os) {
  *os << testing::PrintToString(test.input());
}

std::vector<DialogueCase> dialogue_cases() {
  std::vector<DialogueCase> cases;
  for (const Case* test : rows("")) {
    cases.push_back({test, LineEnds{false}});
    cases.push_back({test, LineEnds{true}});
  }
  return cases;
}

class Dialogue : public testing::TestWithParam<DialogueCase> {};

TEST_P(Dialogue, AnswersWithExactBytesAndStatus) {
  const Case& test = *GetParam().test;
  EXPECT_EQ(run_with_input(GetParam().input()),
            exits_with(test.status, texts(test.out), texts(test.err)));
}

// With both streams on one pipe, as with 2>&1 or on a terminal, every message
// follows the output written before it.
TEST_P(Dialogue, WritesMessagesAfterTheOutputOnOnePipe) {
  const Case& test = *GetParam().test;
  EXPECT_EQ(run_with_input(GetParam().input(),
                           Child::writing_to({Stdout::kPipeWithStderr})),
            exits_with(test.status, texts(test.out) + texts(test.err)));
}

INSTANTIATE_TEST_SUITE_P(Table, Dialogue, testing::ValuesIn(dialogue_cases()),
                         [](const testing::TestParamInfo<DialogueCase>& test) {
                           return test.param.test->name +
                                  (test.param.line_ends.crlf ? "WithCrLf" : "");
                         });

TEST(Prompts, EachIsOnScreenBeforeTheProgramWaits) {
  Child child;
  EXPECT_EQ(child.stdout_so_far(first_prompt().size()), first_prompt());
  child.send("10\n");
  EXPECT_EQ(child.stdout_so_far(texts("prompts").size()), texts("prompts"));
  child.send("4\n");
  EXPECT_EQ(child.finish(), exits_with(0, texts("prompts result(3,1)")));
}

// The program reads no command line: what a user tries first asks for the
// candies all the same.
TEST(Arguments, AreIgnored) {
  Child::Options options;
  options.arguments = {"--help", "--version", "-h", "/?"};
  EXPECT_EQ(run_with_input("10\n4\n", options),
            exits_with(0, texts("prompts result(3,1)")));
}

// Nothing of the program's own needs more stack than a small C program. The
// stack's top lies at a new place in each run, so the test takes many.
TEST(Limits, AnswersOnATwentyFourKibibyteStack) {
  constexpr int kRuns = 20;
  for (int run = 0; run < kRuns; ++run) {
    ASSERT_EQ(run_with_input("10\n4\n", Child::under("-s 24")),
              exits_with(0, texts("prompts result(3,1)")))
        << "run " << run;
  }
}

// The program allocates nothing of its own, so it answers where it can start
// at all, rather than aborting on memory it never needed.
TEST(Limits, AnswersUnderATightMemoryLimit) {
  EXPECT_EQ(run_with_input("10\n4\n", Child::under("-d 300")),
            exits_with(0, texts("prompts result(3,1)")));
}

// libstdc++ reads a number's digits one by one; libc++ keeps them all, leading
// zeros too, so a number longer than the memory it may take is a read error,
// and the run ends in that read, before the second prompt. Where libc++ has no
// exceptions (WASI) its operator new would instead return null, and the
// digits be written from address 0 over the program's memory. The memory is
// bounded by a shell's limit, or by the WASI module's own maximum (64 MiB,
// cmake/wasi.cmake), which binds under Node too; any other build reads the
// zeros through to the answer.
struct LongNumberCase {
  const char* name;
  const char* limit;  // given to ulimit; none: the program's own bound
  std::size_t zeros;  // before "7 3"
};

void PrintTo(const LongNumberCase& test, std::ostream* os) { *os << test.name; }

class LongNumber : public testing::TestWithParam<LongNumberCase> {};

TEST_P(LongNumber, IsAReadErrorWhereItsDigitsOutgrowTheMemory) {
  const LongNumberCase& test = GetParam();
  const std::string input = std::string(test.zeros, '0') + "7 3\n";
  const Outcome outcome = run_with_input(
      input, *test.limit != '\0' ? Child::under(test.limit) : Child::Options{});
  const bool bounded = *test.limit != '\0' || program_file().is_wasm();
  if (bounded && program_file().uses_libcxx()) {
    EXPECT_EQ(outcome, exits_with(1, first_prompt(), texts("read_error")));
  } else {
    EXPECT_EQ(outcome, exits_with(0, texts("prompts result(3,1)")));
  }
}

std::string long_number_name(
    const testing::TestParamInfo<LongNumberCase>& test) {
  return test.param.name;
}

// Under a shell's limit, which bounds a launcher and the sanitizers too.
INSTANTIATE_TEST_SUITE_P(Limits, LongNumber,
                         testing::Values(LongNumberCase{
                             "AMegabyteOfZerosUnderATightMemoryLimit", "-d 300",
                             1'000'000}),
                         long_number_name);
INSTANTIATE_TEST_SUITE_P(Memory, LongNumber,
                         testing::Values(LongNumberCase{
                             "ThirtyMegabytesOfZeros", "", 30'000'000}),
                         long_number_name);

// A number far longer than any buffer is read whole, and clamped: libc++
// keeps every digit, so the program's memory grows as it reads, which Node's
// WASI must survive too.
TEST(LongInput, TenMegabytesOfDigitsAreClamped) {
  constexpr std::size_t kTenMegabytes = 10'000'000;
  const std::string input = std::string(kTenMegabytes, '1') + "\n4\n";
  EXPECT_EQ(run_with_input(input),
            exits_with(1, texts("prompts result(-2147483647,0)"),
                       texts("candies_not_read(2147483647) "
                             "pupils_not_read(0)")));
}

// A regular file as the program's standard input (or output). Test and
// program share one open file description, so the test reads on from wherever
// the program left the offset, as the next command of a script would.
// With `offset`, the content starts there, after a hole that takes no disk,
// and so do the reads.
class SharedFile {
 public:
  explicit SharedFile(std::string_view content, off_t offset = 0) {
    std::string name = testing::TempDir() + "candies-input-XXXXXX";
    fd_ = mkstemp(name.data());
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(fcntl(fd_, F_SETFD, FD_CLOEXEC), 0);
    unlink(name.c_str());
    EXPECT_EQ(lseek(fd_, offset, SEEK_SET), offset);
    EXPECT_EQ(write(fd_, content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
    lseek(fd_, offset, SEEK_SET);
  }
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;
  ~SharedFile() { close(fd_); }

  int fd() const { return fd_; }

  Outcome run_program(Child::Options options = {}) {
    options.in = {Stdin::kDescriptor, fd_};
    Child child(options);
    return child.finish();
  }

  // What the next reader of the file gets.
  std::string rest() {
    std::string rest;
    char buffer[kChunk];
    ssize_t got = 0;
    while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
      rest.append(buffer, static_cast<std::size_t>(got));
    }
    return rest;
  }

 private:
  int fd_ = -1;
};

// A result that could not be written is the one thing reported, also when a
// count was not read: nothing after it can reach a reader. A pipe that nobody
// reads any more ends the program with SIGPIPE at its first write, as it
// would any other; Windows has no such signal, and Node, which runs the WASI
// build, ignores it, so there the write fails instead. A file with room for
// the prompts only takes them, and fails the result, which stays in the
// library's buffer until the program flushes it: only the flush can tell.
class UnwritableOutput
    : public testing::TestWithParam<std::tuple<Stdout, const Case*>> {};

TEST_P(UnwritableOutput, IsReportedAsAFailure) {
  const auto& [where, input] = GetParam();
  if (where.kind == Stdout::kFullDevice && access("/dev/full", W_OK) != 0) {
    SKIP_FOR_MISSING("/dev/full");
  }
  Outcome expected = exits_with(1, "", texts("write_error"));
  if (where.kind == Stdout::kPipeWithNoReader && !program_file().is_windows() &&
      !program_file().is_wasm()) {
    expected = {"", "", -1, SIGPIPE};
  }
  Child::Options options = Child::writing_to(where);
  // The file's size limit, one block (512 bytes to sh's ulimit -f), falls
  // right after the prompts: they start that far before it, after a hole.
  constexpr off_t kBlock = 512;
  const std::string prompts = texts("prompts");
  const off_t start = kBlock - static_cast<off_t>(prompts.size());
  std::optional<SharedFile> file;
  if (where.kind == Stdout::kFileWithRoomForThePromptsOnly) {
    file.emplace("", start);
    options.out.fd = file->fd();
    options.limit = "-f 1";
    options.ignores_file_size_signal = true;
  }
  EXPECT_EQ(run_with_input(input->input, options), expected);
  if (file) {
    ASSERT_EQ(lseek(file->fd(), start, SEEK_SET), start);
    EXPECT_EQ(file->rest(), prompts);
  }
}

std::string unwritable_output_name(
    const testing::TestParamInfo<UnwritableOutput::ParamType>& test) {
  const auto& [where, input] = test.param;
  return testing::PrintToString(where) + input->name;
}

INSTANTIATE_TEST_SUITE_P(
    Stdout, UnwritableOutput,
    testing::Combine(
        testing::Values(Stdout{Stdout::kFullDevice}, Stdout{Stdout::kClosed},
                        Stdout{Stdout::kPipeWithNoReader},
                        Stdout{Stdout::kFileWithRoomForThePromptsOnly}),
        testing::ValuesIn(rows("unwritable"))),
    unwritable_output_name);

// `candies >/dev/null` succeeds: a shell opens /dev/null for writing only,
// and it takes the result as any file would. (Node's WASI runner must not
// take it for the /dev/null Node opens, for both, in place of a closed one.)
TEST(WritableOutput, DevNullOpenedForWritingOnlyTakesTheResult) {
  EXPECT_EQ(run_with_input("10\n4\n", Child::writing_to({Stdout::kNullDevice})),
            exits_with(0, ""));
}

// Each run's input file with its line ends as written in the table and as
// Windows writes them, which must come back to the next reader as they were.
class SharedInput
    : public testing::TestWithParam<std::tuple<const Case*, LineEnds>> {};

TEST_P(SharedInput, IsLeftJustPastTheLastCharacterUsed) {
  const auto& [test, line_ends] = GetParam();
  SharedFile file(line_ends(test->input));
  EXPECT_EQ(file.run_program(),
            exits_with(test->status, texts(test->out), texts(test->err)));
  EXPECT_EQ(file.rest(), line_ends(test->left));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SharedInput,
    testing::Combine(testing::ValuesIn(rows("shared")),
                     testing::Values(LineEnds{false}, LineEnds{true})),
    [](const testing::TestParamInfo<SharedInput::ParamType>& test) {
      return std::get<0>(test.param)->name +
             (std::get<1>(test.param).crlf ? "WithCrLf" : "");
    });

// A run that is ended at a write has given back what its reads did not use
// already. Only such a run shows the give-back: at a normal exit glibc and
// wasi-libc put a seekable standard input's offset back where the reads
// stopped anyway.
//
// Each row runs at the start of its input file, and again past a hole of
// 2 GiB, beyond which a 32-bit C library's own off_t cannot say where the
// reads stopped.
constexpr off_t kPastTwoGibibytes = (off_t{1} << 31) + 1;

struct KilledCase {
  const Case* test;
  off_t offset;  // where the input starts in its file
};

void PrintTo(const KilledCase& test, std::ostream* os) {
  *os << test.test->name << " at " << test.offset;
}

class KilledAtAWrite : public testing::TestWithParam<KilledCase> {
 protected:
  // The output that comes before the write named.
  static std::string before(const Case& test) {
    return test.status == 0   ? ""
           : test.status == 1 ? first_prompt()
                              : texts("prompts");
  }
};

// A signal ends the run at the write: its output is a file under a limit of
// one block (512 bytes to sh's ulimit -f), filled so far that the write named
// is the one that crosses it, and the run dies there of SIGXFSZ.
//
// The limit bounds every process the launcher starts, and what they write to
// the program's standard error lands in the same file: a wineserver that a
// Wine run under the limit starts for want of a running one dies of it at
// once, and its message and Wine's own take the room the prompts were to
// have, so that the run dies before its first read. The file tells such a run
// from one killed where the row says: it then holds the filler and the
// output before the write named, no more and no less. Only then does the
// offset say anything of the program.
TEST_P(KilledAtAWrite, LeavesTheRestOfTheInputToTheNextReader) {
  constexpr std::size_t kBlock = 512;
  const Case& test = *GetParam().test;
  const std::string before = KilledAtAWrite::before(test);
  const std::string filler(kBlock - before.size(), '-');
  SharedFile output(filler);
  ASSERT_EQ(lseek(output.fd(), 0, SEEK_END), static_cast<off_t>(filler.size()));
  SharedFile file(test.input, GetParam().offset);
  Child::Options options =
      Child::writing_to({Stdout::kDescriptorWithStderr, output.fd()});
  options.limit = "-f 1";
  const Outcome outcome = file.run_program(options);

  ASSERT_EQ(lseek(output.fd(), 0, SEEK_SET), 0);
  const std::string written = output.rest();
  const std::string past_filler =
      written.starts_with(filler) ? written.substr(filler.size()) : written;
  ASSERT_TRUE(written.starts_with(filler) &&
              std::string_view(before).starts_with(past_filler))
      << "not killed at the write named: past the filler the output holds "
      << testing::PrintToString(past_filler) << ", where only "
      << testing::PrintToString(before)
      << " belongs (a write before it, the launcher's or the program's, took "
         "the room)";
  ASSERT_EQ(past_filler, before)
      << "killed before the write named: the output holds "
      << testing::PrintToString(past_filler) << " of the "
      << testing::PrintToString(before) << " that comes before it";
  EXPECT_EQ(outcome.signal, SIGXFSZ);
  EXPECT_EQ(file.rest(), test.left);
}

// The same run, stopped in the write by a full pipe and then killed, on a
// build without signals (WASI) too: its output is a pipe of one page, filled
// so far that the write named is the first that does not fit. A write of
// less than a page is made whole or not at all, so the run waits there,
// with nothing of it written, until SIGKILL ends it.
TEST_P(KilledAtAWrite, InAFullPipeLeavesTheRestOfTheInputToTheNextReader) {
  const Case& test = *GetParam().test;
  const std::string before = KilledAtAWrite::before(test);
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const int page = fcntl(ends[1], F_SETPIPE_SZ, 1);
  ASSERT_GT(page, static_cast<int>(before.size()));
  const std::string filler(static_cast<std::size_t>(page) - before.size(), '-');
  ASSERT_EQ(write(ends[1], filler.data(), filler.size()),
            static_cast<ssize_t>(filler.size()));
  SharedFile file(test.input, GetParam().offset);
  Child::Options options =
      Child::writing_to({Stdout::kDescriptorWithStderr, ends[1]});
  options.in = {Stdin::kDescriptor, file.fd()};
  Child child(options);
  close(ends[1]);
  // Until the pipe holds a page and the program waits in a write (libuv,
  // under Node, writes a buffer and what follows it with writev).
  const auto waits_in_a_write = [](const std::string& call) {
    return call.starts_with(std::to_string(SYS_write) + " ") ||
           call.starts_with(std::to_string(SYS_writev) + " ");
  };
  const auto deadline = Clock::now() + kPatience;
  std::string call;
  int queued = 0;
  while (!(waits_in_a_write(call) && queued == page) &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    std::ifstream syscall("/proc/" + std::to_string(child.pid()) + "/syscall");
    std::getline(syscall, call);
    ASSERT_EQ(ioctl(ends[0], FIONREAD, &queued), 0);
  }
  ASSERT_TRUE(waits_in_a_write(call) && queued == page)
      << "the program never waited in a write with the pipe full: " << queued
      << " bytes queued";
  kill(child.pid(), SIGKILL);
  EXPECT_EQ(child.finish().signal, SIGKILL);
  std::string written(static_cast<std::size_t>(page) + 1, '\0');
  written.resize(static_cast<std::size_t>(
      std::max<ssize_t>(read(ends[0], written.data(), written.size()), 0)));
  close(ends[0]);
  EXPECT_EQ(written, filler + before);
  EXPECT_EQ(file.rest(), test.left);
}

std::vector<KilledCase> killed_cases() {
  std::vector<KilledCase> cases;
  for (const Case* test : rows("killed")) {
    cases.push_back({test, 0});
    cases.push_back({test, kPastTwoGibibytes});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Writes, KilledAtAWrite,
                         testing::ValuesIn(killed_cases()),
                         [](const testing::TestParamInfo<KilledCase>& test) {
                           return test.param.test->name +
                                  (test.param.offset == 0 ? ""
                                                          : "PastTwoGibibytes");
                         });

TEST(SharedInput, RunsInALoopOverOneFileEachTakeTheirOwnAnswers) {
  // The blanks are longer than any input buffer, so the third run has to read
  // past them in several blocks.
  constexpr std::size_t kLongerThanABuffer = 200'000;
  SharedFile file("10 4\n7 1\n" + std::string(kLongerThanABuffer, ' ') +
                  "12 5\n-7 3\n");
  EXPECT_EQ(file.run_program(), exits_with(0, texts("prompts result(3,1)")));
  EXPECT_EQ(file.run_program(),
            exits_with(1, texts("prompts"), texts("nobody_to_share_with")));
  EXPECT_EQ(file.run_program(), exits_with(0, texts("prompts result(3,0)")));
  EXPECT_EQ(file.run_program(), exits_with(0, texts("prompts result(-3,-1)")));
  // Past the last pair nothing is left to read, and a run says so.
  EXPECT_EQ(file.run_program(),
            exits_with(1, texts("prompts result(0,0)"),
                       texts("candies_not_read(0) pupils_not_read(0)")));
  EXPECT_EQ(file.rest(), "");
}

// `while candies; do :; done < pairs` ends after the last pair.
TEST(SharedInput, AWhileLoopOverOneFileEnds) {
  SharedFile file("10 4\n12 5\n7 3\n");
  constexpr int kMoreThanEnough = 10;
  int runs = 0;
  Outcome last;
  do {
    last = file.run_program();
    ++runs;
  } while (last.exit_code == 0 && runs < kMoreThanEnough);
  EXPECT_EQ(runs, 4);
  EXPECT_EQ(last, exits_with(1, texts("prompts result(0,0)"),
                             texts("candies_not_read(0) pupils_not_read(0)")));
}

// Input that cannot be read at all is not the end of input: zeros made of it
// must not pass for an answer.
struct UnreadableCase {
  const char* name;
  const char* path;  // opened as standard input; none: standard input closed
  int flags;
};

void PrintTo(const UnreadableCase& test, std::ostream* os) { *os << test.name; }

class UnreadableInput : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableInput, IsReportedAsAFailure) {
  Stdin input{Stdin::kClosed};
  if (GetParam().path != nullptr) {
    input = {Stdin::kDescriptor, open(GetParam().path, GetParam().flags)};
    ASSERT_GE(input.fd, 0);
  }
  Child child(Child::reading_from(input));
  EXPECT_EQ(child.finish(),
            exits_with(1, texts("prompts"), texts("read_error")));
  if (input.fd >= 0) close(input.fd);
}

INSTANTIATE_TEST_SUITE_P(
    Stdin, UnreadableInput,
    testing::Values(UnreadableCase{"Directory", "/",
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC},
                    UnreadableCase{"OpenedForWritingOnly", "/dev/null",
                                   O_WRONLY | O_CLOEXEC},
                    UnreadableCase{"ClosedDescriptor", nullptr, 0}),
    [](const testing::TestParamInfo<UnreadableCase>& test) {
      return test.param.name;
    });

// A non-blocking pipe whose writer is still there but has written only the
// candies: the read of the pupils finds no data yet, which is an error, not
// the end of input.
TEST(UnreadableInput, NonBlockingWithTheSecondCountNotThereYet) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(write(ends[1], "10\n", 3), 3);
  ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  Child child(Child::reading_from({Stdin::kDescriptor, ends[0]}));
  EXPECT_EQ(child.finish(),
            exits_with(1, texts("prompts"), texts("read_error")));
  close(ends[0]);
  close(ends[1]);
}

// A terminal as standard input: a pseudo-terminal, at whose other end the
// test types. A terminal cannot seek, so what a read takes ahead stays for
// the next read.
class Terminal {
 public:
  // A machine may have no pseudo-terminal for the test to open: a chroot
  // without /dev/pts, say. What is missing is then `missing()`.
  Terminal() {
    typing_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char* name = nullptr;
    if (typing_ >= 0 && grantpt(typing_) == 0 && unlockpt(typing_) == 0) {
      name = ptsname(typing_);
    }
    if (name != nullptr) terminal_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_ < 0) {
      const int error = errno;
      missing_ = std::string("a pseudo-terminal (") +
                 (name != nullptr ? name : "posix_openpt") + ": " +
                 std::strerror(error) + ")";
    }
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() {
    for (const int fd : {typing_, terminal_}) {
      if (fd >= 0) close(fd);
    }
  }

  // The program at the terminal, once it asks for the candies; the test
  // keeps only the typing end.
  std::unique_ptr<Child> start_program() {
    auto child = std::make_unique<Child>(
        Child::reading_from({Stdin::kDescriptor, terminal_}));
    close(terminal_);
    terminal_ = -1;
    EXPECT_EQ(child->stdout_so_far(first_prompt().size()), first_prompt());
    return child;
  }
  // Types the candies, and waits for the question about the pupils.
  void type_the_candies(Child& child) {
    type("10\n");
    EXPECT_EQ(child.stdout_so_far(texts("prompts").size()), texts("prompts"));
  }
  const std::string& missing() const { return missing_; }
  void type(std::string_view keys) {
    EXPECT_EQ(write(typing_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }
  // Hangs up once the program waits in a read: a read that starts after the
  // hang-up finds the end of input instead.
  void hang_up_on(const Child& child) {
    const std::string waiting = std::to_string(SYS_read) + " ";
    const auto deadline = Clock::now() + kPatience;
    std::string call;
    while (!call.starts_with(waiting) && Clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
      std::ifstream syscall("/proc/" + std::to_string(child.pid()) +
                            "/syscall");
      std::getline(syscall, call);
    }
    EXPECT_TRUE(call.starts_with(waiting)) << "the program never read";
    close(typing_);
    typing_ = -1;
  }

 private:
  int typing_ = -1;
  int terminal_ = -1;
  std::string missing_;
};

TEST(Terminal, TakesBothCountsFromOneLine) {
  Terminal terminal;
  if (!terminal.missing().empty()) SKIP_FOR_MISSING(terminal.missing());
  const auto child = terminal.start_program();
  terminal.type("10 4\n");
  EXPECT_EQ(child->finish(), exits_with(0, texts("prompts result(3,1)")));
}

// Ctrl-D at the start of a line ends the input: the count not typed by then
// is not read.
TEST(Terminal, EndsTheInputAtCtrlD) {
  Terminal terminal;
  if (!terminal.missing().empty()) SKIP_FOR_MISSING(terminal.missing());
  const auto child = terminal.start_program();
  terminal.type_the_candies(*child);
  terminal.type("\x04");
  EXPECT_EQ(child->finish(), exits_with(1, texts("prompts result(-10,0)"),
                                        texts("pupils_not_read(0)")));
}

// A terminal that hangs up fails the read that waits on it: an error, not the
// end of input.
TEST(Terminal, HangingUpIsAReadError) {
  Terminal terminal;
  if (!terminal.missing().empty()) SKIP_FOR_MISSING(terminal.missing());
  const auto child = terminal.start_program();
  terminal.type_the_candies(*child);
  terminal.hang_up_on(*child);
  EXPECT_EQ(child->finish(),
            exits_with(1, texts("prompts"), texts("read_error")));
}

bool on_path(const std::string& tool) {
  std::istringstream path(from_environment("PATH", "/usr/bin:/bin"));
  std::string folder;
  while (std::getline(path, folder, ':')) {
    folder += '/';
    folder += tool;
    if (access(folder.c_str(), X_OK) == 0) return true;
  }
  return false;
}

// What a tool writes of a file, on standard output and standard error
// together, and how it exits.
Outcome tool_on(const std::vector<std::string>& command) {
  Child::Options options = Child::writing_to({Stdout::kPipeWithStderr});
  options.in = {Stdin::kClosed};
  Child tool(command, options);
  return tool.finish();
}

// What binutils say of the program's file, in their own words whatever the
// locale: readelf reads any ELF class and byte order, objdump a Windows PE.
std::string binutils_on_program(std::vector<std::string> command) {
  const std::string tool = command.front();
  command.insert(command.begin(), {"env", "LC_ALL=C"});
  command.push_back(program_path());
  const Outcome dump = tool_on(command);
  EXPECT_EQ(dump.exit_code, 0) << tool << ": " << dump.out;
  return dump.out;
}

// The line of `dump` that holds `mark`, or none.
std::string line_with(const std::string& dump, std::string_view mark) {
  const auto found = dump.find(mark);
  if (found == std::string::npos) return "";
  const auto start = dump.rfind('\n', found) + 1;  // npos + 1: the first line
  return dump.substr(start, dump.find('\n', found) - start);
}

// Every build, static or dynamic, is a position-independent program with full
// RELRO and a stack that is not executable; a static one names no libraries.
// A Windows program may be loaded anywhere in the 64-bit space, at a new
// address in each run, and executes no data.
TEST(Binary, HasTheHardeningOfItsBuild) {
  const ProgramFile& program = program_file();
  const bool windows = program.is_windows();
  ASSERT_TRUE(windows || program.is_elf())
      << program_path() << " is neither ELF nor PE";
  const std::string tool = windows ? "objdump" : "readelf";
  if (!on_path(tool)) SKIP_FOR_MISSING(tool);
  if (windows) {
    // Each of the DllCharacteristics on a line of its own.
    const std::string dump = binutils_on_program({tool, "-p"});
    for (const char* flag : {"HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT"}) {
      EXPECT_NE(dump.find('\t' + std::string(flag) + '\n'), std::string::npos)
          << flag << " not in:\n"
          << dump;
    }
    EXPECT_EQ(line_with(dump, "relocations stripped"), "") << dump;
    return;
  }
  const std::string dump = binutils_on_program(
      {tool, "--wide", "--file-header", "--program-headers", "--dynamic"});
  // A dynamic program names its loader; a static PIE says PIE in its flags.
  const bool has_loader = !line_with(dump, " INTERP ").empty();
  EXPECT_TRUE(line_with(dump, "  Type:").find(" DYN ") != std::string::npos &&
              (has_loader ||
               line_with(dump, "(FLAGS_1)").find(" PIE") != std::string::npos))
      << "not a position-independent program:\n"
      << dump;
  EXPECT_NE(line_with(dump, " GNU_RELRO "), "") << dump;
  EXPECT_TRUE(line_with(dump, "(FLAGS) ").find("BIND_NOW") !=
                  std::string::npos ||
              line_with(dump, "(FLAGS_1)").find(" NOW") != std::string::npos)
      << "not bound before main:\n"
      << dump;
  // The flags of GNU_STACK, before its alignment: RW, or RWE.
  const std::string stack = line_with(dump, " GNU_STACK ");
  EXPECT_TRUE(!stack.empty() && stack.find("RWE") == std::string::npos)
      << "an executable stack:\n"
      << dump;
  if (!has_loader) {
    EXPECT_EQ(line_with(dump, "(NEEDED)"), "")
        << "a static program that names shared libraries:\n"
        << dump;
  }
}

// Where the running program's code is mapped, read while it waits for its
// first answer.
std::string code_address_of_a_run() {
  Child child;
  EXPECT_EQ(child.stdout_so_far(first_prompt().size()), first_prompt());
  const std::string program = std::filesystem::canonical(program_path());
  std::ifstream maps("/proc/" + std::to_string(child.pid()) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.ends_with(" " + program)) return line.substr(0, line.find('-'));
  }
  ADD_FAILURE() << "no mapping of " << program;
  return "";
}

TEST(Binary, IsMappedAtANewAddressInEachRun) {
  constexpr unsigned long kQueryOnly = 0xffffffff;  // personality(2)
  std::ifstream setting("/proc/sys/kernel/randomize_va_space");
  int randomization = 0;
  if (!(setting >> randomization)) SKIP_FOR_MISSING("/proc");
  // The machine's choice, not the program's: setarch -R, as reproducible
  // builds run, or the kernel's setting.
  if (randomization == 0 ||
      (personality(kQueryOnly) & ADDR_NO_RANDOMIZE) != 0) {
    GTEST_SKIP() << "address space randomisation is off for this process";
  }
  EXPECT_NE(code_address_of_a_run(), code_address_of_a_run());
}

// The words of a text, one blank between each two: how a text reads,
// whichever way an editor, po4a or a table's escapes broke its lines.
std::string words_of(std::string_view text) {
  std::istringstream words{std::string(text)};
  std::string joined;
  for (std::string word; words >> word;) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return joined;
}

// A document's text with roff's \~ and HTML's &nbsp;, a blank at which no
// line breaks (the Polish documents keep a word of one letter with the
// next), as the blank it is. A program's text they quote has none: see
// DocsRendered.)
std::string read_document(const std::string& path) {
  return replaced(replaced(read_file(path), "\\~", " "), "&nbsp;", " ");
}

// The Polish documents, as a teacher hands them to pupils and parents: one
// term for the exit status, never the word for output (wyjście) beside it;
// the perfective, as the program's own messages have it, after "udało się"
// and "da się"; one spelling of the key that ends the input; and one passage
// on how the program's Polish reads: its texts fixed and without Polish
// letters whatever the code page (said in Polish, not the calque "jakiej by
// nie"), the second prompt read with "Ilu" (never glossed "Ile masz
// uczniów", which is not Polish), and the rule by which the fixed
// "cukierkow" reads after each number. The manual and the READMEs say how
// the texts are fixed in the words of those who script them, byte for byte
// and 7-bit ASCII; the lesson sheet, which a teacher reads in class, in
// none of those words. The README also leads to the web page, for a school
// lab with nothing installed, and to the lesson sheet. Lines are compared as
// text, whichever way po4a, HTML or an editor wraps them.
TEST(DocsPolish, KeepOneTermAndExplainTheFixedForms) {
  struct Document {
    const char* path;
    std::vector<std::string_view> says;
    bool for_scripts = true;  // says how the texts are fixed in those words
  };
  const std::string_view for_scripts[] = {
      "bajt po bajcie zawsze takie same",
      "7-bitowym kodem ASCII, bez polskich liter"};
  const std::string_view scripts_words[] = {"bajt po bajcie", "7-bitow",
                                            "ASCII"};
  const std::string_view passage[] = {
      "bez polskich liter",
      "bez względu na to, jakiej strony kodowej używa",
      "„Ilu masz uczniów w klasie?”",
      "„ilu”",
      "„po jednym cukierku”",
      "2–4, 22–24, 32–34 i tak dalej, ale nie 12–14",
      "„po trzy cukierki”",
      "„po pięć cukierków”"};
  const Document documents[] = {
      {"po/candies.pl.1", {".Sh KOD ZAKOŃCZENIA ", "kod zakończenia"}},
      {"README.pl.md",
       {"## Kod zakończenia ", "kod zakończenia", "`candies.html`",
        "`lekcja.html`"}},
      {"packaging/README.pl.txt", {"Kod zakończenia ---", "kod zakończenia"}},
      {"web/lekcja.html", {"po jednym cukierku", "po trzy cukierki"}, false},
  };
  const std::string_view never[] = {"kod wyjścia",      "Kod wyjścia",
                                    "KOD WYJŚCIA",      "kodem wyjścia",
                                    "status wyjscia",   "udało się czytać",
                                    "udało się pisać",  "da się czytać",
                                    "da się pisać",     "zostaje otwarta",
                                    "Ile masz uczniów", "ile masz uczniów",
                                    "by nie używa",     "Ctrl-D"};
  for (const auto& [path, says, scripted] : documents) {
    const std::string file =
        read_document(std::string(CANDIES_SOURCE_DIR) + "/" + path);
    ASSERT_FALSE(file.empty()) << "cannot read " << path;
    const std::string text = words_of(file);
    std::vector<std::string_view> phrases(std::begin(passage),
                                          std::end(passage));
    phrases.insert(phrases.end(), says.begin(), says.end());
    std::vector<std::string_view> avoided(std::begin(never), std::end(never));
    if (scripted) {
      phrases.insert(phrases.end(), std::begin(for_scripts),
                     std::end(for_scripts));
    } else {
      avoided.insert(avoided.end(), std::begin(scripts_words),
                     std::end(scripts_words));
    }
    for (const std::string_view phrase : phrases) {
      EXPECT_NE(text.find(phrase), std::string::npos)
          << path << " lacks \"" << phrase << '"';
    }
    for (const std::string_view phrase : avoided) {
      EXPECT_EQ(text.find(phrase), std::string::npos)
          << path << " says \"" << phrase << '"';
    }
  }
}

// The manual page and the READMEs name every line of every text in the
// table, with any value in it, so a prompt or message reworded in the program
// (and so in the table) cannot be missed in them.
class Docs : public testing::TestWithParam<const char*> {};

// Whether `document` holds `line` of a text, where each %1 and %2 stands for a
// value: one or more characters that are not blanks (a number, a word in
// capitals, or the manual page's \-10).
bool holds(const std::string& document, std::string_view line) {
  std::vector<std::string_view> pieces;
  for (auto mark = line.find('%'); mark != std::string_view::npos;
       mark = line.find('%')) {
    pieces.push_back(line.substr(0, mark));
    line.remove_prefix(mark + 2);
  }
  pieces.push_back(line);
  for (auto at = document.find(pieces[0]); at != std::string::npos;
       at = document.find(pieces[0], at + 1)) {
    std::size_t end = at + pieces[0].size();
    bool found = true;
    for (std::size_t next = 1; found && next < pieces.size(); ++next) {
      const auto value_end = document.find_first_of(" \n", end);
      const auto piece = document.find(pieces[next], end + 1);
      found = piece != std::string::npos && piece <= value_end;
      if (found) end = piece + pieces[next].size();
    }
    if (found) return true;
  }
  return false;
}

TEST_P(Docs, NameEveryText) {
  const std::string path = std::string(CANDIES_SOURCE_DIR) + "/" + GetParam();
  const std::string document = read_document(path);
  ASSERT_FALSE(document.empty()) << "cannot read " << path;
  for (const auto& [name, text] : table().texts) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      EXPECT_TRUE(line.empty() || holds(document, line))
          << path << " lacks a line of the text " << name << ": " << line;
    }
  }
}

// The lines a document may quote of what the program writes: each line of
// each text in the table, where each %1 and %2 stands for a value (as in
// holds), and each prompt, which what is typed follows on its line.
struct Quotable {
  std::vector<std::string> lines;
  std::vector<std::string> prompts;
};

const Quotable& quotable() {
  static const Quotable pieces = [] {
    Quotable found;
    for (const auto& [name, text] : table().texts) {
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) found.lines.push_back(line);
      }
    }
    const auto prompts = table().texts.find("prompts");
    if (prompts != table().texts.end()) {
      found.prompts = each_prompt(prompts->second);
    }
    return found;
  }();
  return pieces;
}

// Whether `quote` is `line`, each %1 and %2 in it one or more characters that
// are not blanks.
bool is_line(std::string_view quote, std::string_view line) {
  for (auto mark = line.find('%'); mark != std::string_view::npos;
       mark = line.find('%')) {
    if (!quote.starts_with(line.substr(0, mark))) return false;
    quote.remove_prefix(mark);
    line.remove_prefix(mark + 2);
    const auto value_end = quote.find_first_of(" \t");
    const auto next = line.substr(0, line.find('%'));
    // The value runs to the piece after it, which may hold no blank.
    const auto piece = quote.find(next, 1);
    if (piece == std::string_view::npos || piece > value_end) return false;
    quote.remove_prefix(piece);
  }
  return quote == line;
}

// Whether `quote` is something the program writes: a line of a text, or a
// prompt and what was typed after it.
bool is_quotable(std::string_view quote) {
  return std::any_of(
             quotable().lines.begin(), quotable().lines.end(),
             [&](const std::string& line) { return is_line(quote, line); }) ||
         std::any_of(quotable().prompts.begin(), quotable().prompts.end(),
                     [&](const std::string& prompt) {
                       return quote.starts_with(prompt);
                     });
}

// And every quote of the program in them is of a text it still has, so a
// message dropped from the program (and so from the table) cannot linger in
// them. A quote starts with the first word of a line of a text, and ends at
// the line's end, or at a backtick, a quotation mark or a table's bar. One
// with letters beyond 7-bit ASCII is a translation: the program writes none.
TEST_P(Docs, QuoteOnlyTheProgramsTexts) {
  const std::string path = std::string(CANDIES_SOURCE_DIR) + "/" + GetParam();
  const std::string document = read_document(path);
  ASSERT_FALSE(document.empty()) << "cannot read " << path;
  std::set<std::string> first_words;
  for (const std::string& line : quotable().lines) {
    first_words.insert(line.substr(0, line.find(' ')));
  }
  const auto is_word_character = [](char each) {
    return std::isalnum(static_cast<unsigned char>(each)) != 0;
  };
  for (const std::string& word : first_words) {
    for (auto at = document.find(word); at != std::string::npos;
         at = document.find(word, at + 1)) {
      const auto after = at + word.size();
      if ((at > 0 && is_word_character(document[at - 1])) ||
          (after < document.size() && is_word_character(document[after]))) {
        continue;
      }
      const auto end = document.find_first_of("\n`\"|", at);
      std::string_view quote(document);
      quote = quote.substr(at, end - at);
      quote = quote.substr(0, quote.find_last_not_of(" \t") + 1);
      constexpr unsigned char kLastAscii = 0x7f;
      if (std::any_of(quote.begin(), quote.end(), [](char each) {
            return static_cast<unsigned char>(each) > kLastAscii;
          })) {
        continue;
      }
      EXPECT_TRUE(is_quotable(quote))
          << path << " quotes what the program does not write: " << quote;
    }
  }
}

// The English documents and their Polish translations.
constexpr const char* kDocuments[] = {
    "README.md",    "candies.1",       "packaging/README.txt",
    "README.pl.md", "po/candies.pl.1", "packaging/README.pl.txt"};

INSTANTIATE_TEST_SUITE_P(Files, Docs, testing::ValuesIn(kDocuments),
                         [](const testing::TestParamInfo<const char*>& test) {
                           std::string name = test.param;
                           for (char& each : name) {
                             if (std::isalnum(
                                     static_cast<unsigned char>(each)) == 0) {
                               each = '_';
                             }
                           }
                           return name;
                         });

// The manual page's list of odd inputs ("Odd input, and what it gives")
// against the table. Each input it lists, its blanks and line ends made
// single blanks, is a dialogue case's input, or the start of one (a read that
// fails leaves the rest unread); and what the manual says it gives is what
// that case expects: the portion and the remainder, or no result and why,
// and which counts are reported as not read.
const Case* case_of_odd_input(const std::string& input) {
  for (const bool whole : {true, false}) {
    for (const Case* test : rows("")) {
      const std::string given = words_of(test->input);
      if (whole ? given == input : given.starts_with(input + " ")) {
        return test;
      }
    }
  }
  return nullptr;
}

// Every piece of TEXT between OPEN and the next CLOSE after it, in order.
std::vector<std::string> between(const std::string& text,
                                 const std::string& open,
                                 std::string_view close) {
  std::vector<std::string> pieces;
  for (auto at = text.find(open); at != std::string::npos;
       at = text.find(open, at)) {
    at += open.size();
    const auto end = text.find(close, at);
    if (end == std::string::npos) break;
    pieces.push_back(text.substr(at, end - at));
    at = end + close.size();
  }
  return pieces;
}

// The manual pages as their readers get them, from the pages the build
// installs: man's, groff for a UTF-8 terminal, and the HTML that mandoc
// writes for the Windows packages. A text of the program that a page quotes
// is there byte for byte, so that what a reader copies from it is what the
// program writes: no no-break space that a tie (\~) became, no hyphen or
// minus sign that a "-" became. Each quote the renderer leaves whole is
// looked at: each line of man's, each <code> and each line of a <pre> of the
// HTML, with its tags dropped, its entities read and, outside <pre>, its
// blanks taken as a browser takes them; one that is a text of the program
// once such characters are read as the plain ones must be one as it stands.
std::string code_point_in_utf8(unsigned long code) {
  // Each byte after the first carries six bits, marked 10xxxxxx; the first
  // says how many follow, by its leading ones.
  constexpr unsigned kBitsAByte = 6;
  constexpr unsigned long kFollowMark = 0x80;
  constexpr unsigned long kLowBits = 0x3f;
  constexpr std::pair<unsigned long, unsigned long> kLeads[] = {
      {0x80, 0x00}, {0x800, 0xc0}, {0x10000, 0xe0}, {0x110000, 0xf0}};
  std::size_t following = 0;
  while (following + 1 < std::size(kLeads) && code >= kLeads[following].first) {
    ++following;
  }
  std::string bytes(1, static_cast<char>(kLeads[following].second |
                                         (code >> (kBitsAByte * following))));
  for (std::size_t each = following; each-- > 0;) {
    bytes += static_cast<char>(kFollowMark |
                               ((code >> (kBitsAByte * each)) & kLowBits));
  }
  return bytes;
}

// HTML without its tags.
std::string without_tags(std::string html) {
  for (auto tag = html.find('<'); tag != std::string::npos;
       tag = html.find('<', tag)) {
    html.erase(tag, html.find('>', tag) + 1 - tag);
  }
  return html;
}

// HTML's text: its tags dropped, its entities read.
std::string html_text(const std::string& tagged) {
  const std::string html = without_tags(tagged);
  std::string text;
  for (std::size_t at = 0; at < html.size(); ++at) {
    const auto end = html.find(';', at);
    if (html[at] != '&' || end == std::string::npos) {
      text += html[at];
      continue;
    }
    const std::string entity = html.substr(at + 1, end - at - 1);
    if (entity.starts_with("#x") || entity.starts_with("#X")) {
      constexpr int kHex = 16;
      text += code_point_in_utf8(std::stoul(entity.substr(2), nullptr, kHex));
    } else if (entity.starts_with("#")) {
      text += code_point_in_utf8(std::stoul(entity.substr(1)));
    } else {
      const std::map<std::string, std::string> named = {{"amp", "&"},
                                                        {"lt", "<"},
                                                        {"gt", ">"},
                                                        {"quot", "\""},
                                                        {"nbsp", "\u00a0"}};
      const auto found = named.find(entity);
      text += found == named.end() ? "&" + entity + ";" : found->second;
      if (found == named.end()) continue;
    }
    at = end;
  }
  return text;
}

std::string blanks_trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return "";
  return std::string(
      text.substr(first, text.find_last_not_of(" \t\n") + 1 - first));
}

// The quotes the renderer leaves whole, as a reader gets them.
std::vector<std::string> rendered_quotes(const std::string& rendered,
                                         bool html) {
  std::vector<std::string> quotes;
  const auto lines_of = [&](const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      quotes.push_back(blanks_trimmed(line));
    }
  };
  if (!html) {
    lines_of(rendered);
    return quotes;
  }
  for (const std::string& code : between(rendered, "<code", "</code>")) {
    std::string text = html_text(code.substr(code.find('>') + 1));
    std::istringstream words(text);
    std::string collapsed;
    // A browser's white space: a run of blanks and line ends is one blank.
    for (std::string word; std::getline(words, word);) {
      collapsed += ' ' + word;
    }
    std::string one;
    for (const char each : collapsed) {
      if ((each == ' ' || each == '\t') && !one.empty() && one.back() == ' ') {
        continue;
      }
      one += each == '\t' ? ' ' : each;
    }
    quotes.push_back(blanks_trimmed(one));
  }
  for (const std::string& pre : between(rendered, "<pre", "</pre>")) {
    lines_of(html_text(pre.substr(pre.find('>') + 1)));
  }
  return quotes;
}

TEST(DocsRendered, QuoteTheProgramsTextsByteForByte) {
  struct Renderer {
    const char* form;
    std::vector<std::string> command;
    bool html;
  };
  // Wide enough for any text of the program on one line.
  const Renderer renderers[] = {
      {"man",
       {"groff", "-k", "-Tutf8", "-mandoc", "-rLL=200n", "-P-cbou"},
       false},
      {"HTML", {"mandoc", "-T", "html"}, true}};
  const std::pair<std::string_view, std::string_view> plain[] = {
      {"\u00a0", " "}, {"\u2010", "-"}, {"\u2011", "-"}, {"\u2212", "-"}};
  for (const char* page : {"candies.1", "candies.pl.1"}) {
    for (const auto& [form, words, html] : renderers) {
      if (!on_path(words.front())) SKIP_FOR_MISSING(words.front());
      std::vector<std::string> command = words;
      command.push_back(std::string(CANDIES_MANUALS) + "/" + page);
      const Outcome rendering = tool_on(command);
      ASSERT_EQ(rendering.exit_code, 0)
          << page << " as " << form << ": " << rendering.out;
      int quoted = 0;
      for (const std::string& quote : rendered_quotes(rendering.out, html)) {
        std::string looks = quote;
        for (const auto& [special, ascii] : plain) {
          looks = replaced(std::move(looks), special, ascii);
        }
        if (!is_quotable(looks)) continue;
        ++quoted;
        EXPECT_TRUE(is_quotable(quote))
            << page << " as " << form
            << " quotes a text of the program with other bytes (a no-break"
               " space, a hyphen or a minus sign for a plain one): "
            << quote;
      }
      EXPECT_GT(quoted, 0) << page << " as " << form
                           << " quotes no text of the program";
    }
  }
}

TEST(DocsOddInputs, AreCasesThatGiveWhatTheManualSays) {
  const std::string page =
      read_file(std::string(CANDIES_SOURCE_DIR) + "/candies.1");
  const auto list = page.find("\nOdd input");
  ASSERT_NE(list, std::string::npos) << "no list of odd inputs in candies.1";
  std::istringstream lines(
      page.substr(list, page.find("\n.El\n", list) - list));
  // Each item: its .It line, with the inputs, then what they give, in words,
  // lower-cased, with roff's minus signs as plain ones.
  std::vector<std::pair<std::string, std::string>> items;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".It ")) {
      items.emplace_back(line, "");
    } else if (!items.empty()) {
      for (auto minus = line.find("\\-"); minus != std::string::npos;
           minus = line.find("\\-", minus)) {
        line.erase(minus, 1);
      }
      for (char& c : line) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      items.back().second += " " + line;
    }
  }
  EXPECT_FALSE(items.empty()) << "candies.1 lists no odd input";
  for (const auto& [inputs, gives] : items) {
    std::vector<std::string> listed = between(inputs, "Li \"", "\"");
    if (inputs == ".It no input") listed.emplace_back("");
    EXPECT_FALSE(listed.empty()) << "candies.1: no input in: " << inputs;
    // "portion P, remainder R", or no result at all.
    const std::string_view portion_word = "portion ";
    std::string out = "prompts";
    auto portion = gives.find(portion_word);
    while (portion != std::string::npos &&
           gives.find_first_of("-0123456789", portion + portion_word.size()) !=
               portion + portion_word.size()) {
      portion = gives.find(portion_word, portion + portion_word.size());
    }
    if (portion != std::string::npos) {
      std::istringstream values(gives.substr(portion + portion_word.size()));
      long long portion_value = 0;
      long long remainder_value = 0;
      std::string word;
      values >> portion_value;
      values.ignore(1);
      values >> word >> remainder_value;
      EXPECT_EQ(word, "remainder") << "candies.1: " << gives;
      out = "prompts result(" + std::to_string(portion_value) + "," +
            std::to_string(remainder_value) + ")";
    }
    const std::string err =
        gives.ends_with("; both.")         ? "candies_not_read pupils_not_read"
        : gives.ends_with("; the pupils.") ? "pupils_not_read"
        : gives.ends_with("nobody to share with.")    ? "nobody_to_share_with"
        : gives.ends_with("does not fit in 32 bits.") ? "too_big"
                                                      : "-";
    for (const std::string& input : listed) {
      const Case* test = case_of_odd_input(input);
      ASSERT_NE(test, nullptr)
          << "candies.1 lists an input that no case in tests/cases.txt has: "
          << input;
      EXPECT_EQ(test->out, out) << "candies.1 and tests/cases.txt disagree on "
                                << input << ": " << gives;
      // The texts the case names, without their values.
      std::string named = test->err;
      for (auto open = named.find('('); open != std::string::npos;
           open = named.find('(', open)) {
        named.erase(open, named.find(')', open) + 1 - open);
      }
      EXPECT_EQ(named, err) << "candies.1 and tests/cases.txt disagree on "
                            << input << ": " << gives;
    }
  }
}

// The lesson sheet as its reader sees it: the text of an element, without
// its tags, and with the minus signs it prints as the program's.
std::string as_read(const std::string& html) {
  return replaced(without_tags(html), "−", "-");
}

// Without Windows' carriage returns, as a screen shows a text.
std::string without_cr(std::string text) {
  return replaced(std::move(text), "\r", "");
}

// The prompts and the result lines for a portion and a remainder, as a
// screen shows them.
std::string prompts_and_result(std::string_view portion,
                               std::string_view remainder) {
  std::string named = "prompts result(";
  named.append(portion).append(",").append(remainder).append(")");
  return without_cr(texts(named));
}

// What the program writes to a terminal for two answers, with both streams on
// the screen: the sheet shows a screen.
std::string screen_for(const std::string& candies, const std::string& pupils) {
  return without_cr(run_with_input(candies + "\n" + pupils + "\n",
                                   Child::writing_to({Stdout::kPipeWithStderr}))
                        .out);
}

// A division in school notation, as a class writes it: "10 : 3 = 3 r. 1",
// and with nothing left "12 : 4 = 3", with no "r. 0" (the page writes it so
// too: see PageRows below).
std::string school_notation(long long candies, long long classmates,
                            long long portion, long long remainder) {
  std::string written = std::to_string(candies) + " : " +
                        std::to_string(classmates) + " = " +
                        std::to_string(portion);
  if (remainder != 0) written += " r. " + std::to_string(remainder);
  return written;
}

// A division in school notation as `where` writes it, the candies and the
// classmates who share them, Pimek's classmates: the portion and the
// remainder are the program's, written in the one form a class knows. A
// school divides no negative number, and classes 2 and 3 know none: a run
// that gives one is told in its own words, never in school notation.
void expect_division(const std::string& where, const std::string& written) {
  std::istringstream division(written);
  long long candies = 0;
  long long classmates = 0;
  long long portion = 0;
  long long remainder = 0;
  std::string colon;
  std::string equals;
  std::string remainder_mark;
  division >> candies >> colon >> classmates >> equals >> portion;
  ASSERT_TRUE(division && colon == ":" && equals == "=")
      << where << ": not a division: " << written;
  if (division >> remainder_mark) {
    division >> remainder;
    ASSERT_TRUE(division && remainder_mark == "r.")
        << where << ": not a division: " << written;
  }
  EXPECT_TRUE(candies >= 0 && classmates > 0 && portion >= 0 && remainder >= 0)
      << where
      << ": a division of a negative number in school notation: " << written;
  EXPECT_EQ(written, school_notation(candies, classmates, portion, remainder))
      << where << ": not the school's form, which the page writes too";
  EXPECT_EQ(
      screen_for(std::to_string(candies), std::to_string(classmates + 1)),
      prompts_and_result(std::to_string(portion), std::to_string(remainder)))
      << where << ": " << written;
}

// The page's own rows of the table (tests/cases.txt, "page"), which
// web/page.test.mjs types into the page: the answers, the program's result
// and what the page writes under it, line by line.
struct PageRow {
  std::string name;
  std::vector<std::string> answers;
  std::string out;
  std::vector<std::string> said;
};

std::vector<PageRow> page_rows() {
  std::vector<PageRow> found;
  for (const std::vector<std::string>& fields : table().pages) {
    // NAME | ANSWERS | STATUS | STDOUT | STDERR | PICTURE | SAID
    enum { kName, kAnswers, kStatus, kOut, kErr, kPicture, kSaid, kFields };
    if (fields.size() != kFields) continue;  // the page's tests read it
    PageRow row{fields[kName], {}, fields[kOut], {}};
    std::istringstream answers(fields[kAnswers]);
    for (std::string answer; answers >> answer;) row.answers.push_back(answer);
    std::istringstream said(fields[kSaid]);
    for (std::string each; std::getline(said, each);) row.said.push_back(each);
    found.push_back(row);
  }
  return found;
}

// The page writes a result's division as the lesson sheet does: every page
// row that writes one writes the school's form of the row's answers and the
// program's result, "12 : 4 = 3" with nothing left, never a division of a
// negative number.
TEST(DocsLessonSheet, WritesItsDivisionsInTheFormThePageWrites) {
  const auto rows = page_rows();
  ASSERT_FALSE(rows.empty()) << "tests/cases.txt has no page rows";
  int divisions = 0;
  for (const PageRow& row : rows) {
    if (row.said.empty() || row.said[0].find(" : ") == std::string::npos) {
      continue;
    }
    ++divisions;
    long long portion = 0;
    long long remainder = 0;
    char comma = 0;
    const std::string_view named = "result(";
    const auto open = row.out.find(named);
    ASSERT_NE(open, std::string::npos)
        << "tests/cases.txt: the page row " << row.name
        << " writes a division of no result";
    std::istringstream result(row.out.substr(open + named.size()));
    result >> portion >> comma >> remainder;
    ASSERT_TRUE(result && row.answers.size() == 2) << row.name;
    const long long candies = std::stoll(row.answers[0]);
    const long long classmates = std::stoll(row.answers[1]) - 1;
    EXPECT_TRUE(candies >= 0 && classmates > 0)
        << "tests/cases.txt: the page row " << row.name
        << " writes a division of a negative number: " << row.said[0];
    EXPECT_EQ(row.said[0],
              school_notation(candies, classmates, portion, remainder))
        << "tests/cases.txt: the page row " << row.name
        << " writes its division unlike the lesson sheet";
  }
  EXPECT_GT(divisions, 0);
}

// A word without the stops and commas after it.
std::string without_trailing_punctuation(std::string word) {
  while (!word.empty() &&
         std::ispunct(static_cast<unsigned char>(word.back())) != 0) {
    word.pop_back();
  }
  return word;
}

// Each word of the program that lacks its Polish letters, with how it reads:
// the pairs of packaging/README.pl.txt's table ("Pod każdym tekstem
// programu to, jak się go czyta"), word by word, where the reading is the
// word with its letters.
std::map<std::string, std::string> words_without_their_letters() {
  const std::string readme =
      read_file(std::string(CANDIES_SOURCE_DIR) + "/packaging/README.pl.txt");
  const auto ascii = [](std::string word) {
    constexpr std::pair<std::string_view, std::string_view> kLetters[] = {
        {"ą", "a"}, {"ć", "c"}, {"ę", "e"}, {"ł", "l"}, {"ń", "n"}, {"ó", "o"},
        {"ś", "s"}, {"ź", "z"}, {"ż", "z"}, {"Ą", "A"}, {"Ć", "C"}, {"Ę", "E"},
        {"Ł", "L"}, {"Ń", "N"}, {"Ó", "O"}, {"Ś", "S"}, {"Ź", "Z"}, {"Ż", "Z"}};
    for (const auto& [letter, plain] : kLetters) {
      word = replaced(std::move(word), letter, plain);
    }
    return word;
  };
  std::map<std::string, std::string> found;
  std::istringstream lines(readme);
  std::string written;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("        ") && !written.empty()) {
      std::istringstream program(written);
      std::istringstream reading(line);
      std::string word;
      std::string read;
      while (program >> word && reading >> read) {
        word = without_trailing_punctuation(word);
        read = without_trailing_punctuation(read);
        if (word != read && ascii(read) == word) found[word] = read;
      }
      written.clear();
    } else if (line.starts_with("    ")) {
      written = line;
    } else {
      written.clear();
    }
  }
  return found;
}

// The lesson sheet, web/lekcja.html, beside the page that links to it, shows
// what the program writes: each screen is the program's, for the answers
// typed on it; each division in school notation is the program's portion
// and remainder; and each row of the answer key holds the program's
// division, portion and remainder for the row's candies and pupils, the
// worksheet's rows in the same order.
TEST(DocsLessonSheet, ShowsWhatTheProgramWrites) {
  const std::string where = "web/lekcja.html";
  const std::string sheet =
      read_file(std::string(CANDIES_SOURCE_DIR) + "/" + where);
  ASSERT_FALSE(sheet.empty()) << "cannot read " << where;
  const std::string prompts = without_cr(texts("prompts"));
  const std::vector<std::string> each = each_prompt(prompts);
  ASSERT_EQ(each.size(), 2U) << "the prompts are not two: " << prompts;
  const std::string& first = each[0];
  const std::string& second = each[1];

  // The page leads to the sheet, and the sheet to the page that opens from
  // disk, side by side in the site.
  EXPECT_NE(read_file(std::string(CANDIES_SOURCE_DIR) + "/web/index.html")
                .find("<a href=\"lekcja.html\">"),
            std::string::npos)
      << "web/index.html does not link to the sheet";
  EXPECT_NE(sheet.find("<a href=\"candies.html\">"), std::string::npos)
      << where << " does not link to candies.html";

  // The answers of each screen, to keep the worksheet's rows apart from
  // them, and the words written on the screens.
  std::set<std::pair<std::string, std::string>> shown_answers;
  std::set<std::string> screen_words;
  const auto screens = between(sheet, "<pre class=\"ekran\">", "</pre>");
  EXPECT_FALSE(screens.empty());
  for (const std::string& screen : screens) {
    const std::string shown = as_read(screen);
    const auto first_end = shown.find('\n');
    const auto second_end = shown.find('\n', first_end + 1);
    ASSERT_TRUE(shown.starts_with(first) && second_end != std::string::npos &&
                shown.compare(first_end + 1, second.size(), second) == 0)
        << where
        << ": a screen that does not start with both prompts: " << shown;
    const std::string candies =
        shown.substr(first.size(), first_end - first.size());
    const std::string pupils =
        shown.substr(first_end + 1 + second.size(),
                     second_end - first_end - 1 - second.size());
    shown_answers.emplace(candies, pupils);
    EXPECT_EQ(prompts + shown.substr(second_end + 1),
              screen_for(candies, pupils))
        << where << ": the screen for " << candies << " and " << pupils;
    std::istringstream words(shown);
    for (std::string word; words >> word;) {
      screen_words.insert(without_trailing_punctuation(word));
    }
  }

  const auto divisions = between(sheet, "class=\"zapis\">", "<");
  EXPECT_FALSE(divisions.empty());
  for (const std::string& division : divisions) {
    expect_division(where, as_read(division));
  }

  // The rows of a table's body: each row's cells, as read.
  const auto rows_of = [&](const std::string& name) {
    std::vector<std::vector<std::string>> rows;
    const auto tables =
        between(sheet, "<table class=\"" + name + "\">", "</table>");
    EXPECT_EQ(tables.size(), 1U) << where << ": table." << name;
    for (const std::string& table : tables) {
      for (const std::string& row : between(table, "<tr>", "</tr>")) {
        std::vector<std::string> cells;
        for (const std::string& cell : between(row, "<td>", "</td>")) {
          cells.push_back(as_read(cell));
        }
        if (!cells.empty()) rows.push_back(cells);
      }
    }
    return rows;
  };
  const auto key = rows_of("klucz");
  const auto worksheet = rows_of("karta");
  EXPECT_FALSE(key.empty());
  ASSERT_EQ(worksheet.size(), key.size()) << where;
  std::set<std::string> answers;
  for (std::size_t row = 0; row < key.size(); ++row) {
    const auto& answer = key[row];
    ASSERT_EQ(answer.size(), 5U)
        << where << ": a key row of other than five cells";
    EXPECT_EQ(worksheet[row].size(), 5U) << where;
    EXPECT_EQ(std::vector(worksheet[row].begin(), worksheet[row].begin() + 2),
              std::vector(answer.begin(), answer.begin() + 2))
        << where << ": the worksheet's row " << row + 1 << " is not the key's";
    const auto& [candies, pupils, division, portion, remainder] =
        std::tie(answer[0], answer[1], answer[2], answer[3], answer[4]);
    EXPECT_EQ(screen_for(candies, pupils),
              prompts_and_result(portion, remainder))
        << where << ": the key's row for " << candies << " and " << pupils;
    // The row's division is that of its own candies and classmates.
    const long long classmates = std::stoll(pupils) - 1;
    EXPECT_EQ(division,
              school_notation(std::stoll(candies), classmates,
                              std::stoll(portion), std::stoll(remainder)))
        << where << ": the key's row for " << candies << " and " << pupils;
    // Classes 2 and 3 divide within the multiplication table: by 1 to 10,
    // a portion of 10 at most, 100 candies at most.
    EXPECT_TRUE(classmates >= 1 && classmates <= 10 &&
                std::stoll(portion) <= 10 && std::stoll(candies) <= 100)
        << where << ": the worksheet's row " << row + 1
        << " is beyond the multiplication table: " << division;
    // A row of its own: not one the sheet works out or shows on a screen.
    EXPECT_EQ(shown_answers.count({candies, pupils}), 0U)
        << where << ": the worksheet's row " << row + 1
        << " is one the sheet shows worked out, " << candies << " and "
        << pupils;
    answers.insert(division);
  }
  // And no example outside the key gives a row's answer away.
  const auto key_page = sheet.find("<section class=\"klucz-strona\">");
  for (const std::string& division :
       between(sheet.substr(0, key_page), "class=\"zapis\">", "<")) {
    EXPECT_EQ(answers.count(as_read(division)), 0U)
        << where << ": an example gives away the key's answer " << division;
  }

  // The reading table (table.slowa) reads every word that the screens write
  // without its Polish letters, as the Windows README reads it.
  std::map<std::string, std::string> reads;
  for (const auto& row : rows_of("slowa")) {
    if (row.size() == 2) reads[row[0]] = row[1];
  }
  const auto lacking = words_without_their_letters();
  EXPECT_FALSE(lacking.empty())
      << "packaging/README.pl.txt reads no word of the program";
  for (const auto& [word, reading] : lacking) {
    if (!screen_words.contains(word)) continue;
    EXPECT_TRUE(reads.contains(word) && reads[word].starts_with(reading))
        << where << ": table.slowa does not read " << word << " as " << reading;
  }

  // In print a word of one letter goes with the next, as in the Polish
  // manual: the sheet ties each with &nbsp;, everywhere but on its screens,
  // which are the program's bytes.
  std::string prose = sheet.substr(sheet.find("<body>"));
  const std::string_view pre_end = "</pre>";
  for (auto open = prose.find("<pre"); open != std::string::npos;
       open = prose.find("<pre", open)) {
    prose.erase(open, prose.find(pre_end, open) + pre_end.size() - open);
  }
  prose = as_read(prose);
  constexpr std::string_view kOneLetter = "aiouwzAIOUWZ";
  constexpr std::size_t kContext = 20;  // characters each side, in a failure
  for (std::size_t at = 0; at + 1 < prose.size(); ++at) {
    const bool starts_word =
        at == 0 ||
        std::isspace(static_cast<unsigned char>(prose[at - 1])) != 0 ||
        prose[at - 1] == '(' || prose[at - 1] == '>';
    if (starts_word && kOneLetter.find(prose[at]) != std::string_view::npos &&
        std::isspace(static_cast<unsigned char>(prose[at + 1])) != 0) {
      ADD_FAILURE() << where
                    << ": a line may end after the one-letter word in \""
                    << words_of(prose.substr(at > kContext ? at - kContext : 0,
                                             2 * kContext))
                    << "\" (tie it to the next with &nbsp;)";
    }
  }
}

// CONTRIBUTING.md's example of a reworded message stays true: the message it
// greps for, git grep -l 'MESSAGE', is a piece of a text of the program; the
// files its next sentence says that gives are the files of the tree that
// hold it, CONTRIBUTING.md among them; and the count it gives ("touches ten
// files") is theirs.
TEST(DocsContributing, ItsRewordingExampleIsCurrent) {
  const std::string where = "CONTRIBUTING.md";
  const std::filesystem::path source(CANDIES_SOURCE_DIR);
  const std::string guide = read_file((source / where).string());
  const auto section = guide.find("### Reword a message");
  ASSERT_NE(section, std::string::npos)
      << where << " has no section \"Reword a message\"";
  const std::string grep = "git grep -l '";
  const auto open = guide.find(grep, section);
  ASSERT_NE(open, std::string::npos) << where << ": no " << grep << "...'";
  const auto from = open + grep.size();
  const std::string message = guide.substr(from, guide.find('\'', from) - from);
  EXPECT_TRUE(std::any_of(table().texts.begin(), table().texts.end(),
                          [&](const auto& text) {
                            return text.second.find(message) !=
                                   std::string::npos;
                          }))
      << where
      << " greps for a message the program does not write: " << message;

  // The files of the sentence that starts "gives", up to its full stop.
  std::set<std::string> named;
  const auto gives = guide.find("\ngives ", from);
  ASSERT_NE(gives, std::string::npos)
      << where << ": no \"gives\" after " << grep << message << "'";
  bool quoted = false;
  std::string name;
  for (std::size_t at = gives + 1; at < guide.size(); ++at) {
    const char each = guide[at];
    if (each == '`') {
      if (quoted && std::filesystem::is_regular_file(source / name)) {
        named.insert(name);
      }
      quoted = !quoted;
      name.clear();
    } else if (quoted) {
      name += each;
    } else if (each == '.' &&
               (at + 1 == guide.size() ||
                std::isspace(static_cast<unsigned char>(guide[at + 1])) != 0)) {
      break;
    }
  }

  // The files of the tree: git's, in a clone (not what po4a or a build left
  // beside them); every file but build folders and npm's node_modules in a
  // tree from the source tarball.
  std::vector<std::string> files;
  const Outcome listed =
      on_path("git") ? tool_on({"git", "-C", source.string(), "ls-files"})
                     : Outcome{};
  if (listed.exit_code == 0) {
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) files.push_back(line);
  } else {
    for (auto entry = std::filesystem::recursive_directory_iterator(source);
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
      const std::string base = entry->path().filename().string();
      if (entry->is_directory() &&
          (base == ".git" || base == "build" || base == "node_modules")) {
        entry.disable_recursion_pending();
      } else if (entry->is_regular_file()) {
        files.push_back(entry->path().lexically_relative(source).string());
      }
    }
  }
  std::set<std::string> holding;
  for (const std::string& file : files) {
    if (read_file((source / file).string()).find(message) !=
        std::string::npos) {
      holding.insert(file);
    }
  }
  EXPECT_EQ(named, holding) << where << ": the files that hold '" << message
                            << "' are not those it names";

  const std::map<std::string, std::size_t> counts = {
      {"seven", 7},   {"eight", 8},   {"nine", 9},      {"ten", 10},
      {"eleven", 11}, {"twelve", 12}, {"thirteen", 13}, {"fourteen", 14}};
  const std::string touches = "touches ";
  const auto count = guide.find(touches, section);
  ASSERT_NE(count, std::string::npos) << where << ": no \"touches N files\"";
  std::istringstream words(guide.substr(count + touches.size()));
  std::string number;
  words >> number;
  EXPECT_TRUE(counts.contains(number) && counts.at(number) == holding.size())
      << where << " says a reworded message touches " << number
      << " files; it touches " << holding.size();
}

// The version is set once, in the project: the build writes it into the
// footers of the manual pages it installs (the tree's carry none), and it
// heads NEWS.md, whose entries the package changelogs are made from.
TEST(DocsVersion, IsTheInstalledPagesAndTheNewestInNews) {
  for (const char* page : {"/candies.1", "/candies.pl.1"}) {
    EXPECT_NE(read_file(CANDIES_MANUALS + std::string(page))
                  .find("\n.Os candies " CANDIES_VERSION "\n"),
              std::string::npos)
        << CANDIES_MANUALS << page;
  }
  const std::string news =
      read_file(std::string(CANDIES_SOURCE_DIR) + "/NEWS.md");
  const auto newest = news.find("\n## ");
  EXPECT_EQ(
      news.substr(newest + 4, std::string_view(CANDIES_VERSION).size() + 1),
      CANDIES_VERSION " ");
}

// The runs that cannot apply to this program, each with its reason: left
// out, not skipped, since no tool or device is missing.
struct LeftOut {
  const char* tests;  // a gtest filter pattern
  std::string reason;
};

std::vector<LeftOut> left_out_by_design() {
  std::vector<LeftOut> left_out;
  const ProgramFile& program = program_file();
  // What starts the program, as the reasons name it.
  std::string name = launcher().empty() ? "its runtime" : launcher().front();
  for (std::size_t word = 1; word < launcher().size(); ++word) {
    name += ' ' + launcher()[word];
  }
  if (!launcher().empty()) {
    left_out.push_back({"Limits.*:Limits/*",
                        "a limit would bound " + name + ", not the program"});
    left_out.push_back({"Binary.IsMappedAtANewAddressInEachRun",
                        "the mappings are " + name + "'s"});
  }
  if (program.is_windows()) {
    left_out.push_back({"UnreadableInput.NonBlocking*",
                        "Windows has no non-blocking standard input"});
    left_out.push_back(
        {"Terminal.*", "a Windows console is no POSIX terminal"});
  }
  if (program.is_wasm()) {
    left_out.push_back(
        {"Writes/KilledAtAWrite.LeavesTheRestOfTheInputToTheNextReader/*",
         "WASI has no signals: the write fails, and the run goes on"});
    left_out.push_back({"Terminal.HangingUpIsAReadError",
                        name + " crashes restoring a terminal that hung up, "
                               "after the program's own message"});
    left_out.push_back({"Binary.HasTheHardeningOfItsBuild",
                        "a WebAssembly module has no ELF or PE headers: its "
                        "sandbox is its hardening"});
  }
  if (program.is_sanitized()) {
    left_out.push_back({"Limits.*Memory*:Limits/*Memory*",
                        "the sanitizers reserve more address space than the "
                        "limit allows"});
  }
  return left_out;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string filter = GTEST_FLAG_GET(filter);
  char separator = filter.find('-') == std::string::npos ? '-' : ':';
  for (const LeftOut& left_out : left_out_by_design()) {
    filter += separator;
    filter += left_out.tests;
    separator = ':';
    std::cerr << "candies_test: left out by design for " << program_path()
              << ": " << left_out.tests << " (" << left_out.reason << ")\n";
  }
  GTEST_FLAG_SET(filter, filter);
  return RUN_ALL_TESTS();
}

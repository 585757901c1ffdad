// Runs the built program as a child process, the way a person or a script
// would, and checks its standard output, standard error and exit status byte
// for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// POSIX leaves this declaration to the program (glibc's unistd.h has one as
// well; macOS's has none).
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The program the tests run: the one built beside them, or another build of it
// (the one installed, say) named by CANDIES_PROGRAM.
std::string program_under_test() {
  const char* chosen = std::getenv("CANDIES_PROGRAM");
  return chosen != nullptr && *chosen != '\0' ? chosen : CANDIES_PATH;
}

// Long enough for a slow sanitizer build, short enough that a prompt that is
// never flushed fails the test instead of hanging it.
constexpr auto kPatience = 10s;

// How much the tests read from the program's output, or from a file, at once.
constexpr std::size_t kChunk = 4096;

// The table of cases, tests/cases.txt: the program's texts, each written once,
// and the runs that need nothing but an input. The file says its format.
struct Case {
  std::string name;
  std::string input;
  int status = -1;
  std::string out;
  std::string err;
};

struct Table {
  std::map<std::string, std::string, std::less<>> texts;
  std::vector<Case> cases;
  std::vector<std::string> problems;  // lines that could not be read
};

std::string_view trimmed(std::string_view field) {
  const auto first = field.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return field.substr(first, field.find_last_not_of(" \t") - first + 1);
}

// The table's escapes: \n \r \t \v \f, \s for a blank, \\ for a backslash.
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

// The texts a field names, in order, with their values put in: "prompts
// result(3,1)"; "-" for none.
std::string expanded(const Table& table, std::string_view named,
                     std::vector<std::string>& problems) {
  std::string written;
  std::istringstream words{std::string(trimmed(named))};
  std::string word;
  while (words >> word) {
    if (word == "-") continue;
    const auto open = word.find('(');
    const auto found = table.texts.find(word.substr(0, open));
    if (found == table.texts.end()) {
      problems.push_back("no text named in: " + word);
      continue;
    }
    std::string text = found->second;
    if (open != std::string::npos && word.ends_with(')')) {
      std::istringstream values(word.substr(open + 1, word.size() - open - 2));
      std::string value;
      for (char number = '1'; std::getline(values, value, ','); ++number) {
        const std::string mark = {'%', number};
        for (auto at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + value.size())) {
          text.replace(at, mark.size(), value);
        }
      }
    }
    written += text;
  }
  return written;
}

Table load_table(const char* path) {
  constexpr std::string_view kText = "text ";
  constexpr std::string_view kEquals = " = ";
  Table table;
  std::ifstream file(path);
  if (!file) table.problems.push_back(std::string("cannot read ") + path);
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
    std::vector<std::string_view> fields;
    for (std::string_view rest = content;;) {
      const auto bar = rest.find('|');
      fields.push_back(trimmed(rest.substr(0, bar)));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    constexpr std::size_t kFields = 5;
    if (fields.size() != kFields || (fields[2] != "0" && fields[2] != "1")) {
      table.problems.push_back("not a case of five fields: " + line);
      continue;
    }
    table.cases.push_back(
        {std::string(fields[0]), decoded(fields[1], table.problems),
         fields[2] == "1" ? 1 : 0, expanded(table, fields[3], table.problems),
         expanded(table, fields[4], table.problems)});
  }
  return table;
}

const Table& table() {
  static const Table loaded = load_table(CANDIES_CASES);
  return loaded;
}

// What the texts a field names write, as the table gives them.
std::string texts(std::string_view named) {
  std::vector<std::string> problems;
  std::string written = expanded(table(), named, problems);
  for (const auto& problem : problems) ADD_FAILURE() << problem;
  return written;
}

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

// The first prompt: the prompts up to the first colon.
std::string first_prompt() {
  const std::string prompts = texts("prompts");
  return prompts.substr(0, prompts.find(':') + 1);
}

// What a run that exits by itself is expected to leave.
Outcome exits_with(int exit_code, std::string_view out,
                   std::string_view err = "") {
  return {std::string(out), std::string(err), exit_code, 0};
}

// Where the program's standard output goes: a pipe the test reads (alone, or
// shared with standard error, as 2>&1 does), /dev/full, a descriptor the
// test opened, or nowhere at all.
struct Stdout {
  enum Kind {
    kPipe,
    kPipeWithStderr,
    kFullDevice,
    kClosed,
    kDescriptor
  } kind = kPipe;
  int fd = -1;
};

void PrintTo(const Stdout& where, std::ostream* os) {
  *os << (where.kind == Stdout::kFullDevice ? "FullDevice"
          : where.kind == Stdout::kClosed   ? "ClosedDescriptor"
                                            : "Pipe");
}

// Where the program's standard input comes from: a pipe the test writes to, a
// descriptor the test opened and keeps (so that it can look at the file
// afterwards), or none at all.
struct Stdin {
  enum Kind { kPipe, kDescriptor, kClosed } kind = kPipe;
  int fd = -1;
};

// The program started over pipes. Its input is written with blocking writes,
// so each piece must fit in a pipe's buffer (64 KiB on Linux). A `limit` is
// what the shell's ulimit is given ("-s 16", say): the program then runs
// under it, started by sh as a script would start it, with no environment.
class Child {
 public:
  explicit Child(Stdout stdout_mode = {}, Stdin input = {},
                 const std::string& limit = "") {
    // A program that stops reading early must not take the test down with it.
    EXPECT_NE(signal(SIGPIPE, SIG_IGN), SIG_ERR);

    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (input.kind == Stdin::kPipe) open_pipe(in_pipe);
    const bool shared = stdout_mode.kind == Stdout::kPipeWithStderr;
    if (shared) {
      open_pipe(out_pipe);
    } else {
      open_pipe(err_pipe);
      if (stdout_mode.kind == Stdout::kPipe) open_pipe(out_pipe);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (input.kind) {
      case Stdin::kPipe:
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
        break;
      case Stdin::kDescriptor:
        posix_spawn_file_actions_adddup2(&actions, input.fd, STDIN_FILENO);
        break;
      case Stdin::kClosed:
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
        break;
    }
    switch (stdout_mode.kind) {
      case Stdout::kPipe:
      case Stdout::kPipeWithStderr:
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
        break;
      case Stdout::kFullDevice:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full",
                                         O_WRONLY, 0);
        break;
      case Stdout::kClosed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
      case Stdout::kDescriptor:
        posix_spawn_file_actions_adddup2(&actions, stdout_mode.fd,
                                         STDOUT_FILENO);
        break;
    }
    posix_spawn_file_actions_adddup2(
        &actions, shared ? out_pipe[1] : err_pipe[1], STDERR_FILENO);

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

    // pid_ stays -1 unless the program was started: a pid of -1 given to
    // kill or waitpid would mean every process the test may signal.
    std::string program = program_under_test();
    std::vector<std::string> words = {program};
    if (!limit.empty()) {
      words = {"/bin/sh", "-c", "ulimit " + limit + " && exec \"$0\"", program};
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Under a limit the environment is empty: its strings take the same
    // stack, and their size is the caller's, not the program's.
    char* no_environment[] = {nullptr};
    pid_t started = -1;
    const int spawn_error =
        posix_spawn(&started, argv[0], &actions, &attributes, argv.data(),
                    limit.empty() ? environ : no_environment);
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

Outcome run_with_input(std::string_view input, Stdout stdout_mode = {},
                       const std::string& limit = "") {
  Child child(stdout_mode, {}, limit);
  child.send(input);
  return child.finish();
}

// Names the case in test listings by the input it gives.
void PrintTo(const Case& test, std::ostream* os) {
  *os << testing::PrintToString(test.input);
}

TEST(CaseTable, IsReadWhole) {
  EXPECT_EQ(table().problems, std::vector<std::string>{});
  EXPECT_FALSE(table().cases.empty());
}

class Dialogue : public testing::TestWithParam<Case> {};

TEST_P(Dialogue, AnswersWithExactBytesAndStatus) {
  const Case& test = GetParam();
  EXPECT_EQ(run_with_input(test.input),
            exits_with(test.status, test.out, test.err));
}

// With both streams on one pipe, as with 2>&1 or on a terminal, every message
// follows the output written before it.
TEST_P(Dialogue, WritesMessagesAfterTheOutputOnOnePipe) {
  const Case& test = GetParam();
  EXPECT_EQ(run_with_input(test.input, {Stdout::kPipeWithStderr}),
            exits_with(test.status, test.out + test.err));
}

INSTANTIATE_TEST_SUITE_P(Table, Dialogue, testing::ValuesIn(table().cases),
                         [](const testing::TestParamInfo<Case>& test) {
                           return test.param.name;
                         });

TEST(Prompts, EachIsOnScreenBeforeTheProgramWaits) {
  Child child;
  EXPECT_EQ(child.stdout_so_far(first_prompt().size()), first_prompt());
  child.send("10\n");
  EXPECT_EQ(child.stdout_so_far(texts("prompts").size()), texts("prompts"));
  child.send("4\n");
  EXPECT_EQ(child.finish(), exits_with(0, texts("prompts result(3,1)")));
}

// Nothing of the program's own is large enough to need more stack than a
// small C program.
TEST(Limits, AnswersOnASixteenKibibyteStack) {
  EXPECT_EQ(run_with_input("10\n4\n", {}, "-s 16"),
            exits_with(0, texts("prompts result(3,1)")));
}

// A result that could not be written is the one thing reported, also when a
// count was not read: nothing after it can reach a reader.
class UnwritableOutput
    : public testing::TestWithParam<std::tuple<Stdout, const char*>> {};

TEST_P(UnwritableOutput, IsReportedAsAFailure) {
  const auto& [where, input] = GetParam();
  if (where.kind == Stdout::kFullDevice && access("/dev/full", W_OK) != 0) {
    GTEST_SKIP() << "this system has no /dev/full";
  }
  EXPECT_EQ(run_with_input(input, where),
            exits_with(1, "", texts("write_error")));
}

std::string unwritable_output_name(
    const testing::TestParamInfo<UnwritableOutput::ParamType>& test) {
  const auto& [where, input] = test.param;
  return testing::PrintToString(where) +
         (std::string_view(input).ends_with("kot\n") ? "PupilsNotRead" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Stdout, UnwritableOutput,
    testing::Combine(testing::Values(Stdout{Stdout::kFullDevice},
                                     Stdout{Stdout::kClosed}),
                     testing::Values("10\n4\n", "10\nkot\n")),
    unwritable_output_name);

// A regular file as the program's standard input. Test and program share one
// open file description, so the test reads on from wherever the program left
// the offset, as the next command of a script would.
class InputFile {
 public:
  explicit InputFile(std::string_view content) {
    std::string name = testing::TempDir() + "candies-input-XXXXXX";
    fd_ = mkstemp(name.data());
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(fcntl(fd_, F_SETFD, FD_CLOEXEC), 0);
    unlink(name.c_str());
    EXPECT_EQ(write(fd_, content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
    lseek(fd_, 0, SEEK_SET);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { close(fd_); }

  int fd() const { return fd_; }

  Outcome run_program(Stdout stdout_mode = {}, const std::string& limit = "") {
    Child child(stdout_mode, {Stdin::kDescriptor, fd_}, limit);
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

struct SharedInputCase {
  const char* name;
  std::string input;
  Outcome expected;
  std::string left_for_the_next_reader;
};

void PrintTo(const SharedInputCase& test, std::ostream* os) {
  *os << testing::PrintToString(test.input);
}

class SharedInput : public testing::TestWithParam<SharedInputCase> {};

TEST_P(SharedInput, IsLeftJustPastTheLastCharacterUsed) {
  InputFile file(GetParam().input);
  EXPECT_EQ(file.run_program(), GetParam().expected);
  EXPECT_EQ(file.rest(), GetParam().left_for_the_next_reader);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SharedInput,
    testing::Values(
        SharedInputCase{"AfterAResult", "10 4\nrest",
                        exits_with(0, texts("prompts result(3,1)")), "\nrest"},
        SharedInputCase{
            "AfterAnError", "7 1\nrest",
            exits_with(1, texts("prompts"), texts("nobody_to_share_with")),
            "\nrest"},
        SharedInputCase{"AfterAFailedRead", "12abc 4",
                        exits_with(1, texts("prompts result(-12,0)"),
                                   texts("pupils_not_read(0)")),
                        "abc 4"},
        SharedInputCase{
            "AfterAClampedRead", "99999999999 4",
            exits_with(
                1, texts("prompts result(-2147483647,0)"),
                texts("candies_not_read(2147483647) pupils_not_read(0)")),
            " 4"}),
    [](const testing::TestParamInfo<SharedInputCase>& test) {
      return test.param.name;
    });

// A run that a signal ends while it writes its result has given the rest of
// the input back already. Its output is a file under a limit of one block
// (512 bytes to sh's ulimit -f) that holds the prompts and not the result, so
// the result's write ends the run with SIGXFSZ.
TEST(SharedInput, IsGivenBackBeforeTheResultIsWritten) {
  constexpr std::size_t kBlock = 512;
  const std::size_t room = kBlock - texts("prompts").size();
  InputFile output(std::string(room, '-'));
  ASSERT_EQ(lseek(output.fd(), 0, SEEK_END), static_cast<off_t>(room));
  InputFile file("10 4\nrest");
  const Outcome outcome =
      file.run_program({Stdout::kDescriptor, output.fd()}, "-f 1");
  EXPECT_EQ(outcome.signal, SIGXFSZ);
  EXPECT_EQ(file.rest(), "\nrest");
}

TEST(SharedInput, RunsInALoopOverOneFileEachTakeTheirOwnAnswers) {
  // The blanks are longer than any input buffer, so the third run has to read
  // past them in several blocks.
  constexpr std::size_t kLongerThanABuffer = 200'000;
  InputFile file("10 4\n7 1\n" + std::string(kLongerThanABuffer, ' ') +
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
  InputFile file("10 4\n12 5\n7 3\n");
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
  Child child({}, input);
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

// Where the running program's code is mapped, read while it waits for its
// first answer.
std::string code_address_of_a_run() {
  Child child;
  EXPECT_EQ(child.stdout_so_far(first_prompt().size()), first_prompt());
  const std::string program = std::filesystem::canonical(program_under_test());
  std::ifstream maps("/proc/" + std::to_string(child.pid()) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.ends_with(" " + program)) return line.substr(0, line.find('-'));
  }
  ADD_FAILURE() << "no mapping of " << program;
  return "";
}

TEST(Hardening, EachRunMapsTheCodeAtANewAddress) {
  if (!std::string_view(CANDIES_LINKAGE).ends_with("-pie")) {
    GTEST_SKIP() << "the program is linked at a fixed address ("
                 << CANDIES_LINKAGE << ")";
  }
  std::ifstream setting("/proc/sys/kernel/randomize_va_space");
  int randomization = 0;
  if (!(setting >> randomization)) {
    GTEST_SKIP() << "this system has no /proc to find the mappings in";
  }
  if (randomization == 0) {
    GTEST_SKIP() << "address space randomisation is off on this machine";
  }
  EXPECT_NE(code_address_of_a_run(), code_address_of_a_run());
}

}  // namespace

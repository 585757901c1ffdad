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
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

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

constexpr std::string_view kPrompts =
    "Ile cukierkow kupila mama:Ile masz uczniow w klasie:";
constexpr std::string_view kFirstPrompt =
    kPrompts.substr(0, kPrompts.find(':') + 1);

// Both prompts, then the two result lines.
std::string prompts_and_result(std::string_view portion,
                               std::string_view remainder) {
  return std::string(kPrompts) + "\nKazdy dostanie po " + std::string(portion) +
         " cukierkow\nCukierki dla Pimka: " + std::string(remainder) + ".\n";
}

constexpr std::string_view kTooBig =
    "Blad: liczby sa zbyt duze, wyniku nie da sie policzyc.\n";
constexpr std::string_view kNobodyToShareWith =
    "Blad: nie ma z kim sie podzielic, w klasie jest tylko jeden uczen.\n";
constexpr std::string_view kReadError = "Blad: nie udalo sie wczytac danych.\n";
constexpr std::string_view kWriteError =
    "Blad: nie udalo sie wypisac wyniku.\n";

std::string candies_not_read(std::string_view assumed) {
  return "Blad: nie wczytano poprawnej liczby cukierkow, przyjeto " +
         std::string(assumed) + ".\n";
}
std::string pupils_not_read(std::string_view assumed) {
  return "Blad: nie wczytano poprawnej liczby uczniow, przyjeto " +
         std::string(assumed) + ".\n";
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

// What a run that exits by itself is expected to leave.
Outcome exits_with(int exit_code, std::string_view out,
                   std::string_view err = "") {
  return {std::string(out), std::string(err), exit_code, 0};
}

// Where the program's standard output goes: a pipe the test reads, /dev/full,
// a descriptor the test opened, or nowhere at all.
struct Stdout {
  enum Kind { kPipe, kFullDevice, kClosed, kDescriptor } kind = kPipe;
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
// under it, started by sh as a script would start it.
class Child {
 public:
  explicit Child(Stdout stdout_mode = {}, Stdin input = {},
                 const std::string& limit = "") {
    // A program that stops reading early must not take the test down with it.
    EXPECT_NE(signal(SIGPIPE, SIG_IGN), SIG_ERR);
    EXPECT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR);

    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (input.kind == Stdin::kPipe) {
      EXPECT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
    }
    EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
    if (stdout_mode.kind == Stdout::kPipe) {
      EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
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
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

    // The ignored SIGPIPE would otherwise be inherited by the program.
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
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t started = -1;
    const int spawn_error = posix_spawn(&started, argv[0], &actions,
                                        &attributes, argv.data(), environ);
    if (spawn_error == 0) {
      pid_ = started;
    } else {
      ADD_FAILURE() << "cannot start " << argv[0] << ": "
                    << std::strerror(spawn_error);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);

    if (in_pipe[0] >= 0) close(in_pipe[0]);
    close(err_pipe[1]);
    if (out_pipe[1] >= 0) close(out_pipe[1]);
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

struct Case {
  const char* name;
  std::string input;
  Outcome expected;
};

// Names the case in test listings by the input it gives.
void PrintTo(const Case& test, std::ostream* os) {
  *os << testing::PrintToString(test.input);
}

class Dialogue : public testing::TestWithParam<Case> {};

TEST_P(Dialogue, AnswersWithExactBytesAndStatus) {
  EXPECT_EQ(run_with_input(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Dialogue,
    testing::Values(
        // Sharing among the pupils but one.
        Case{"SomeLeftOver", "10\n4\n",
             exits_with(0, prompts_and_result("3", "1"))},
        Case{"NothingLeftOver", "12\n5\n",
             exits_with(0, prompts_and_result("3", "0"))},
        Case{"FewerCandiesThanClassmates", "3\n5\n",
             exits_with(0, prompts_and_result("0", "3"))},
        Case{"NoPupilsDividesByMinusOne", "5\n0\n",
             exits_with(0, prompts_and_result("-5", "0"))},
        Case{"NegativeCandiesTruncateTowardZero", "-7\n3\n",
             exits_with(0, prompts_and_result("-3", "-1"))},
        Case{"NegativePupils", "7\n-1\n",
             exits_with(0, prompts_and_result("-3", "1"))},
        Case{"SmallestIntIsWrittenInFull", "-2147483648\n2\n",
             exits_with(0, prompts_and_result("-2147483648", "0"))},
        // How the counts are read.
        Case{"SignsAndWhiteSpaceAcrossLines", "\n\n  +7\r\n\t\v\f 3\n",
             exits_with(0, prompts_and_result("3", "1"))},
        Case{"LeadingZerosOnOneLine", "-0012 -5\n",
             exits_with(0, prompts_and_result("2", "0"))},
        // A count that was not read: the result is still written, from what
        // the count was left with, and each such count is reported.
        Case{"NotANumberLeavesBothCountsZero", "abc\n4\n",
             exits_with(1, prompts_and_result("0", "0"),
                        candies_not_read("0") + pupils_not_read("0"))},
        Case{"SignAlone", "-\n4\n",
             exits_with(1, prompts_and_result("0", "0"),
                        candies_not_read("0") + pupils_not_read("0"))},
        Case{"PupilsThatAreNoNumber", "10\nkot\n",
             exits_with(1, prompts_and_result("-10", "0"),
                        pupils_not_read("0"))},
        Case{"ReadingStopsAtTheFirstNonDigit", "12abc\n4\n",
             exits_with(1, prompts_and_result("-12", "0"),
                        pupils_not_read("0"))},
        Case{"NoBasePrefix", "0x12\n4\n",
             exits_with(1, prompts_and_result("0", "0"), pupils_not_read("0"))},
        Case{"TooManyCandiesAreClampedAndStopReading", "12345678901\n3\n",
             exits_with(1, prompts_and_result("-2147483647", "0"),
                        candies_not_read("2147483647") + pupils_not_read("0"))},
        Case{"TooManyPupilsAreClamped", "5 99999999999\n",
             exits_with(1, prompts_and_result("0", "5"),
                        pupils_not_read("2147483647"))},
        Case{"EmptyInput", "",
             exits_with(1, prompts_and_result("0", "0"),
                        candies_not_read("0") + pupils_not_read("0"))},
        Case{
            "InputEndsRightAfterTheFirstNumber", "7",
            exits_with(1, prompts_and_result("-7", "0"), pupils_not_read("0"))},
        // Results that cannot be computed: no result, and no word of counts
        // that were not read.
        Case{"OnePupilHasNobodyToShareWith", "10\n1\n",
             exits_with(1, kPrompts, kNobodyToShareWith)},
        Case{"QuotientBeyondInt", "-2147483648\n0\n",
             exits_with(1, kPrompts, kTooBig)},
        Case{"TooNegativeCandiesAndNoSecondCount", "-99999999999\n",
             exits_with(1, kPrompts, kTooBig)},
        Case{"PupilCountThatCannotBeDecremented", "5\n-2147483648\n",
             exits_with(1, kPrompts, kTooBig)}),
    [](const testing::TestParamInfo<Case>& test) { return test.param.name; });

TEST(Prompts, EachIsOnScreenBeforeTheProgramWaits) {
  Child child;
  EXPECT_EQ(child.stdout_so_far(kFirstPrompt.size()), kFirstPrompt);
  child.send("10\n");
  EXPECT_EQ(child.stdout_so_far(kPrompts.size()), kPrompts);
  child.send("4\n");
  EXPECT_EQ(child.finish(), exits_with(0, prompts_and_result("3", "1")));
}

class UnwritableOutput : public testing::TestWithParam<Stdout> {};

// Nothing of the program's own is large enough to need more stack than a
// small C program.
TEST(Limits, AnswersOnASixteenKibibyteStack) {
  EXPECT_EQ(run_with_input("10\n4\n", {}, "-s 16"),
            exits_with(0, prompts_and_result("3", "1")));
}

TEST_P(UnwritableOutput, IsReportedAsAFailure) {
  EXPECT_EQ(run_with_input("10\n4\n", GetParam()),
            exits_with(1, "", kWriteError));
}

INSTANTIATE_TEST_SUITE_P(Stdout, UnwritableOutput,
                         testing::Values(Stdout{Stdout::kFullDevice},
                                         Stdout{Stdout::kClosed}),
                         [](const testing::TestParamInfo<Stdout>& test) {
                           return testing::PrintToString(test.param);
                         });

// A regular file as the program's standard input. Test and program share one
// open file description, so the test reads on from wherever the program left
// the offset, as the next command of a script would.
class InputFile {
 public:
  explicit InputFile(std::string_view content) {
    std::string name = testing::TempDir() + "candies-input-XXXXXX";
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    EXPECT_GE(fd_, 0);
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
                        exits_with(0, prompts_and_result("3", "1")), "\nrest"},
        SharedInputCase{"AfterAnError", "7 1\nrest",
                        exits_with(1, kPrompts, kNobodyToShareWith), "\nrest"},
        SharedInputCase{
            "AfterAFailedRead", "12abc 4",
            exits_with(1, prompts_and_result("-12", "0"), pupils_not_read("0")),
            "abc 4"},
        SharedInputCase{
            "AfterAClampedRead", "99999999999 4",
            exits_with(1, prompts_and_result("-2147483647", "0"),
                       candies_not_read("2147483647") + pupils_not_read("0")),
            " 4"}),
    [](const testing::TestParamInfo<SharedInputCase>& test) {
      return test.param.name;
    });

// A run that a signal ends while it writes its result has given the rest of
// the input back already. Its output is a file under a limit of one block
// (512 bytes to sh's ulimit -f) that holds the prompts and not the result, so
// the result's write ends the run with SIGXFSZ.
TEST(SharedInput, IsGivenBackBeforeTheResultIsWritten) {
  InputFile output(std::string(512 - kPrompts.size(), '-'));
  ASSERT_EQ(lseek(output.fd(), 0, SEEK_END), 512 - kPrompts.size());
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
  EXPECT_EQ(file.run_program(), exits_with(0, prompts_and_result("3", "1")));
  EXPECT_EQ(file.run_program(), exits_with(1, kPrompts, kNobodyToShareWith));
  EXPECT_EQ(file.run_program(), exits_with(0, prompts_and_result("3", "0")));
  EXPECT_EQ(file.run_program(), exits_with(0, prompts_and_result("-3", "-1")));
  // Past the last pair nothing is left to read, and a run says so.
  EXPECT_EQ(file.run_program(),
            exits_with(1, prompts_and_result("0", "0"),
                       candies_not_read("0") + pupils_not_read("0")));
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
  EXPECT_EQ(last, exits_with(1, prompts_and_result("0", "0"),
                             candies_not_read("0") + pupils_not_read("0")));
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
  EXPECT_EQ(child.finish(), exits_with(1, kPrompts, kReadError));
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
  EXPECT_EQ(child.stdout_so_far(kFirstPrompt.size()), kFirstPrompt);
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
  if (!(setting >> randomization) || randomization == 0) {
    GTEST_SKIP() << "address space randomisation is off on this machine";
  }
  EXPECT_NE(code_address_of_a_run(), code_address_of_a_run());
}

}  // namespace

// Measures what one run of candies costs against the floor of any process,
// /bin/true, and of any program that answers two counts, floor.c (static, it
// reads them straight from its descriptor and writes one line); then long
// input, from a file and through a pipe.
//
//   candies_bench [--quick] PROGRAM FLOOR
//
// Each run is started straight from here with an empty environment, the
// programs in a new order in every round; its page faults are its own, from
// wait4. --quick takes 1 MB inputs and few rounds: it checks that the
// benchmark works, and its times mean nothing. Exits 1 when a target that
// does not depend on the machine's speed is missed: start-up instructions at
// most true's, peak memory on long input at most 1 MiB above two numbers'.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Command = std::vector<std::string>;

// The folder of the inputs, removed however the bench ends: std::exit, which
// fail() calls, runs the destructors of statics too.
struct Folder {
  std::string path;
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};
Folder work;

[[noreturn]] void fail(const std::string& why) {
  std::cerr << "bench: " << why << '\n';
  std::exit(1);
}

constexpr int kLongRounds = 5;
constexpr double kMebibyte = 1024;  // KiB

// What a run cost; its peak memory only when it was traced.
struct Run {
  double milliseconds = 0;
  double minor_faults = 0;
  double peak_kib = 0;
  int status = -1;
};

// Its peak memory, VmHWM, read while ptrace holds it at its exit. wait4's
// ru_maxrss will not do: exec keeps the high-water mark of the memory it
// replaces, so a child's figure is never below this program's.
double peak_at_exit(pid_t pid, int& status) {
  double peak = 0;
  waitpid(pid, &status, 0);  // stopped by the exec
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
  // waitpid's status holds a ptrace event in the byte above the signal.
  constexpr int kEventShift = 8;
  constexpr std::string_view kPeak = "VmHWM:";
  int signal = 0;
  while (ptrace(PTRACE_CONT, pid, nullptr, signal) == 0 &&
         waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    signal = WSTOPSIG(status);
    if (status >> kEventShift !=
        (SIGTRAP | (PTRACE_EVENT_EXIT << kEventShift))) {
      continue;
    }
    signal = 0;
    std::ifstream report("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(report, line);) {
      if (line.starts_with(kPeak)) peak = std::stod(line.substr(kPeak.size()));
    }
  }
  if (peak <= 0) fail("cannot read the peak memory of a run (ptrace?)");
  return peak;
}

// Copies all of a file into a pipe, on a thread of its own; how much it
// delivered, and the errno of the read or write that failed, if one did. A
// blocking write of more than PIPE_BUF bytes writes only part of a block when
// a signal stops or interrupts this process (a shell's job control, a tracer
// attaching, a cgroup freezing it): the rest is written next, so that the
// program always gets the whole input.
struct Feed {
  int file = -1;
  int pipe = -1;
  std::uintmax_t delivered = 0;
  int error = 0;

  void operator()() {
    // A program that stops reading early fails the write with EPIPE instead
    // of killing the bench: SIGPIPE is held in this thread alone, so the
    // programs that the main thread starts get the usual one.
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
    constexpr std::size_t kBlock = 65536;
    std::vector<char> block(kBlock);
    ssize_t got = 0;
    while (error == 0 && (got = read(file, block.data(), block.size())) != 0) {
      if (got < 0) {
        if (errno != EINTR) error = errno;
        continue;
      }
      for (ssize_t sent = 0; error == 0 && sent < got;) {
        const ssize_t wrote = write(pipe, block.data() + sent,
                                    static_cast<std::size_t>(got - sent));
        if (wrote < 0) {
          if (errno != EINTR) error = errno;
          continue;
        }
        sent += wrote;
        delivered += static_cast<std::uintmax_t>(wrote);
      }
    }
    close(pipe);
  }
};

// Runs `command` with `input` on its standard input, a file or a pipe that
// a thread here fills from it.
Run run(const Command& command, const std::string& input, bool through_pipe,
        bool traced = false) {
  const int file = open(input.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  int ends[2] = {file, -1};
  if (file < 0 || out < 0 || (through_pipe && pipe2(ends, O_CLOEXEC) != 0)) {
    fail("cannot open " + input);
  }
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  char* no_environment[] = {nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (traced) pid = fork();
  if (traced && pid == 0) {
    dup2(ends[0], 0);
    dup2(out, 1);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execve(argv[0], argv.data(), no_environment);
    constexpr int kCannotRun = 127;  // as a shell says it
    _exit(kCannotRun);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (!traced && posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(),
                             no_environment) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (pid < 0) fail("cannot start " + command[0]);
  close(out);
  Feed feed{file, ends[1]};
  std::thread feeder;
  if (through_pipe) {
    close(ends[0]);
    feeder = std::thread(std::ref(feed));
  }
  Run result;
  rusage usage{};
  if (traced) {
    result.peak_kib = peak_at_exit(pid, result.status);
  } else {
    wait4(pid, &result.status, 0, &usage);
  }
  result.milliseconds = std::chrono::duration<double, std::milli>(
                            std::chrono::steady_clock::now() - start)
                            .count();
  if (feeder.joinable()) feeder.join();
  close(file);
  // A run given only part of its input answers for that part: the bench's
  // fault, not the program's.
  if (through_pipe && (feed.error != 0 ||
                       feed.delivered != std::filesystem::file_size(input))) {
    fail("gave " + command.back() + " only " + std::to_string(feed.delivered) +
         " bytes of " + input + ": " + std::strerror(feed.error));
  }
  // What the answers are is the suite's to check; a run that fails measures
  // nothing.
  if (!WIFEXITED(result.status) || WEXITSTATUS(result.status) != 0) {
    fail(command.back() + " failed on " + input);
  }
  result.minor_faults = static_cast<double>(usage.ru_minflt);
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Instructions counted by callgrind in a run on `input`.
double instructions(const std::string& program, const std::string& input,
                    const std::string& report) {
  run({"/usr/bin/valgrind", "--tool=callgrind",
       "--callgrind-out-file=/dev/null", "--log-file=" + report, program},
      input, false);
  std::ifstream lines(report);
  constexpr std::string_view kCount = "Collected : ";
  for (std::string line; std::getline(lines, line);) {
    const auto found = line.find(kCount);
    if (found != std::string::npos) {
      return std::stod(line.substr(found + kCount.size()));
    }
  }
  fail("valgrind counted nothing for " + program + " (is it installed?)");
}

bool missed = false;

// One line of the table: a figure, its reference, how the two compare (a
// ratio, or a difference), and for an enforced target whether it was met.
void row(const std::string& what, const char* unit, double mine, double theirs,
         const std::string& reference, bool ratio, double limit = -1) {
  const double compared = ratio ? mine / theirs : mine - theirs;
  const char* verdict = limit < 0           ? "report"
                        : compared <= limit ? "met"
                                            : "MISSED";
  missed = missed || (limit >= 0 && compared > limit);
  // Times to the microsecond, counts in full; ratios to two places.
  const std::string figure = std::string_view(unit) == " ms" ? "%.3f" : "%.0f";
  const std::string format = "| %s | " + figure + "%s | " + figure +
                             "%s (%s) | " + (ratio ? "%.2f x" : "%+.0f") +
                             " | %s";
  std::printf(format.c_str(), what.c_str(), mine, unit, theirs, unit,
              reference.c_str(), compared, verdict);
  if (limit >= 0) std::printf(" (at most %g%s)", limit, ratio ? " x" : "");
  std::printf(" |\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const bool quick = !arguments.empty() && arguments[0] == "--quick";
  if (quick) arguments.erase(arguments.begin());
  if (arguments.size() != 2) {
    fail("usage: candies_bench [--quick] PROGRAM FLOOR");
  }
  const std::vector<Command> started = {
      {arguments[0]}, {"/bin/true"}, {arguments[1]}};
  const Command& program = started[0];
  const Command& floor = started[2];
  const int rounds = quick ? 20 : 1000;
  const int megabytes = quick ? 1 : 100;

  char folder[] = "/tmp/candies-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) fail("cannot make a folder in /tmp");
  work.path = folder;
  const std::string numbers = work.path + "/numbers";
  std::ofstream(numbers) << "10\n4\n";
  for (const char* name : {"blanks", "zeros"}) {
    std::ofstream file(work.path + "/" + name, std::ios::binary);
    const std::string megabyte(1'000'000, name[0] == 'b' ? ' ' : '0');
    for (int count = 0; count < megabytes; ++count) file << megabyte;
    file << "7 3";
  }

  // Start-up, the three in a new order in every round; the medians.
  std::vector<std::vector<double>> walls(started.size());
  std::vector<std::vector<double>> faults(started.size());
  std::vector<std::size_t> turn = {0, 1, 2};
  std::mt19937 order(std::random_device{}());
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(turn.begin(), turn.end(), order);
    for (const std::size_t index : turn) {
      const Run each = run(started[index], numbers, false);
      walls[index].push_back(each.milliseconds);
      faults[index].push_back(each.minor_faults);
    }
  }
  if (quick) std::printf("quick mode: small inputs, few rounds\n");
  std::printf(
      "| measure | candies | reference | compared | verdict |\n"
      "|---|---|---|---|---|\n");
  const std::string report = work.path + "/report";
  const double instructions_of_candies =
      instructions(program[0], numbers, report);
  const double peak = run(program, numbers, false, true).peak_kib;
  for (const std::size_t index : {1U, 2U}) {
    const bool is_true = index == 1;
    const std::string name = is_true ? "true" : "floor";
    row("start-up, instructions", "", instructions_of_candies,
        instructions(started[index][0], numbers, report), name, true,
        is_true ? 1 : -1);
    row("start-up, median wall", " ms", median(walls[0]), median(walls[index]),
        name, true);
    row("start-up, minor page faults", "", median(faults[0]),
        median(faults[index]), name, false);
    row("start-up, peak memory", " KiB", peak,
        run(started[index], numbers, false, true).peak_kib, name, false);
  }

  // Long input against the floor, both run in every round, and the peak
  // memory against a run on two numbers.
  for (const std::string name : {"blanks", "zeros"}) {
    std::string input = work.path;
    input += "/" + name;
    for (const bool through_pipe : {false, true}) {
      std::vector<double> wall;
      std::vector<double> floor_wall;
      for (int round = 0; round < kLongRounds; ++round) {
        wall.push_back(run(program, input, through_pipe).milliseconds);
        floor_wall.push_back(run(floor, input, through_pipe).milliseconds);
      }
      std::string what = std::to_string(megabytes);
      what += " MB " + name;
      what += through_pipe ? " through a pipe" : " from a file";
      row(what, " ms", median(wall), median(floor_wall), "floor", true);
      row(what + ", peak", " KiB",
          run(program, input, through_pipe, true).peak_kib, peak, "10 4", false,
          kMebibyte);
    }
  }
  if (missed) fail("missed a target that does not depend on the machine");
}

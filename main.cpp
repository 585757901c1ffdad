// Mum's candies are shared equally among the pupils of a class, all but
// Pimek, who keeps whatever cannot be shared evenly.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <iostream>
#include <streambuf>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

// a: candies mum bought; b: pupils in the class, Pimek included, and after the
// decrement the classmates who share; c: each classmate's portion; d: what is
// left for Pimek. They start at zero, and that matters: a read that fails or
// meets the end of input leaves its count as it was.
static int a, b, c, d;

// Standard input, read a block at a time straight from its descriptor. The
// C++ libraries each read it their own way (libstdc++ through a buffer of its
// own once unsynchronised from C stdio, libc++ one character at a time through
// C stdio whatever it is told), they disagree on what a failed read becomes
// and on whether what they took can be given back, and libstdc++ allocates
// buffers for all eight streams to unsynchronise them. This buffer behaves the
// same everywhere, needs no memory but its own, and relies only on the
// standard's rules for a stream buffer: the reads take characters from the
// block and call underflow for more when it is used up.
class StandardInput : public std::streambuf {
 public:
  explicit StandardInput(std::istream& stream)
      : stream_(stream), previous_(stream.rdbuf(this)) {
#ifdef _WIN32
    // In text mode "\r\n" reaches the block as "\n", and what is left of the
    // block would no longer say how far to move the file back. A carriage
    // return is white space to the reads, so the answers do not change.
    static_cast<void>(_setmode(_fileno(stdin), _O_BINARY));
#endif
  }
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

  // What the block holds beyond the last character the reads used belongs to
  // whoever reads the same file next (a loop of runs over one file,
  // `{ candies; cat; } < file`), so a seekable input is moved back by that
  // much. A pipe or a terminal cannot seek, and nothing can be given back.
  ~StandardInput() override {
    const std::ptrdiff_t unread = egptr() - gptr();
    if (unread > 0) move_back(unread);
    stream_.rdbuf(previous_);
  }

  // True once reading failed for another reason than the end of input: the
  // reads see both as the end, and zeros made of an error would pass for an
  // answer.
  bool failed() const { return failed_; }

 protected:
  int_type underflow() override {
    if (gptr() == egptr()) {
      std::ptrdiff_t got = 0;
      do {
        got = read_block();
      } while (got < 0 && errno == EINTR);
      if (got <= 0) {
        failed_ = got < 0;
        return traits_type::eof();
      }
      setg(block_, block_, block_ + got);
    }
    return traits_type::to_int_type(*gptr());
  }

 private:
#ifdef _WIN32
  std::ptrdiff_t read_block() {
    return _read(_fileno(stdin), block_, sizeof block_);
  }
  static void move_back(std::ptrdiff_t count) {
    static_cast<void>(_lseeki64(_fileno(stdin), -count, SEEK_CUR));
  }
#else
  std::ptrdiff_t read_block() {
    return read(STDIN_FILENO, block_, sizeof block_);
  }
  static void move_back(std::ptrdiff_t count) {
    static_cast<void>(
        lseek(STDIN_FILENO, static_cast<off_t>(-count), SEEK_CUR));
  }
#endif

  std::istream& stream_;
  std::streambuf* previous_;
  bool failed_ = false;
  // As much as a pipe holds on Linux.
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
  char block_[kBlockSize];
};

int main() {
  // cin stays tied to cout, and cerr too, so whatever has been written is
  // flushed before each read and before each message.
  StandardInput input(std::cin);

  std::cout << "Ile cukierkow kupila mama:";
  const bool candies_not_read = (std::cin >> a).fail();
  std::cout << "Ile masz uczniow w klasie:";
  const bool pupils_not_read = (std::cin >> b).fail();

  if (input.failed()) {
    std::cerr << "Blad: nie udalo sie wczytac danych.\n";
    return 1;
  }
  // Both checks come before the arithmetic they guard: the decrement of
  // INT_MIN and the quotient INT_MIN / -1 overflow, and dividing by zero
  // kills the process.
  if (b == INT_MIN || (a == INT_MIN && b == 0)) {
    std::cerr << "Blad: liczby sa zbyt duze, wyniku nie da sie policzyc.\n";
    return 1;
  }
  b = b - 1;  // Pimek takes no portion.
  if (b == 0) {
    std::cerr << "Blad: nie ma z kim sie podzielic, w klasie jest tylko jeden "
                 "uczen.\n";
    return 1;
  }
  c = a / b;
  d = a - b * c;

  std::cout << "\nKazdy dostanie po " << c << " cukierkow\n";
  std::cout << "Cukierki dla Pimka: " << d << ".\n";

  // A full disk or a closed descriptor must not pass for success.
  if (!std::cout.flush()) {
    std::cerr << "Blad: nie udalo sie wypisac wyniku.\n";
    return 1;
  }
  // The result is still written, from the value the count was left with, but
  // neither a person nor a script may take it for an answer to what they
  // typed.
  if (candies_not_read) {
    std::cerr << "Blad: nie wczytano poprawnej liczby cukierkow, przyjeto " << a
              << ".\n";
  }
  if (pupils_not_read) {
    // b + 1: the count as it was read, Pimek included.
    std::cerr << "Blad: nie wczytano poprawnej liczby uczniow, przyjeto "
              << b + 1 << ".\n";
  }
  return candies_not_read || pupils_not_read ? 1 : 0;
}

// Mum's candies are shared equally among the pupils of a class, all but
// Pimek, who keeps whatever cannot be shared evenly.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

// a: candies mum bought; b: pupils in the class, Pimek included, and after the
// decrement the classmates who share; c: each classmate's portion; d: what is
// left for Pimek. They start at zero, and that matters: a read that meets the
// end of input before a number leaves its count as it was (one that finds no
// number stores 0, and one beyond the range the limit it passed).
static int a, b, c, d;

// Written where a read fails, and where memory runs out in one.
static const char read_error[] = "Blad: nie udalo sie wczytac danych.\n";

// libc++ keeps every digit of a number it reads, so a number longer than the
// memory the program may take runs it out of memory in the read. Where the
// library has exceptions, operator new would throw and the read fail; wasm32's
// libc++ has none, and its operator new returns null, from which the digits
// would be written over the program's memory. The read cannot go on either
// way: the run ends there with the read error, alike on every build.
static void out_of_memory() {
  std::cerr << read_error;
  std::exit(1);
}

// What stdin's buffer holds beyond the last character a read used belongs to
// whoever reads the same file next (a loop of runs over one file,
// `{ candies; cat; } < file`). It is given back after each read, before the
// next write, so that a signal that ends the run at any write (a reader that
// closed the pipe, a file size limit) leaves the descriptor just past what
// the reads used. At a normal exit glibc and wasi-libc put the descriptor
// back there anyway; it is a run ended at a write that needs this.
//
// Only a regular file is given back, on every platform. A pipe or a terminal
// cannot seek, so there is nothing to give back, and asking would lose what
// was typed ahead: C libraries drop the buffer of a stream whose seek fails
// (musl and wasi-libc on fflush, the Windows CRT on fseek), and "10 4" typed
// on one line would lose its 4.
static bool input_is_a_file() {
#ifdef _WIN32
  // With no standard input at all the descriptor is -2, which the CRT
  // functions must not see.
  const int input = _fileno(stdin);
  struct _stat64 status {};
  return input >= 0 && _fstat64(input, &status) == 0 &&
         (status.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat status {};
  return fstat(fileno(stdin), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

static void give_back_unread_input() {
#ifdef _WIN32
  // The CRT's fseek moves the descriptor to where the stream stands and
  // drops its buffer.
  static_cast<void>(std::fseek(stdin, 0, SEEK_CUR));
#else
  // POSIX fflush on an input stream that can seek moves the descriptor to
  // the stream's position and drops the unread rest of the buffer; glibc and
  // musl do it as a seek back by what is unread, every time. (A second
  // fseek(stdin, 0, SEEK_CUR) would not: glibc then only moves the
  // descriptor to the end of what its buffer holds.)
  static_cast<void>(std::fflush(stdin));
#endif
}

int main() {
#ifdef _WIN32
  // In text mode the C library turns "\r\n" into "\n", and its count of what
  // is left in its buffer no longer says where the reads stopped in the file.
  // A carriage return is white space to the reads, so the answers do not
  // change. With no standard input at all the descriptor is -2, and
  // _setmode(-2) would end the program in the invalid-parameter handler.
  if (_fileno(stdin) >= 0) {
    static_cast<void>(_setmode(_fileno(stdin), _O_BINARY));
  }
#endif

  std::set_new_handler(out_of_memory);

  // The streams stay synchronised with C stdio, as they start: cin reads
  // through stdin's buffer and pushes back with ungetc, so C stdio knows how
  // far the reads got, and no library allocates buffers of its own. cin is
  // tied to cout, so each prompt is flushed before the program waits.
  const bool gives_back = input_is_a_file();
  std::cout << "Ile cukierkow kupila mama:";
  const bool candies_not_read = (std::cin >> a).fail();
  if (gives_back) give_back_unread_input();
  std::cout << "Ile masz uczniow w klasie:";
  const bool pupils_not_read = (std::cin >> b).fail();
  if (gives_back) give_back_unread_input();

  // Both libraries see a failed read as the end of input; stdin's error flag
  // tells the two apart, so that zeros made of an error do not pass for an
  // answer.
  const bool input_failed = std::cin.bad() || std::ferror(stdin) != 0;

  if (input_failed) {
    std::cerr << read_error;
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

  // A full disk or a closed descriptor must not pass for success. cerr is
  // tied to cout as well, so every message follows the output before it.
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
  // A read that failed leaves cin failed, and every read after it fails too:
  // candies not read are pupils not read as well.
  return pupils_not_read ? 1 : 0;
}

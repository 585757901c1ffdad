// Mum's candies are shared equally among the pupils of a class, all but
// Pimek, who keeps whatever cannot be shared evenly.
#include <climits>
#include <cstdlib>
#include <iostream>

// a: candies mum bought; b: pupils in the class, Pimek included, and after the
// decrement the classmates who share; c: each classmate's portion; d: what is
// left for Pimek. They start at zero, and that matters: a read that fails or
// meets the end of input leaves its count as it was.
static int a, b, c, d;

// The input stream reads its descriptor a block at a time. What it took and
// did not use belongs to whoever reads the same file next (a loop of runs over
// one file, `{ candies; cat; } < file`), so a seekable input is put back just
// past the last character the reads used. A pipe or a terminal cannot seek and
// is left as it is. The C library's own stdin has read nothing, so nothing
// else moves the offset at exit.
static void give_back_unread_input() {
  std::streambuf& input = *std::cin.rdbuf();
  const std::streampos used =
      input.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
  if (used != std::streampos(-1)) input.pubseekpos(used, std::ios_base::in);
}

int main() {
  // Without the C stdio synchronisation the streams read and write through
  // their own buffers instead of one stdio call per character, which makes
  // long input several times faster. cin stays tied to cout, so each prompt is
  // still flushed before the program waits for the answer.
  std::ios_base::sync_with_stdio(false);
  // Runs on every return from main. Registration cannot fail: the first 32
  // are guaranteed.
  static_cast<void>(std::atexit(give_back_unread_input));

  std::cout << "Ile cukierkow kupila mama:";
  std::cin >> a;
  std::cout << "Ile masz uczniow w klasie:";
  std::cin >> b;

  // Text that is no number and the end of input only fail the stream; a bad
  // stream means the input could not be read at all, and zeros made of that
  // would pass for an answer.
  if (std::cin.bad()) {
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
  return 0;
}

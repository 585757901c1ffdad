// Mum's candies are shared equally among the pupils of a class, all but
// Pimek, who keeps whatever cannot be shared evenly.
#include <climits>
#include <iostream>

// a: candies mum bought; b: pupils in the class, Pimek included, and after the
// decrement the classmates who share; c: each classmate's portion; d: what is
// left for Pimek.
static int a, b, c, d;

int main() {
  // Without the C stdio synchronisation the streams read and write through
  // their own buffers instead of one stdio call per character, which makes
  // long input several times faster. cin stays tied to cout, so each prompt is
  // still flushed before the program waits for the answer.
  std::ios_base::sync_with_stdio(false);

  std::cout << "Ile cukierkow kupila mama:";
  std::cin >> a;
  std::cout << "Ile masz uczniow w klasie:";
  std::cin >> b;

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

/* The floor of a run: the least that any program answering two counts must
 * do. It reads standard input a block at a time straight from the descriptor
 * until it has two numbers (two reads for a short input: the numbers, then
 * the end), writes one line with them, and exits. No prompts, no streams, no
 * checks: what candies costs beyond this is what its dialogue and its
 * library cost. Built static by bench/CMakeLists.txt. */
#include <unistd.h>

static char block[1 << 16];

int main(void) {
  long numbers[2] = {0, 0};
  int found = 0, in_number = 0, negative = 0;
  ssize_t got;
  while (found < 2 && (got = read(0, block, sizeof block)) > 0) {
    for (ssize_t i = 0; i < got && found < 2; i++) {
      char ch = block[i];
      if (ch >= '0' && ch <= '9') {
        numbers[found] = numbers[found] * 10 + (ch - '0');
        in_number = 1;
      } else if (ch == '-' && !in_number) {
        negative = 1;
      } else if (in_number) {
        if (negative) numbers[found] = -numbers[found];
        found++;
        in_number = negative = 0;
      }
    }
  }
  if (in_number && found < 2 && negative) numbers[found] = -numbers[found];
  char line[48];
  int at = (int)sizeof line;
  line[--at] = '\n';
  for (int k = 1; k >= 0; k--) {
    long value = numbers[k] < 0 ? -numbers[k] : numbers[k];
    do line[--at] = (char)('0' + value % 10); while ((value /= 10) != 0);
    if (numbers[k] < 0) line[--at] = '-';
    if (k == 1) line[--at] = ' ';
  }
  return write(1, line + at, sizeof line - (size_t)at) < 0;
}

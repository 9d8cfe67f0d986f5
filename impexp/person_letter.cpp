/*
 * Position 27 gives B, then A in front of it: AB.
 */
#include "impexp/person_letter.h"

std::string PersonLetter(size_t position) {
  std::string letters;
  size_t n = position + 1;
  while (n > 0) {
    --n;
    letters.insert(letters.begin(), static_cast<char>('A' + n % 26));
    n /= 26;
  }
  return letters;
}

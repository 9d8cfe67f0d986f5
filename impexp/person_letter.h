#pragma once
// The person letter of an imported speaker.

#include <cstddef>
#include <string>

/// "A" for the speaker at position 0, as channel 0 gives "A"; past "Z" the
/// letters go on as "AA", "AB", ... so that large casts stay readable.
std::string PersonLetter(size_t position);

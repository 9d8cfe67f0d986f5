#pragma once
// Keyboard shortcut texts ("F2", "Ctrl+A", "Shift+F12") and 16-bit codes.
// The codes never leave the program; only the texts must round-trip.

#include <cstdint>
#include <string>

/// 0 for a text that names no key.
int32_t TextToShortCut(const std::string& text);
/// Empty for 0 or an unknown code.
std::string ShortCutToText(int32_t code);

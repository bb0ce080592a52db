// Conversions of zero-terminated UTF-16 paths to byte strings.
#pragma once

#include <string>

namespace trelvox {

// Every 16-bit unit encoded on its own in one to three bytes, so a
// surrogate pair gives two three-byte sequences: the bytes the message log
// carries for a path. Never fails.
std::string EncodeUnitsSeparately(const char16_t* path);

// Proper UTF-8: surrogate pairs are combined into one four-byte sequence;
// an unpaired surrogate keeps its three-byte form.
std::string EncodeUtf8(const char16_t* path);

}  // namespace trelvox

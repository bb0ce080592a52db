// UTF-8, the command's own text, to and from UTF-16, the text of Windows
// and of the library's save path.
#pragma once

#include <string>

namespace trelvox_cli {

// Invalid bytes become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);

// The length of the well-formed UTF-8 sequence that starts at text[at], or
// 0 when the byte there starts none (a stray, overlong or cut sequence).
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at);
// The offset of the first byte that is not part of well-formed UTF-8, or
// std::string::npos when the whole text is UTF-8.
std::size_t FirstNonUtf8Byte(const std::string& text);
// The text with every byte that is not UTF-8 replaced by U+FFFD.
std::string ValidUtf8(const std::string& text);

}  // namespace trelvox_cli

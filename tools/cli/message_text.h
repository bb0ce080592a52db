// User text as messages show it. A field, a header or a file name may hold
// anything: NUL (which would end the C string of an exception's message),
// terminal escape sequences, bytes that are not UTF-8, megabytes. Messages
// show such text escaped and cut, so that they stay one readable line.
#pragma once

#include <string>

namespace trelvox_cli {

// The text in double quotes: a quote and a backslash as \" and \\, tab,
// line ends and other control bytes, DEL and bytes that are not UTF-8 as
// \t, \n, \r or \xHH; text longer than kShownBytes is cut at a character,
// followed by ... and its size.
std::string Quoted(const std::string& text);

// The same escapes for control bytes and bytes that are not UTF-8, without
// quotes, for file names and whole messages; backslashes stay as they are
// (Windows paths hold them) and nothing is cut.
std::string Printable(const std::string& text);

// A number as short as it can be written and read back the same
// ("0.9", "1e+308"), for messages about ranges.
std::string ShortNumber(double value);

constexpr std::size_t kShownBytes = 64;

// "trelvox: warning: MESSAGE" on standard error, the message Printable.
void Warn(const std::string& message);

}  // namespace trelvox_cli

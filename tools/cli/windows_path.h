// The narrow path that txLoad opens. The library hands it to the C
// runtime, which on Windows reads it in the ANSI code page, so a name with
// characters outside that code page is reached through its short (8.3)
// name. On Linux the UTF-8 path is the narrow path.
#pragma once

#include <string>

namespace trelvox_cli {

// InputError when the name has no ANSI form and no short name either.
std::string LibraryLoadPath(const std::string& path);

}  // namespace trelvox_cli

/*
 * Finds a narrow path by trying the name itself, then its short form, each through ToAnsi, and
 * throws when both fail. Outside Windows the path is returned unchanged.
 */
#include "windows_path.h"

#include "errors.h"

#if defined(_WIN32)
#include <windows.h>

#include "text_encoding.h"
#endif

namespace trelvox_cli {

#if defined(_WIN32)
namespace {

// The path in the ANSI code page, or false when a character has no exact
// form there (no best-fit substitutes: they would name another file).
bool ToAnsi(const std::wstring& wide, std::string& narrow) {
    // With UTF-8 as the ANSI code page, WideCharToMultiByte would reject the lossy pointer passed
    // below.
    if (GetACP() == CP_UTF8) {
        narrow = Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
        return true;
    }
    BOOL lossy = FALSE;
    // This first call only measures. The length of -1 makes size count the terminator: "model.bin"
    // gives 10, and the resize below brings it back to 9.
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1,
                                         nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy) return false;
    narrow.assign(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, &narrow[0], size,
                        nullptr, &lossy);
    narrow.resize(static_cast<std::size_t>(size - 1));
    return !lossy;
}

}  // namespace

std::string LibraryLoadPath(const std::string& path) {
    const std::u16string units = Utf8ToUtf16(path);
    const std::wstring wide(units.begin(), units.end());
    std::string narrow;
    if (ToAnsi(wide, narrow)) return narrow;
    std::wstring shortName(32768, L'\0');
    const DWORD length = GetShortPathNameW(wide.c_str(), &shortName[0],
                                           static_cast<DWORD>(shortName.size()));
    // GetShortPathNameW returns 0 on failure and the size it needs when the buffer is too small.
    if (length > 0 && length < shortName.size()) {
        shortName.resize(length);
        // The short form can still hold characters outside the code page, so it is checked as
        // well.
        if (ToAnsi(shortName, narrow)) return narrow;
    }
    throw InputError(path + ": the library opens model files by ANSI path (code page " +
                     std::to_string(GetACP()) +
                     "), and this name has characters outside that code page and no short "
                     "(8.3) name; rename the file, or move it to a folder whose path has none");
}
#else
std::string LibraryLoadPath(const std::string& path) { return path; }
#endif

}  // namespace trelvox_cli

// The narrow path for the library's txLoad on Windows: the ANSI name where
// there is one, else the short name, else a message that says why not.
#include <gtest/gtest.h>

#include <string>

#include "errors.h"
#include "windows_path.h"

namespace trelvox_cli {
namespace {

TEST(LibraryLoadPath, AsciiAndAnsiNamesPassAsTheyAre) {
    EXPECT_EQ(LibraryLoadPath("model.bin"), "model.bin");
    // "modèle.bin" in Windows-1252, the ANSI code page of the test prefix.
    EXPECT_EQ(LibraryLoadPath("mod\xC3\xA8le.bin"), "mod\xE8le.bin");
}

TEST(LibraryLoadPath, NameWithoutAnsiFormOrShortNameIsRefusedClearly) {
    // A file that does not exist has no short name either.
    const std::string path = "\xE6\xA8\xA1\xE5\x9E\x8B-missing.bin";
    try {
        LibraryLoadPath(path);
        FAIL() << "no error";
    } catch (const InputError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
        EXPECT_NE(message.find("outside that code page and no short (8.3) name"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace trelvox_cli

// Files by UTF-8 path on both platforms (wide calls on Windows), and the
// write-beside-then-rename steps that keep an existing file whole until its
// replacement is complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace trelvox_cli {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

FileHandle OpenFile(const std::string& path, const char* mode);

// The whole file; InputError naming the file when it cannot be read.
std::string ReadWholeFile(const std::string& path);

bool FileExists(const std::string& path);

// A name beside the target that no other run uses.
std::string TemporaryBeside(const std::string& target);

// Renames over an existing target in one step.
bool RenameReplacing(const std::string& from, const std::string& to);

void RemoveFile(const std::string& path);

// Writes the text to a temporary file beside the path and renames it into
// place; SystemError when any step fails, with the old file untouched.
void WriteFileAtomically(const std::string& path, const std::string& text);

bool IsTerminal(std::FILE* stream);

}  // namespace trelvox_cli

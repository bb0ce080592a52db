#include "message_text.h"

#include <cstdio>

#include <fmt/format.h>

#include "text_encoding.h"

namespace trelvox_cli {

namespace {

// Appends text[at...] up to `limit` bytes of the text, escaped; returns
// where it stopped (at a character boundary).
std::size_t AppendEscaped(std::string& out, const std::string& text, std::size_t limit, bool quoted) {
    std::size_t at = 0;
    while (at < text.size() && at < limit) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length > 1) {
            if (at + length > limit) break;
            out.append(text, at, length);
            at += length;
            continue;
        }
        ++at;
        if (quoted && (byte == '"' || byte == '\\')) {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (length == 0 || byte < 0x20 || byte == 0x7F) {
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out += static_cast<char>(byte);
        }
    }
    return at;
}

}  // namespace

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    const std::size_t shown = AppendEscaped(out, text, kShownBytes, true);
    out += '"';
    if (shown < text.size()) out += fmt::format("... ({} bytes)", text.size());
    return out;
}

std::string Printable(const std::string& text) {
    std::string out;
    AppendEscaped(out, text, text.size(), false);
    return out;
}

std::string ShortNumber(double value) { return fmt::format("{}", value); }

void Warn(const std::string& message) { std::fprintf(stderr, "trelvox: warning: %s\n", Printable(message).c_str()); }

}  // namespace trelvox_cli

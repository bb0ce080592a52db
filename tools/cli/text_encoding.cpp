#include "text_encoding.h"

namespace trelvox_cli {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[at], advancing at; a malformed sequence
// gives the replacement character and skips one byte.
char32_t DecodeUtf8(const std::string& text, std::size_t& at) {
    // char may be signed, and a negative value would upset the comparisons below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    int length = 0;
    char32_t point = 0;
    if (lead < 0x80) { ++at; return lead; }
    if ((lead & 0xE0) == 0xC0) { length = 2; point = lead & 0x1Fu; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; point = lead & 0x0Fu; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; point = lead & 0x07u; }
    else { ++at; return kReplacement; }
    if (at + static_cast<std::size_t>(length) > text.size()) { ++at; return kReplacement; }
    // For E2 82 AC, point starts at 2, becomes 0x82 and ends as 0x20AC, the euro sign.
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(at + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) { ++at; return kReplacement; }
        point = (point << 6) | (next & 0x3Fu);
    }
    // Indexed by length: the smallest code point that needs that many bytes. C0 AF would decode to
    // 0x2F, which fits in one byte, so it is refused.
    static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        ++at;
        return kReplacement;
    }
    at += static_cast<std::size_t>(length);
    return point;
}

// point must not exceed 0x10FFFF, the most that a surrogate pair can give.
void AppendUtf8(std::string& out, char32_t point) {
    const auto put = [&](char32_t value) { out.push_back(static_cast<char>(value)); };
    if (point < 0x80) {
        put(point);
    } else if (point < 0x800) {
        put(0xC0 | (point >> 6));
        put(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        put(0xE0 | (point >> 12));
        put(0x80 | ((point >> 6) & 0x3F));
        put(0x80 | (point & 0x3F));
    } else {
        put(0xF0 | (point >> 18));
        put(0x80 | ((point >> 12) & 0x3F));
        put(0x80 | ((point >> 6) & 0x3F));
        put(0x80 | (point & 0x3F));
    }
}

}  // namespace

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t point = DecodeUtf8(text, at);
        if (point < 0x10000) {
            out.push_back(static_cast<char16_t>(point));
        } else {
            // U+1F600 less 0x10000 is 0xF600, which splits into 0x3D and 0x200 and gives D83D
            // DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char32_t unit = text[at];
        // A high surrogate counts only with a low one after it; the extra ++at then steps over
        // that second unit.
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size() &&
            text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[at + 1] - 0xDC00u));
            ++at;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::size_t Utf8SequenceLength(const std::string& text, std::size_t at) {
    std::size_t next = at;
    const char32_t point = DecodeUtf8(text, next);
    // A replacement character decoded from a single byte stands for a fault.
    return point == kReplacement && next - at == 1 ? 0 : next - at;
}

std::size_t FirstNonUtf8Byte(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0) return at;
        at += length;
    }
    return std::string::npos;
}

std::string ValidUtf8(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) AppendUtf8(out, DecodeUtf8(text, at));
    return out;
}

}  // namespace trelvox_cli

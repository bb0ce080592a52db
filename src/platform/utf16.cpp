/*
 * Turns zero-terminated UTF-16 into bytes through one shared encoder, fed either single units or
 * surrogate pairs already joined.
 */
#include "platform/utf16.h"

namespace trelvox {

namespace {

// Surrogate values are not refused here: they fall in the three-byte range, which both callers
// rely on.
void PutCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string EncodeUnitsSeparately(const char16_t* path) {
    std::string out;
    for (; *path != 0; ++path) PutCodePoint(out, *path);
    return out;
}

std::string EncodeUtf8(const char16_t* path) {
    std::string out;
    for (; *path != 0; ++path) {
        // Reading path[1] stays inside the string, since path[0] is nonzero and the next unit is
        // at worst the terminator, which fails the test.
        if (IsHighSurrogate(path[0]) && IsLowSurrogate(path[1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
            // written F0 9F 98 80.
            PutCodePoint(out, 0x10000 + ((char32_t{path[0]} - 0xD800) << 10) +
                                  (char32_t{path[1]} - 0xDC00));
            // Steps over one half; the loop's own increment passes the other.
            ++path;
        } else {
            PutCodePoint(out, *path);
        }
    }
    return out;
}

}  // namespace trelvox

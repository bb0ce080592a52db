/*
 * Checks two UTF-16 to UTF-8 encoders against expected bytes; they differ on surrogate pairs,
 * which one turns into two three-byte sequences and the other into a single four-byte one.
 */
#include "platform/utf16.h"

#include <gtest/gtest.h>

namespace trelvox {
namespace {

TEST(Utf16, LogBytesEncodeEveryUnitOnItsOwn) {
    struct Case { std::u16string path; std::string bytes; };
    const Case cases[] = {
        {u"a/b.bin", "a/b.bin"},
        {u"\u00e9", "\xC3\xA9"},
        {u"\u0424\u0430\u0439\u043b", "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB"},  // Файл
        {u"\u20ac", "\xE2\x82\xAC"},
        // U+1F600 as a surrogate pair: two three-byte sequences.
        {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},
        {u"", ""},
    };
    // Only a pointer is passed, with no length, so a case cannot hold a zero unit inside its path.
    for (const Case& c : cases) EXPECT_EQ(EncodeUnitsSeparately(c.path.c_str()), c.bytes);
}

TEST(Utf16, FileNamesCombineSurrogatePairs) {
    struct Case { std::u16string path; std::string bytes; };
    const Case cases[] = {
        {u"\U0001F600.bin", "\xF0\x9F\x98\x80.bin"},
        {u"\u0424", "\xD0\xA4"},
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xED\xA0\x80x"},  // unpaired high
        {std::u16string(1, char16_t(0xDC00)), "\xED\xB0\x80"},           // unpaired low
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeUtf8(c.path.c_str()), c.bytes);
}

}  // namespace
}  // namespace trelvox

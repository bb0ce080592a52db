// Names of the temporary files a save writes beside its target:
// "<name>.tmp-<process>-<count>", or, where that would pass the 255 units a
// file name may have, the name cut short and marked with a hash of the
// whole name: "<start of name>~<hash>.tmp-<process>-<count>". The process
// number in the name lets a later save of the same target tell the
// temporary files of processes that are gone from those still being
// written. Name is a std::string of UTF-8 or a std::wstring of UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace trelvox {

inline constexpr std::size_t kLongestFileName = 255;

namespace temporary_name {

template <typename Name>
Name Widen(const std::string& ascii) {
    return Name(ascii.begin(), ascii.end());
}

template <typename Name>
Name Hash(const Name& name) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (auto unit : name) hash = (hash ^ static_cast<uint32_t>(unit)) * 16777619u;
    static const char digits[] = "0123456789abcdef";
    std::string text(8, '0');
    for (int k = 7; k >= 0; --k, hash >>= 4) text[static_cast<std::size_t>(k)] = digits[hash & 15];
    return Widen<Name>("~" + text);
}

// A unit that continues a character: a UTF-8 continuation byte or the low
// half of a UTF-16 surrogate pair, where a name must not be cut.
template <typename Unit>
bool ContinuesCharacter(Unit unit) {
    const uint32_t value = static_cast<uint32_t>(unit) & (sizeof(Unit) == 1 ? 0xFFu : 0xFFFFu);
    return sizeof(Unit) == 1 ? (value & 0xC0) == 0x80 : value >= 0xDC00 && value <= 0xDFFF;
}

// What comes before ".tmp-" for the target name, given the suffix's length.
template <typename Name>
Name Stem(const Name& name, std::size_t suffixLength) {
    if (name.size() + suffixLength <= kLongestFileName) return name;
    const Name hash = Hash(name);
    std::size_t keep = kLongestFileName - suffixLength - hash.size();
    while (keep > 0 && keep < name.size() && ContinuesCharacter(name[keep])) --keep;
    return name.substr(0, keep) + hash;
}

}  // namespace temporary_name

template <typename Name>
Name TemporaryName(const Name& name, uint64_t process, unsigned count) {
    const Name suffix = temporary_name::Widen<Name>(".tmp-" + std::to_string(process) + "-" +
                                                    std::to_string(count));
    return temporary_name::Stem(name, suffix.size()) + suffix;
}

// True when entry is a temporary file of a save of name; process is then
// the process that made it.
template <typename Name>
bool IsTemporaryOf(const Name& entry, const Name& name, uint64_t& process) {
    const Name marker = temporary_name::Widen<Name>(".tmp-");
    const std::size_t at = entry.rfind(marker);
    if (at == Name::npos) return false;
    // The two numbers after the marker.
    std::size_t k = at + marker.size();
    uint64_t numbers[2] = {0, 0};
    for (int n = 0; n < 2; ++n) {
        const std::size_t start = k;
        for (; k < entry.size() && entry[k] >= '0' && entry[k] <= '9' && k - start < 10; ++k)
            numbers[n] = numbers[n] * 10 + static_cast<uint64_t>(entry[k] - '0');
        if (k == start || (n == 0 && (k >= entry.size() || entry[k++] != '-'))) return false;
    }
    if (k != entry.size()) return false;
    process = numbers[0];
    return entry.compare(0, at, temporary_name::Stem(name, entry.size() - at)) == 0;
}

}  // namespace trelvox

// The columns a kernel walks: all of them below a count, or a listed few.
// Both read as columns[c] for c < count, so one template serves either.
#pragma once

#include <cstdint>

namespace trelvox {

struct AllColumns {
    uint32_t count;
    uint32_t operator[](uint32_t c) const { return c; }
};

struct ListedColumns {
    const uint32_t* columns;
    uint32_t count;
    uint32_t operator[](uint32_t c) const { return columns[c]; }
};

}  // namespace trelvox

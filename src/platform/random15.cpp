#include "platform/random15.h"

#include <cstdlib>

namespace trelvox {

static_assert(RAND_MAX == kRandom15Max || RAND_MAX == 2147483647,
              "rand must yield 15 or 31 bits");

int DrawRandom15() {
#if RAND_MAX == 32767
    return std::rand();
#else
    // glibc yields 31 bits; its upper bits are the better ones.
    return std::rand() >> 16;
#endif
}

}  // namespace trelvox

// The list of a pattern's nonzero inputs, which the first layer's sums and
// gradient terms walk. Four inputs at a time with AVX2: a comparison gives
// the mask of the nonzero ones, and a table gives their positions among
// the four, stored as a whole vector at the end of the list.
#include "kernel/vector_kernel.h"

#include "kernel/avx2_support.h"

namespace trelvox {

namespace {

uint32_t ListNonzeroScalar(uint32_t n, const double* x, uint32_t* columns) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        columns[count] = i;
        count += x[i] != 0;
    }
    return count;
}

#if defined(TRELVOX_HAS_AVX2_PATH)

// For each mask of four lanes: the lanes set, in order, and their number.
struct LaneList {
    alignas(16) uint32_t lanes[16][4];
    uint32_t counts[16];
    constexpr LaneList() : lanes(), counts() {
        for (uint32_t mask = 0; mask < 16; ++mask) {
            uint32_t count = 0;
            for (uint32_t lane = 0; lane < 4; ++lane)
                if ((mask >> lane) & 1) lanes[mask][count++] = lane;
            counts[mask] = count;
        }
    }
};
constexpr LaneList kLaneList;

__attribute__((target("avx2"))) uint32_t ListNonzeroAvx2(uint32_t n, const double* x,
                                                         uint32_t* columns) {
    uint32_t count = 0, i = 0;
    for (; i + 4 <= n; i += 4) {
        // NaN is nonzero, as x != 0 has it; -0 is zero.
        const int mask = _mm256_movemask_pd(
            _mm256_cmp_pd(_mm256_loadu_pd(x + i), _mm256_setzero_pd(), _CMP_NEQ_UQ));
        const __m128i lanes =
            _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneList.lanes[mask]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + count),
                         _mm_add_epi32(lanes, _mm_set1_epi32(static_cast<int>(i))));
        count += kLaneList.counts[mask];
    }
    for (; i < n; ++i) {
        columns[count] = i;
        count += x[i] != 0;
    }
    return count;
}

#endif

}  // namespace

uint32_t ListNonzero(uint32_t n, const double* x, uint32_t* columns) {
#if defined(TRELVOX_HAS_AVX2_PATH)
    if (HasAvx2AndFma()) return ListNonzeroAvx2(n, x, columns);
#endif
    return ListNonzeroScalar(n, x, columns);
}

}  // namespace trelvox

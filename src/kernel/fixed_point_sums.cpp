// The forward sums of WeightedSumsTransposed in fixed point, where every
// input has few significant bits (pixels v/16, say): each weight is split
// once per set of weights, w = Q N + wl with N an integer of 24 bits, kept
// as a float, and a pattern's sum runs as two chains of FMAs, the high one
// exact, with a bound in closed form for the low one. A lane is kept where
// a proof shows that the x87 sum rounds to the same double; the other sums
// go to the x87 unit. Per term and four units: two loads (16 and 32 bytes),
// a conversion, two FMAs, an and and an add.
//
// The split of a unit's weights w_0 (the bias) ... w_N: Q = 2^e with e the
// larger of -900 and E - 24, 2^(E-1) <= max |w_k| < 2^E; N_k the integer
// nearest w_k / Q, so |N_k| <= 2^24 (exact as a float), wh_k = Q N_k and
// wl_k = w_k - wh_k, |wl_k| <= Q/2. All are exact: w_k / Q is a
// power-of-two scaling, exact unless below 2^-1022, where N_k = 0 either
// way; wl_k is w_k where N_k = 0, 0 where ulp(w_k) > Q (then w_k is a
// multiple of 2Q), and otherwise a multiple of ulp(w_k) >= 2^-53 Q of
// magnitude at most Q/2. (Q N_k may overflow for w_k near the top of the
// range, and wl_k with it: see 6.)
//
// The proof, for one unit, with u = 2^-64, x_0 = 1 and x_1 ... x_n the
// inputs summed (n <= 128), w_k the weight of x_k, M >= max |x_k| (the
// largest of the block's inputs and 1) and q the least power of two with
// (n + 1) M <= 2^29 q, that is (n + 1) (M/q) 2^24 <= 2^53. The path runs
// where every x_k is finite with at most 11 significant bits and a multiple
// of q, and q <= 1; as M >= 1, q >= 2^-29.
//  1. The x87 sum. X_0 = w_0, X_k = rnd64(X_(k-1) + x_k w_k), each product
//     exact (11 + 53 bits) and each sum off by at most u|X_k| (the extended
//     range holds them all). With E_k = sum_j<=k x_j w_j, |X_n - E_n| <= uA
//     for A = sum_k>=1 |X_k|; |X_k| <= |E_k| + uA, so A <= (1 + 2^-56) S,
//     S = sum_k>=1 |E_k|.
//  2. The high sum, in units of Q. G_0 = N_0, G_k = fma(x_k, N_k, G_(k-1)).
//     Its exact value, sum_j<=k x_j N_j, is a multiple of q (x_j/q is an
//     integer) of magnitude at most 2^24 (1 + nM) <= 2^53 q: every FMA is
//     exact, and Sh_k = Q G_k = sum_j<=k x_j wh_j (computed for k = n only,
//     a power-of-two scaling, exact as G_n >= q >= 2^-29 or is 0).
//  3. The low sum. L_k = sum_j<=k x_j wl_j, so E_k = Sh_k + L_k, and
//     |L_k| <= (k + 1) MQ/2. Sl_0 = wl_0, Sl_k = fma(x_k, wl_k, Sl_(k-1)),
//     each rounding off by at most 2^-53 of its exact value plus 2^-1075, so
//     D_k = |Sl_k - L_k| <= (1 + 2^-53) D_(k-1) + 2^-53 |L_k| + 2^-1075, and
//     D_n <= (1 + 2^-45) (2^-55 MQ n(n+3) + n 2^-1075).
//  4. The bound. S <= H + MQ n(n+3)/4 with H = sum_k>=1 |Sh_k|, and H~, its
//     double sum (n roundings of sums of nonnegative terms), has
//     H <= (1 + 2^-45) H~; the code sums the |G_k|, which gives H~ / Q
//     exactly. With 1 and 3,
//       |X_n - (Sh_n + Sl_n)| <= uA + D_n
//         <= u (1 + 2^-44) H~ + 2^-55 (1 + 2^-10) MQ n(n+3) + n 2^-1074.
//     The code computes bound~ = fl((H~/Q) cQ + K), c = 2^-64 (1 + 2^-16) and
//     K = MQ n(n+3) 2^-54, exact (M and n(n+3) have at most 11 and 15
//     significant bits, the rest are powers of two). For n = 0 all of it is
//     0; for n >= 1, K >= 2^-952, so fl loses at most 2^-53 of H~ c + K, and
//     bound~ exceeds the bound above: c (1 - 2^-53) > u (1 + 2^-44), and
//     K (1 - 2^-53) exceeds the MQ term by at least 2^-954 > n 2^-1074.
//  5. The rounding. r = fl(Sh_n + Sl_n) and t = Sh_n + Sl_n - r exactly,
//     so |X_n - r| <= |t| + bound~, and RoundsAsBound (avx2_support.h)
//     keeps r where that proves rnd53(X_n) = r.
//  6. Overflow. G stays below 2^53 in magnitude. Where wl, Sl, Sh_n, K or
//     bound~ overflows, an infinity stays infinite or turns into NaN down
//     its chain, and r, t or bound~ is then infinite or NaN, which fails the
//     comparison. Without one, the steps above hold as stated.
#include "kernel/fixed_point_sums.h"

#include <algorithm>

#include "kernel/fixed_point_lanes.h"

namespace trelvox {

namespace {

static_assert(kMostVectorTerms <= 128, "the proof above is written for at most 128 terms");
// Q = 2^-900 or more, and at most 2^24 of it in the largest weight.
constexpr int kLeastQuantumField = 1023 - 900;
constexpr int kHighBits = 24;

#if defined(TRELVOX_HAS_AVX2_PATH)

// x[k] ... x[k + 3], the lanes at inputs or beyond read as 0.
template <bool kMasked>
__attribute__((target("avx2,fma"), always_inline)) inline __m256d InputLanes(const double* x,
                                                                            uint32_t k,
                                                                            uint32_t inputs) {
    return kMasked ? LoadFirstLanes(x + k, inputs - k) : _mm256_loadu_pd(x + k);
}

// Pass 1 over four inputs: the bits set, M, and the inputs not finite.
struct InputBits {
    __m256d any, largest, notFinite;
};

template <bool kMasked>
__attribute__((target("avx2,fma"), always_inline)) inline void AddInputBits(
    InputBits& b, const double* x, uint32_t k, uint32_t inputs) {
    const __m256d v = InputLanes<kMasked>(x, k, inputs);
    const __m256d magnitude = Absolute(v);
    b.any = _mm256_or_pd(b.any, v);
    b.largest = _mm256_max_pd(b.largest, magnitude);
    b.notFinite = _mm256_or_pd(b.notFinite, NotFinite(magnitude));
}

// Pass 2: the lanes where x / q (inverse = 1/q) is an integer.
template <bool kMasked>
__attribute__((target("avx2,fma"), always_inline)) inline __m256d Whole(const double* x, uint32_t k,
                                                                       uint32_t inputs,
                                                                       __m256d inverse) {
    const __m256d round = _mm256_set1_pd(0x1.8p52);
    const __m256d y = _mm256_mul_pd(InputLanes<kMasked>(x, k, inputs), inverse);
    return _mm256_cmp_pd(y, _mm256_sub_pd(_mm256_add_pd(y, round), round), _CMP_EQ_OQ);
}

// Where every one of x[0] ... x[inputs - 1] (a superset of the inputs summed,
// which only makes the test stricter) is finite with at most 11 significant
// bits and a multiple of q, the least power of two with (n + 1) M <= 2^29 q,
// and q <= 1: M into *most. In two passes over the contiguous inputs, M and
// the bits first, then the multiples of q; no branches on the values.
__attribute__((target("avx2,fma"))) bool InputsFit(const double* x, uint32_t inputs,
                                                   uint32_t terms, double* most) {
    if (terms > kMostVectorTerms) return false;
    InputBits b{_mm256_setzero_pd(), _mm256_set1_pd(1.0), _mm256_setzero_pd()};
    const uint32_t full = inputs & ~3u;
    for (uint32_t k = 0; k < full; k += 4) AddInputBits<false>(b, x, k, inputs);
    if (full < inputs) AddInputBits<true>(b, x, full, inputs);
    alignas(32) uint64_t any[4];
    alignas(32) double largest[4];
    _mm256_store_pd(reinterpret_cast<double*>(any), b.any);
    _mm256_store_pd(largest, b.largest);
    const uint64_t anyBits = any[0] | any[1] | any[2] | any[3];
    if ((anyBits & kBelowShortSignificand) != 0 || _mm256_movemask_pd(b.notFinite) != 0)
        return false;
    const double m = std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
    // (n + 1) M, exact (at most 8 and 11 significant bits), is at most 2^e:
    // q = 2^(e - 29).
    const int e = CeilingExponent(static_cast<double>(terms + 1) * m);
    if (e > 29) return false;
    // x / q is below 2^29 in magnitude, so the rounding by 1.5 * 2^52 gives
    // the integer nearest it.
    const __m256d inverse = _mm256_set1_pd(PowerOfTwo(29 - e));
    __m256d whole = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (uint32_t k = 0; k < full; k += 4)
        whole = _mm256_and_pd(whole, Whole<false>(x, k, inputs, inverse));
    if (full < inputs) whole = _mm256_and_pd(whole, Whole<true>(x, full, inputs, inverse));
    if (_mm256_movemask_pd(whole) != 0xF) return false;
    *most = m;
    return true;
}

struct FixedBlock {
    const ColumnBlock& b;
    const double* quanta;
    const double* parts;
    std::size_t rowStride;  // in doubles, as lowOffset
    std::size_t lowOffset;
    double kappa;           // K / Q = M n(n+3) 2^-54
};

// Units 4 g0 ... 4 (g0 + V) - 1, of which those below width are written; the
// lanes not proven go to x87.
template <int V, typename Rows>
__attribute__((target("avx2,fma"), always_inline)) inline void FixedLanes(const FixedBlock& f,
                                                                         Rows rows, uint32_t g0,
                                                                         X87Columns<Rows>& x87) {
    // G and H~ / Q of the proof, and the low sums. A row of rowStride
    // doubles holds the high parts as 2 lowOffset floats, then the low parts.
    __m256d high[V], low[V], sumHigh[V];
    const auto* highParts = reinterpret_cast<const float*>(f.parts) + 4 * std::size_t{g0};
    const double* lowParts = f.parts + f.lowOffset + 4 * std::size_t{g0};
    for (int q = 0; q < V; ++q) {
        high[q] = _mm256_cvtps_pd(_mm_loadu_ps(highParts + 4 * q));
        low[q] = _mm256_loadu_pd(lowParts + 4 * q);
        sumHigh[q] = _mm256_setzero_pd();
    }
    for (uint32_t c = 0; c < rows.count; ++c) {
        const std::size_t row = (std::size_t{rows[c]} + 1) * f.rowStride;  // in doubles
        const __m256d x = _mm256_set1_pd(f.b.v[rows[c]]);
        for (int q = 0; q < V; ++q) {
            const __m256d n = _mm256_cvtps_pd(_mm_loadu_ps(highParts + 2 * row + 4 * q));
            high[q] = _mm256_fmadd_pd(x, n, high[q]);
            low[q] = _mm256_fmadd_pd(x, _mm256_loadu_pd(lowParts + row + 4 * q), low[q]);
            sumHigh[q] = _mm256_add_pd(Absolute(high[q]), sumHigh[q]);
        }
    }
    const __m256d kappa = _mm256_set1_pd(f.kappa);
    for (int q = 0; q < V; ++q) {
        const uint32_t j = 4 * (g0 + q);
        if (j >= f.b.width) break;
        FinishFixedLanes(f.b, j, high[q], low[q], sumHigh[q], _mm256_loadu_pd(f.quanta + j), kappa,
                         x87);
    }
}

// Units j0 ... j0 + count - 1, j0 a multiple of 4 and count at most
// X87Columns' capacity: the x87 sums of the lanes not proven run after the
// return.
template <typename Rows>
__attribute__((target("avx2,fma"))) void FixedChunk(const FixedBlock& f, Rows rows, uint32_t j0,
                                                    uint32_t count, X87Columns<Rows>& x87) {
    constexpr int kVectors = 4;
    const uint32_t end = j0 / 4 + (count + 3) / 4;
    uint32_t g = j0 / 4;
    for (; g + kVectors <= end; g += kVectors) FixedLanes<kVectors>(f, rows, g, x87);
    for (; g + 2 <= end; g += 2) FixedLanes<2>(f, rows, g, x87);
    if (g < end) FixedLanes<1>(f, rows, g, x87);
}

// Units i ... i + 3 of row k of wT, whose rows lie stride apart, those at
// units or beyond read as 0.
__attribute__((target("avx2,fma"), always_inline)) inline __m256d WeightLanes(
    const double* wT, std::size_t stride, uint32_t units, std::size_t k, uint32_t i) {
    return LoadFirstLanes(wT + k * stride + i, units - i);
}

// Lanes first ... end - 1, or up to the lanes' end where end is units.
__attribute__((target("avx2,fma"))) bool SplitWeightsAvx2(uint32_t units, std::size_t rows,
                                                          const double* wT, std::size_t stride,
                                                          uint32_t first, uint32_t end,
                                                          double* quanta, double* parts) {
    const std::size_t lanes = SplitQuantaSize(units), rowSize = SplitRowSize(units);
    const uint32_t last = end == units ? static_cast<uint32_t>(lanes) : end;
    __m256d notFinite = _mm256_setzero_pd();
    for (uint32_t i = first; i < last; i += 4) {
        __m256d largest = _mm256_setzero_pd();
        for (std::size_t k = 0; k < rows; ++k) {
            const __m256d magnitude = Absolute(WeightLanes(wT, stride, units, k, i));
            largest = _mm256_max_pd(largest, magnitude);
            notFinite = _mm256_or_pd(notFinite, NotFinite(magnitude));
        }
        // max |w| < 2^E with E = field - 1022, so Q = 2^(E - 24) has the
        // field field - 23, or the floor's; lanes beyond the units get Q = 1.
        __m256i field = _mm256_sub_epi64(_mm256_srli_epi64(_mm256_castpd_si256(largest), 52),
                                         _mm256_set1_epi64x(kHighBits - 1));
        const __m256i least = _mm256_set1_epi64x(kLeastQuantumField);
        field = _mm256_blendv_epi8(field, least, _mm256_cmpgt_epi64(least, field));
        field = _mm256_blendv_epi8(_mm256_set1_epi64x(1023), field, FirstLanes(units - i));
        _mm256_storeu_pd(quanta + i, _mm256_castsi256_pd(_mm256_slli_epi64(field, 52)));
    }
    if (_mm256_movemask_pd(notFinite) != 0) return false;
    const __m256d round = _mm256_set1_pd(0x1.8p52);
    for (uint32_t i = first; i < last; i += 4) {
        const __m256d quantum = _mm256_loadu_pd(quanta + i);
        const __m256d inverse = _mm256_div_pd(_mm256_set1_pd(1.0), quantum);
        for (std::size_t k = 0; k < rows; ++k) {
            const __m256d w = WeightLanes(wT, stride, units, k, i);
            // The nearest integer to w / Q, |w / Q| < 2^24, by the rounding of
            // the addition (ties to even); w - Q N is exact (or overflows).
            const __m256d nearest =
                _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(w, inverse), round), round);
            double* row = parts + k * rowSize;
            _mm_storeu_ps(reinterpret_cast<float*>(row) + i, _mm256_cvtpd_ps(nearest));
            _mm256_storeu_pd(row + lanes / 2 + i, _mm256_sub_pd(w, _mm256_mul_pd(nearest, quantum)));
        }
    }
    return true;
}

#endif

template <typename Rows>
bool FixedPointSums(const ColumnBlock& b, Rows rows, uint32_t inputs, const WeightSplit& split,
                    uint32_t* fallbacks, double fit) {
#if defined(TRELVOX_HAS_AVX2_PATH)
    double most = fit;
    if (fit == kDoesNotFit || (fit == kFitNotKnown && !FixedPointFits(b.v, inputs, rows.count, &most)))
        return false;
    const double n = rows.count;
    const std::size_t lanes = SplitQuantaSize(b.width);
    const FixedBlock f{b, split.quanta, split.parts, SplitRowSize(b.width), lanes / 2,
                       most * (n * (n + 3)) * 0x1p-54};
    *fallbacks = InChunks(b, rows, [&](uint32_t j, uint32_t count, X87Columns<Rows>& x87) {
        FixedChunk(f, rows, j, count, x87);
    });
    return true;
#else
    (void)b, (void)rows, (void)inputs, (void)split, (void)fallbacks, (void)fit;
    return false;
#endif
}

}  // namespace

bool SplitWeights(uint64_t unitsAndInputs, const double* wT, double* quanta, double* parts) {
    return SplitWeightUnits(unitsAndInputs, wT, 0, static_cast<uint32_t>(unitsAndInputs >> 32),
                            quanta, parts);
}

bool SplitWeightUnits(uint64_t unitsAndInputs, const double* wT, uint32_t first, uint32_t end,
                      double* quanta, double* parts) {
    return SplitStridedWeightUnits(unitsAndInputs, wT, unitsAndInputs >> 32, first, end, quanta,
                                   parts);
}

bool SplitStridedWeightUnits(uint64_t unitsAndInputs, const double* wT, std::size_t stride,
                             uint32_t first, uint32_t end, double* quanta, double* parts) {
#if defined(TRELVOX_HAS_AVX2_PATH)
    return HasAvx2AndFma() && SplitWeightsAvx2(static_cast<uint32_t>(unitsAndInputs >> 32),
                                               static_cast<uint32_t>(unitsAndInputs) + 1, wT,
                                               stride, first, end, quanta, parts);
#else
    (void)unitsAndInputs, (void)wT, (void)stride, (void)first, (void)end, (void)quanta,
        (void)parts;
    return false;
#endif
}

bool FixedPointFits(const double* x, uint32_t inputs, uint32_t terms, double* most) {
#if defined(TRELVOX_HAS_AVX2_PATH)
    return HasAvx2AndFma() && InputsFit(x, inputs, terms, most);
#else
    (void)x, (void)inputs, (void)terms, (void)most;
    return false;
#endif
}

bool FixedPointColumnSums(const ColumnBlock& b, ListedColumns rows, uint32_t inputs,
                          const WeightSplit& split, uint32_t* fallbacks, double fit) {
    return FixedPointSums(b, rows, inputs, split, fallbacks, fit);
}

bool FixedPointColumnSums(const ColumnBlock& b, AllColumns rows, uint32_t inputs,
                          const WeightSplit& split, uint32_t* fallbacks, double fit) {
    return FixedPointSums(b, rows, inputs, split, fallbacks, fit);
}

}  // namespace trelvox

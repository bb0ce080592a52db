// The forward sums of WeightedSumsTransposed in fixed point for inputs of
// any precision: the weights split once per set of weights, as for inputs
// of few significant bits (fixed_point_sums.cpp), and each pattern's inputs
// split too, x = xh + xl with xh a multiple of a power of two q fine enough
// that the high sum stays exact. A pattern's sum is then one exact chain of
// FMAs over the high parts and two over the rest, with a bound in closed
// form; a lane is kept where a proof shows that the x87 sum rounds to the
// same double, and the other sums go to the x87 unit. Per term and four
// units: two loads (16 and 32 bytes), a conversion, three FMAs, an and and
// an add; per term, three broadcasts.
//
// The weights' split, for one unit with weights w_0 (the bias) ... w_n:
// w_k = Q N_k + wl_k exactly with Q a power of two of 2^-900 or more,
// |N_k| <= 2^24 an integer, |wl_k| <= Q/2 and |w_k| < 2^24 Q (or an
// overflow of Q N_k, see 6).
//
// The proof, for one unit, with u = 2^-64, x_0 = 1 and x_1 ... x_n the
// inputs summed, every one finite, 1 <= n <= 1024 (n = 0 below); M the
// largest of 1 and their magnitudes, sigma = sum_k>=1 |x_k| and q the least
// power of two with (n + 1) M <= 2^28 q; the path runs where q <= 1, so
// 2^-28 <= q. Each input is split as xh_k = q round(x_k / q) and xl_k =
// x_k - xh_k, both exact (xl_k is x_k where xh_k = 0, 0 where ulp(x_k) >= q,
// else a multiple of ulp(x_k) of at most q/2), so |xl_k| <= q/2, xh_k/q is
// an integer of magnitude at most M/q + 1/2 < 2^28, xh_0 = 1 and xl_0 = 0.
//  1. The x87 sum. X_0 = w_0, X_k = rnd64(X_(k-1) + rnd64(x_k w_k)); the
//     extended range holds every product and partial sum of doubles, so
//     each rounding is off by at most u of its value. With E_k the exact
//     partial sums, A = sum_k>=1 |X_k| and P = sum_k>=1 |x_k w_k|, which is
//     below 2^24 Q sigma, every |X_k - E_k| <= u (A + P); so A <= S + n u
//     (A + P) for S = sum_k>=1 |E_k|, and |X_n - E_n| <= u (1 + 2^-52)
//     (S + P).
//  2. The high sum, in units of Q. G_0 = N_0, G_k = fma(xh_k, N_k, G_(k-1)).
//     Each product has at most 28 + 24 significant bits; the exact partial
//     sums are multiples of q of magnitude at most 2^24 (1 + n (M + q/2)),
//     below 2^24 (2^28 + n/2) q <= 2^53 q as M >= 1: every FMA is exact, and
//     Sh_k = Q G_k = sum_j<=k xh_j Q N_j (computed for k = n only, exact as
//     G_n is 0 or at least 2^-28).
//  3. The low sums. As x_k w_k = xh_k Q N_k + x_k wl_k + xl_k Q N_k, E_k =
//     Sh_k + La_k + Q Lb_k with La_k = sum_j<=k x_j wl_j and Lb_k =
//     sum_1<=j<=k xl_j N_j; |La_k| <= (k + 1) MQ/2, |Lb_k| <= k 2^23 q.
//     The chains a_0 = wl_0, a_k = fma(x_k, wl_k, a_(k-1)) and b_0 = 0, b_k =
//     fma(xl_k, N_k, b_(k-1)) each round by at most 2^-53 of the exact value
//     plus 2^-1075, so (as in fixed_point_sums.cpp, step 3)
//       |a_n - La_n| <= (1 + 2^-45) (2^-55 MQ n(n+3) + n 2^-1075),
//       |b_n - Lb_n| <= (1 + 2^-45) (2^-31 q n(n+1) + n 2^-1075).
//     Sl = fl(a_n + fl(Q b_n)); the scaling is exact but in the subnormal
//     range (2^-1075 more), the sum off by at most 2^-53 (1 + 2^-40)
//     ((n + 1) MQ/2 + n 2^23 qQ).
//  4. The bound. S <= H + MQ n(n+3)/4 + 2^22 qQ n(n+1), H = sum_k>=1 |Sh_k|,
//     and H~, its double sum, has H <= (1 + 2^-43) H~; the code sums the
//     |G_k|, which gives H~ / Q exactly. With 1 and 3, as 2 (n + 1) and 2n
//     are at most n(n+3) and n(n+1) for n >= 1,
//       |X_n - (Sh_n + Sl)| <= u (1 + 2^-42) H~ + Q (2^-54 (1 + 2^-10) M
//         n(n+3) + 2^-30 (1 + 2^-10) q n(n+1) + 2^-40 (1 + 2^-52) sigma)
//         + (2n + 2) 2^-1075 max(1, Q),
//     the last term at most 2^-163 Q as Q >= 2^-900 (the b chain's
//     underflows count in units of Q). The code computes kappa~ =
//     fl(fl(M n(n+3) 2^-53 + q n(n+1) 2^-29) + sigma~ 2^-39), sigma~ the
//     double sum of the |x_k| (sigma <= (1 + 2^-43) sigma~): each term
//     twice its coefficient above, which covers the roundings of kappa~ and
//     of bound~ = fl((H~/Q) cQ + kappa~ Q), c = 2^-64 (1 + 2^-16) >= u (1 +
//     2^-42) (1 + 2^-52), with a surplus of at least 2^-55 MQ n(n+3) >=
//     2^-53 Q beyond the last term. (cQ and kappa~ Q are exact: Q is a
//     power of two and the scalings stay normal.)
//  5. The rounding. r = fl(Sh_n + Sl) and RoundsAsBound (avx2_support.h)
//     keeps r where |Sh_n + Sl - r| + bound~ proves rnd53(X_n) = r.
//  6. Overflow. G stays below 2^53 in magnitude. Where wl, Sh_n, Q b_n, Sl,
//     sigma~, kappa~ or bound~ overflows, an infinity stays infinite or
//     turns into NaN down its chain, and r, t or bound~ is then infinite or
//     NaN, which fails the comparison; without one, the steps above hold.
// With n = 0 the sum is the bias: the chains give Sh_0 + Sl = w_0 exactly,
// X_0 = w_0 and bound~ = 0.
#include "kernel/fixed_point_sums.h"

#include <algorithm>

#include "kernel/fixed_point_lanes.h"

namespace trelvox {

namespace {

#if defined(TRELVOX_HAS_AVX2_PATH)

static_assert(kMostVectorTerms <= 1024, "the proof above holds to 1024 terms");

// The terms' values in order: the inputs themselves where every one is
// summed, else gathered into values (room for rows.count).
inline const double* TermValues(const double* v, AllColumns, double*) { return v; }

inline const double* TermValues(const double* v, ListedColumns rows, double* values) {
    for (uint32_t c = 0; c < rows.count; ++c) values[c] = v[rows[c]];
    return values;
}

// The split inputs of a block: x, xh and xl of term c at x[c], high[c] and
// low[c], and the constant of the bound.
struct SplitTerms {
    const double* x;
    const double* high;
    const double* low;
    double kappa;  // kappa~ of the proof
};

// Splits the terms of rows into parts (room for 3 rows.count values) where
// they fit the proof; false where one is not finite, n is past
// kMostVectorTerms or q would exceed 1. Two passes over the values in
// order: M, sigma~ and the finite test, then the parts.
template <typename Rows>
__attribute__((target("avx2,fma"))) bool SplitInputs(const double* v, Rows rows, double* parts,
                                                     SplitTerms* terms) {
    const uint32_t n = rows.count;
    if (n > kMostVectorTerms) return false;
    const double* x = TermValues(v, rows, parts);
    __m256d largest = _mm256_set1_pd(1.0), sum = _mm256_setzero_pd(), bad = _mm256_setzero_pd();
    for (uint32_t c = 0; c < n; c += 4) {
        const __m256d magnitude = Absolute(LoadFirstLanes(x + c, n - c));
        largest = _mm256_max_pd(largest, magnitude);
        sum = _mm256_add_pd(sum, magnitude);
        bad = _mm256_or_pd(bad, NotFinite(magnitude));
    }
    if (_mm256_movemask_pd(bad) != 0) return false;
    alignas(32) double most[4], sums[4];
    _mm256_store_pd(most, largest);
    _mm256_store_pd(sums, sum);
    const double m = std::max(std::max(most[0], most[1]), std::max(most[2], most[3]));
    const double sigma = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    const int e = CeilingExponent(static_cast<double>(n + 1) * m);
    if (e > 28) return false;
    const double q = PowerOfTwo(e - 28);
    const __m256d quantum = _mm256_set1_pd(q), inverse = _mm256_set1_pd(1 / q);
    // x / q is below 2^28 in magnitude, so the rounding by 1.5 * 2^52 gives
    // the integer nearest it.
    const __m256d round = _mm256_set1_pd(0x1.8p52);
    double* high = parts + n;
    double* low = parts + 2 * std::size_t{n};
    for (uint32_t c = 0; c < n; c += 4) {
        const __m256d value = LoadFirstLanes(x + c, n - c);
        const __m256d nearest =
            _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(value, inverse), round), round);
        const __m256d h = _mm256_mul_pd(nearest, quantum);
        const uint32_t valid = std::min(4u, n - c);
        StoreFirstLanes(high + c, h, valid);
        StoreFirstLanes(low + c, _mm256_sub_pd(value, h), valid);
    }
    const double count = n;
    terms->x = x;
    terms->high = high;
    terms->low = low;
    terms->kappa = (m * (count * (count + 3)) * 0x1p-53 + q * (count * (count + 1)) * 0x1p-29) +
                   sigma * 0x1p-39;
    return true;
}

struct SplitBlock {
    const ColumnBlock& b;
    const double* quanta;
    const double* parts;
    std::size_t rowStride;  // in doubles, as lowOffset
    std::size_t lowOffset;
    SplitTerms terms;
};

// Units 4 g0 ... 4 (g0 + V) - 1, of which those below width are written; the
// lanes not proven go to x87.
template <int V, typename Rows>
__attribute__((target("avx2,fma"), always_inline)) inline void SplitLanes(const SplitBlock& f,
                                                                         Rows rows, uint32_t g0,
                                                                         X87Columns<Rows>& x87) {
    // G, a, b and H~ / Q of the proof. A row of rowStride doubles holds the
    // N as 2 lowOffset floats, then the wl.
    __m256d high[V], lowA[V], lowB[V], sumHigh[V];
    const auto* highParts = reinterpret_cast<const float*>(f.parts) + 4 * std::size_t{g0};
    const double* lowParts = f.parts + f.lowOffset + 4 * std::size_t{g0};
    for (int q = 0; q < V; ++q) {
        high[q] = _mm256_cvtps_pd(_mm_loadu_ps(highParts + 4 * q));
        lowA[q] = _mm256_loadu_pd(lowParts + 4 * q);
        lowB[q] = _mm256_setzero_pd();
        sumHigh[q] = _mm256_setzero_pd();
    }
    const double *const xs = f.terms.x, *const highs = f.terms.high, *const lows = f.terms.low;
    const std::size_t rowStride = f.rowStride;
    for (uint32_t c = 0; c < rows.count; ++c) {
        const std::size_t row = (std::size_t{rows[c]} + 1) * rowStride;  // in doubles
        const __m256d x = _mm256_broadcast_sd(xs + c);
        const __m256d xh = _mm256_broadcast_sd(highs + c);
        const __m256d xl = _mm256_broadcast_sd(lows + c);
        for (int q = 0; q < V; ++q) {
            const __m256d n = _mm256_cvtps_pd(_mm_loadu_ps(highParts + 2 * row + 4 * q));
            high[q] = _mm256_fmadd_pd(xh, n, high[q]);
            lowA[q] = _mm256_fmadd_pd(x, _mm256_loadu_pd(lowParts + row + 4 * q), lowA[q]);
            lowB[q] = _mm256_fmadd_pd(xl, n, lowB[q]);
            sumHigh[q] = _mm256_add_pd(Absolute(high[q]), sumHigh[q]);
        }
    }
    const __m256d kappa = _mm256_set1_pd(f.terms.kappa);
    // Unrolled, so that the sums stay in registers through the loop above.
#pragma GCC unroll 4
    for (int q = 0; q < V; ++q) {
        const uint32_t j = 4 * (g0 + q);
        if (j >= f.b.width) break;
        const __m256d quanta = _mm256_loadu_pd(f.quanta + j);
        FinishFixedLanes(f.b, j, high[q], _mm256_add_pd(lowA[q], _mm256_mul_pd(lowB[q], quanta)),
                         sumHigh[q], quanta, kappa, x87);
    }
}

// Units j0 ... j0 + count - 1, j0 a multiple of 4 and count at most
// X87Columns' capacity: the x87 sums of the lanes not proven run after the
// return. Two vectors at a time: with three, their twelve sums and the
// three broadcasts leave too few registers, and one sum goes to memory.
template <typename Rows>
__attribute__((target("avx2,fma"))) void SplitChunk(const SplitBlock& f, Rows rows, uint32_t j0,
                                                    uint32_t count, X87Columns<Rows>& x87) {
    const uint32_t end = j0 / 4 + (count + 3) / 4;
    uint32_t g = j0 / 4;
    for (; g + 2 <= end; g += 2) SplitLanes<2>(f, rows, g, x87);
    if (g < end) SplitLanes<1>(f, rows, g, x87);
}

#endif

template <typename Rows>
bool SplitSums(const ColumnBlock& b, Rows rows, const WeightSplit& split, double* scratch,
               uint32_t* fallbacks) {
#if defined(TRELVOX_HAS_AVX2_PATH)
    SplitTerms terms;
    if (!HasAvx2AndFma() || !SplitInputs(b.v, rows, scratch, &terms)) return false;
    const std::size_t lanes = SplitQuantaSize(b.width);
    const SplitBlock f{b, split.quanta, split.parts, SplitRowSize(b.width), lanes / 2, terms};
    *fallbacks = InChunks(b, rows, [&](uint32_t j, uint32_t count, X87Columns<Rows>& x87) {
        SplitChunk(f, rows, j, count, x87);
    });
    return true;
#else
    (void)b, (void)rows, (void)split, (void)scratch, (void)fallbacks;
    return false;
#endif
}

}  // namespace

bool SplitInputColumnSums(const ColumnBlock& b, ListedColumns rows, const WeightSplit& split,
                          double* scratch, uint32_t* fallbacks) {
    return SplitSums(b, rows, split, scratch, fallbacks);
}

bool SplitInputColumnSums(const ColumnBlock& b, AllColumns rows, const WeightSplit& split,
                          double* scratch, uint32_t* fallbacks) {
    return SplitSums(b, rows, split, scratch, fallbacks);
}

}  // namespace trelvox

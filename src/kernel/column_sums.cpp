// Sums down the columns of a row-major block, with the rounding of the x87
// kernels. For every column j below width:
//   X = 0 + start[j]                  (X = 0 when start is null)
//   X = X + v[k] * m[k * stride + j]  for each listed row k, in order
//   X = X + out[j]                    when addOut
//   out[j] = X rounded to double
// each product and each sum rounded to the 64-bit significand, as
// WeightedSums and DotAccumulate round them. The forward sums read the
// transposed weights this way and the hidden deltas the weights, so that
// the lanes of a vector are columns, each summed in its own order.
//
// With AVX2 every column is summed exactly enough in double-double and
// kept where a proof shows that the x87 sum rounds to the same double; the
// other columns are summed again on the x87 unit.
//
// The proof, with u = 2^-64 and terms t_0 = start[j] (or 0), t_k = v[k] *
// m[k][j] and, with addOut, a last term out[j]; n terms after t_0, n <= 2^20:
//  1. The x87 sum. X_0 = t_0, X_k = rnd64(X_(k-1) + rnd64(t_k)); the
//     extended range holds every product and partial sum of doubles, so
//     each rounding is relative: |rnd64(t) - t| <= u|t|, and 0 when t is
//     exact in 64 bits (a factor of at most 11 significant bits, or a
//     double term), and the sum's error is at most u|X_k|. So with
//     E_k = t_0 + ... + t_k the exact partial sums,
//       |X_n - E_n| <= u (sum_k>=1 |X_k| + sum over inexact products |t_k|).
//  2. Its partial sums. By induction |X_k - E_k| <= 3ku(1 + 2^-40) S with
//     S = sum_k>=0 |E_k| (using sum |t_k| <= 2S, as t_k = E_k - E_(k-1)),
//     so sum_k |X_k| <= S (1 + 3nu(1 + 2^-40)) <= S (1 + 2^-42).
//  3. The double-double sum. hi_0 = t_0 and hi_k = fl(hi_(k-1) + ph_k), with
//     t_k = ph_k + pl_k exactly (the FMA error) and e_k the exact error of
//     that sum (the two-sum), so E_k = hi_k + L_k with L_k the exact sum of
//     all e and pl up to k. |e_k| <= 2^-53 |hi_k| and |pl_k| <= 2^-53 |ph_k|,
//     so S <= (1 + 2^-30) H for H = sum_k>=0 |hi_k|, and lo, the double sum
//     of the e and pl, is within 2^-82 H of L_n (2n roundings of at most
//     2^-53 of a sum at most 2^-52 H).
//  4. Computed in double, H~ and P~ (the sum of |ph_k| over the inexact
//     products) are low by at most n 2^-53 relative, which |t_k| <=
//     (1 + 2^-52) |ph_k| and the above fit into
//       |X_n - (hi_n + lo_n)| <= B = u (1 + 2^-17) (H~ + P~) + 2^-1041,
//     the last term for products whose FMA error underflowed (each off by
//     at most 2^-1075) and for B~ itself in the subnormal range. The code
//     computes B~ >= B with one more 2^-17 of margin.
//  5. The rounding. r = fl(hi_n + lo_n) and t = hi_n + lo_n - r exactly (a
//     second two-sum). Where r is normal and not a power of two, its
//     neighbours both lie 2 h away, h = 2^(exponent(r) - 53), and every X
//     with |X - r| < h rounds to r. So where |t| + B~ < h, rnd53(X_n) = r.
//     Rounding is monotone, so the computed |t| + B~ < h holds only if the
//     exact one does. Subnormal r gives h = 0 and fails; r of 2^-1021 or
//     less fails on the 2^-1041 term; an infinity or NaN anywhere fails the
//     ordered comparison.
#include <cstddef>

#include "kernel/avx2_support.h"
#include "kernel/column_lists.h"
#include "kernel/vector_kernel.h"

namespace trelvox {

namespace {

struct ColumnBlock {
    uint32_t width;
    double* out;
    const double* start;  // null: every sum starts at 0
    const double* v;
    const double* m;
    std::size_t stride;
    bool addOut;
};

template <typename Rows>
double ColumnSumX87(const ColumnBlock& b, Rows rows, uint32_t j, double outValue) {
    Extended sum = 0;
    if (b.start != nullptr) sum += b.start[j];
    for (uint32_t c = 0; c < rows.count; ++c) {
        const uint32_t k = rows[c];
        sum += static_cast<Extended>(b.v[k]) * b.m[k * b.stride + j];
    }
    if (b.addOut) sum += outValue;
    return static_cast<double>(sum);
}

template <typename Rows>
uint32_t ColumnSumsX87(const ColumnBlock& b, Rows rows) {
    for (uint32_t j = 0; j < b.width; ++j) b.out[j] = ColumnSumX87(b, rows, j, b.out[j]);
    return b.width;
}

#if defined(TRELVOX_HAS_AVX2_PATH)

constexpr uint32_t kMostTerms = uint32_t{1} << 20;

// One column per lane: the double-double sum hi + lo, and H and P of the
// proof.
struct Lanes {
    __m256d hi, lo, sumHi, sumProducts;
};

__attribute__((target("avx2,fma"), always_inline)) inline __m256d Absolute(__m256d a) {
    return _mm256_and_pd(a, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
}

// Adds the term ph + pl, ph the double nearest to it.
template <bool kExactProducts>
__attribute__((target("avx2,fma"), always_inline)) inline void AddTerm(Lanes& l, __m256d ph,
                                                                       __m256d pl) {
    const __m256d s = _mm256_add_pd(l.hi, ph);
    l.lo = _mm256_add_pd(l.lo, _mm256_add_pd(SumError(l.hi, ph, s), pl));
    l.hi = s;
    l.sumHi = _mm256_add_pd(l.sumHi, Absolute(s));
    if (!kExactProducts) l.sumProducts = _mm256_add_pd(l.sumProducts, Absolute(ph));
}

// The lanes whose double r = fl(hi + lo) is proven to be the x87 result.
__attribute__((target("avx2,fma"), always_inline)) inline int ProvenLanes(const Lanes& l,
                                                                          __m256d r) {
    const __m256d t = SumError(l.hi, l.lo, r);
    const __m256i bits = _mm256_castpd_si256(r);
    const __m256d h = _mm256_mul_pd(
        _mm256_castsi256_pd(_mm256_and_si256(bits, _mm256_set1_epi64x(0x7FF0000000000000))),
        _mm256_set1_pd(0x1p-53));
    const __m256i powerOfTwo = _mm256_cmpeq_epi64(
        _mm256_and_si256(bits, _mm256_set1_epi64x(0x000FFFFFFFFFFFFF)), _mm256_setzero_si256());
    // u (1 + 2^-16) (H + P) + 2^-1040, over B of the proof.
    const __m256d bound = _mm256_fmadd_pd(_mm256_add_pd(l.sumHi, l.sumProducts),
                                          _mm256_set1_pd(0x1.0001p-64), _mm256_set1_pd(0x1p-1040));
    const __m256d below = _mm256_cmp_pd(_mm256_add_pd(Absolute(t), bound), h, _CMP_LT_OQ);
    return _mm256_movemask_pd(_mm256_andnot_pd(_mm256_castsi256_pd(powerOfTwo), below));
}

template <bool kMasked>
__attribute__((target("avx2,fma"), always_inline)) inline __m256d Load(const double* p,
                                                                       __m256i mask) {
    return kMasked ? _mm256_maskload_pd(p, mask) : _mm256_loadu_pd(p);
}

// Lanes j0 ... j0 + 4V - 1; with kMasked one vector whose lanes at width or
// beyond are neither read nor written. Returns the lanes that fell back.
template <int V, bool kMasked, bool kExactProducts, typename Rows>
__attribute__((target("avx2,fma"), always_inline)) inline uint32_t SumLanes(const ColumnBlock& b,
                                                                           Rows rows,
                                                                           uint32_t j0) {
    const uint32_t valid = kMasked ? b.width - j0 : 4 * V;
    const __m256i mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(valid), _mm256_set_epi64x(3, 2, 1, 0));
    Lanes l[V];
    for (int q = 0; q < V; ++q) {
        l[q].hi = b.start != nullptr ? _mm256_add_pd(_mm256_setzero_pd(), Load<kMasked>(b.start + j0 + 4 * q, mask))
                                     : _mm256_setzero_pd();
        l[q].lo = _mm256_setzero_pd();
        l[q].sumHi = Absolute(l[q].hi);
        l[q].sumProducts = _mm256_setzero_pd();
    }
    for (uint32_t c = 0; c < rows.count; ++c) {
        const uint32_t k = rows[c];
        const __m256d x = _mm256_set1_pd(b.v[k]);
        const double* row = b.m + k * b.stride + j0;
        for (int q = 0; q < V; ++q) {
            const __m256d w = Load<kMasked>(row + 4 * q, mask);
            const __m256d ph = _mm256_mul_pd(x, w);
            AddTerm<kExactProducts>(l[q], ph, _mm256_fmsub_pd(x, w, ph));
        }
    }
    double original[4 * V] = {};
    uint32_t fallbacks = 0;
    for (int q = 0; q < V; ++q) {
        double* out = b.out + j0 + 4 * q;
        if (b.addOut) {
            const __m256d o = Load<kMasked>(out, mask);
            _mm256_storeu_pd(original + 4 * q, o);
            AddTerm<true>(l[q], o, _mm256_setzero_pd());
        }
        const __m256d r = _mm256_add_pd(l[q].hi, l[q].lo);
        const int proven = ProvenLanes(l[q], r);
        if (kMasked) {
            _mm256_maskstore_pd(out, mask, r);
        } else {
            _mm256_storeu_pd(out, r);
        }
        for (uint32_t lane = 0; lane < 4 && 4 * q + lane < valid; ++lane) {
            if ((proven >> lane) & 1) continue;
            const uint32_t j = j0 + 4 * q + lane;
            out[lane] = ColumnSumX87(b, rows, j, original[4 * q + lane]);
            ++fallbacks;
        }
    }
    return fallbacks;
}

template <bool kExactProducts, typename Rows>
__attribute__((target("avx2,fma"))) uint32_t ColumnSumsAvx2(const ColumnBlock& b, Rows rows) {
    constexpr int kVectors = 2;
    uint32_t fallbacks = 0, j = 0;
    for (; j + 4 * kVectors <= b.width; j += 4 * kVectors)
        fallbacks += SumLanes<kVectors, false, kExactProducts>(b, rows, j);
    for (; j + 4 <= b.width; j += 4) fallbacks += SumLanes<1, false, kExactProducts>(b, rows, j);
    if (j < b.width) fallbacks += SumLanes<1, true, kExactProducts>(b, rows, j);
    return fallbacks;
}

#endif

template <typename Rows>
uint32_t ColumnSums(const ColumnBlock& b, Rows rows) {
#if defined(TRELVOX_HAS_AVX2_PATH)
    if (rows.count < kMostTerms && HasAvx2AndFma()) {
        bool exactProducts = true;
        for (uint32_t c = 0; c < rows.count && exactProducts; ++c)
            exactProducts = HasShortSignificand(b.v[rows[c]]);
        return exactProducts ? ColumnSumsAvx2<true>(b, rows) : ColumnSumsAvx2<false>(b, rows);
    }
#endif
    return ColumnSumsX87(b, rows);
}

}  // namespace

uint32_t WeightedSumsTransposed(uint64_t unitsAndInputs, double* out, const double* x,
                                const double* wT, const uint32_t* columns, uint32_t columnCount) {
    const auto units = static_cast<uint32_t>(unitsAndInputs >> 32);
    const ColumnBlock block{units, out, wT, x, wT + units, units, false};
    if (columns != nullptr) return ColumnSums(block, ListedColumns{columns, columnCount});
    return ColumnSums(block, AllColumns{static_cast<uint32_t>(unitsAndInputs)});
}

uint32_t DotAccumulateColumns(uint64_t columns, uint64_t n, const double* p, const double* q,
                              uint64_t stride, double* r) {
    const ColumnBlock block{static_cast<uint32_t>(columns), r, nullptr, p, q, stride, true};
    return ColumnSums(block, AllColumns{static_cast<uint32_t>(n)});
}

}  // namespace trelvox

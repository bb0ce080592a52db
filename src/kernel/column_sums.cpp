// Sums down the columns of a row-major block (see x87_columns.h), with the
// rounding of the x87 kernels: each product and each sum rounded to the
// 64-bit significand, as WeightedSums and DotAccumulate round them. The
// forward sums read the transposed weights this way and the hidden deltas
// the weights, so that the lanes of a vector are columns, each summed in
// its own order.
//
// With AVX2 every column is summed exactly enough in double-double and
// kept where a proof shows that the x87 sum rounds to the same double; the
// other columns are summed again on the x87 unit.
//
// The proof, with u = 2^-64 and terms t_0 = start[j] (or 0), t_k = v[k] *
// m[k][j] and, with addOut, a last term out[j]; n terms after t_0, n <= 2^20
// (the code takes this path for at most kMostVectorTerms + 1):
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
#include "kernel/column_sums.h"

#include "kernel/avx2_support.h"
#include "kernel/column_lists.h"
#include "kernel/vector_kernel.h"
#include "kernel/x87_columns.h"

namespace trelvox {

namespace {

template <typename Rows>
uint32_t ColumnSumsX87(const ColumnBlock& b, Rows rows) {
    X87Columns<Rows> x87(b, rows);
    for (uint32_t j = 0; j < b.width; ++j) x87.Add(j, b.out[j]);
    return b.width;
}

#if defined(TRELVOX_HAS_AVX2_PATH)

// The share of sums the proof cannot prove grows with their number (about
// n 2^-11 for terms of random sign: the bound counts an x87 rounding at
// every step), hence kMostVectorTerms.
static_assert(kMostVectorTerms <= (1u << 20), "the proof above holds to 2^20 terms");

// One column per lane: the double-double sum hi + lo, and H and P of the
// proof.
struct Lanes {
    __m256d hi, lo, sumHi, sumProducts;
};

// a + b rounded once, as the add rounds it, but issued to the multiply-add
// units: the adders are the bottleneck of the two-sums.
__attribute__((target("avx2,fma"), always_inline)) inline __m256d AddOnFma(__m256d a, __m256d b) {
    return _mm256_fmadd_pd(a, _mm256_set1_pd(1.0), b);
}

// Adds the term ph + pl, ph the double nearest to it.
template <bool kExactProducts>
__attribute__((target("avx2,fma"), always_inline)) inline void AddTerm(Lanes& l, __m256d ph,
                                                                       __m256d pl) {
    const __m256d s = _mm256_add_pd(l.hi, ph);
    l.lo = AddOnFma(AddOnFma(SumError(l.hi, ph, s), pl), l.lo);
    l.hi = s;
    l.sumHi = AddOnFma(Absolute(s), l.sumHi);
    if (!kExactProducts) l.sumProducts = AddOnFma(Absolute(ph), l.sumProducts);
}

// The lanes whose double r = fl(hi + lo) is proven to be the x87 result.
__attribute__((target("avx2,fma"), always_inline)) inline int ProvenLanes(const Lanes& l,
                                                                          __m256d r) {
    // u (1 + 2^-16) (H + P) + 2^-1040, over B of the proof.
    const __m256d bound = _mm256_fmadd_pd(_mm256_add_pd(l.sumHi, l.sumProducts),
                                          _mm256_set1_pd(0x1.0001p-64), _mm256_set1_pd(0x1p-1040));
    return RoundsAsBound(l.hi, l.lo, r, bound);
}

template <bool kMasked>
__attribute__((target("avx2,fma"), always_inline)) inline __m256d Load(const double* p,
                                                                       __m256i mask) {
    return kMasked ? _mm256_maskload_pd(p, mask) : _mm256_loadu_pd(p);
}

// Lanes j0 ... j0 + 4V - 1; with kMasked one vector whose lanes at width or
// beyond are neither read nor written. The lanes not proven go to x87.
template <int V, bool kMasked, bool kExactProducts, typename Rows>
__attribute__((target("avx2,fma"), always_inline)) inline void SumLanes(const ColumnBlock& b,
                                                                       Rows rows, uint32_t j0,
                                                                       X87Columns<Rows>& x87) {
    const uint32_t valid = kMasked ? b.width - j0 : 4 * V;
    const __m256i mask = FirstLanes(valid);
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
    for (int q = 0; q < V; ++q) {
        double* out = b.out + j0 + 4 * q;
        if (b.addOut) {
            const __m256d o = Load<kMasked>(out, mask);
            _mm256_storeu_pd(original + 4 * q, o);
            AddTerm<true>(l[q], o, _mm256_setzero_pd());
        }
        const __m256d r = _mm256_add_pd(l[q].hi, l[q].lo);
        const int proven = ProvenLanes(l[q], r);
        StoreFirstLanes(out, r, kMasked ? valid : 4);
        for (uint32_t lane = 0; lane < 4 && 4 * q + lane < valid; ++lane)
            if (((proven >> lane) & 1) == 0) x87.Add(j0 + 4 * q + lane, original[4 * q + lane]);
    }
}

// Columns j0 ... j0 + count - 1, count at most X87Columns' capacity: the
// x87 sums of the lanes not proven run after the return.
template <bool kExactProducts, typename Rows>
__attribute__((target("avx2,fma"))) void ColumnSumsAvx2(const ColumnBlock& b, Rows rows,
                                                        uint32_t j0, uint32_t count,
                                                        X87Columns<Rows>& x87) {
    constexpr int kVectors = 2;
    const uint32_t end = j0 + count;
    uint32_t j = j0;
    for (; j + 4 * kVectors <= end; j += 4 * kVectors)
        SumLanes<kVectors, false, kExactProducts>(b, rows, j, x87);
    for (; j + 4 <= end; j += 4) SumLanes<1, false, kExactProducts>(b, rows, j, x87);
    if (j < end) SumLanes<1, true, kExactProducts>(b, rows, j, x87);
}

template <bool kExactProducts, typename Rows>
uint32_t ColumnSumsInChunks(const ColumnBlock& b, Rows rows) {
    return InChunks(b, rows, [&](uint32_t j, uint32_t count, X87Columns<Rows>& x87) {
        ColumnSumsAvx2<kExactProducts>(b, rows, j, count, x87);
    });
}

#endif

template <typename Rows>
uint32_t SumColumns(const ColumnBlock& b, Rows rows) {
#if defined(TRELVOX_HAS_AVX2_PATH)
    if (rows.count <= kMostVectorTerms && HasAvx2AndFma()) {
        bool exactProducts = true;
        for (uint32_t c = 0; c < rows.count && exactProducts; ++c)
            exactProducts = HasShortSignificand(b.v[rows[c]]);
        return exactProducts ? ColumnSumsInChunks<true>(b, rows) : ColumnSumsInChunks<false>(b, rows);
    }
#endif
    return ColumnSumsX87(b, rows);
}

}  // namespace

uint32_t ColumnSums(const ColumnBlock& b, ListedColumns rows) { return SumColumns(b, rows); }
uint32_t ColumnSums(const ColumnBlock& b, AllColumns rows) { return SumColumns(b, rows); }

uint32_t DotAccumulateColumns(uint64_t columns, uint64_t n, const double* p, const double* q,
                              uint64_t stride, double* r) {
    const ColumnBlock block{static_cast<uint32_t>(columns), r, nullptr, p, q, stride, true};
    return ColumnSums(block, AllColumns{static_cast<uint32_t>(n)});
}

}  // namespace trelvox

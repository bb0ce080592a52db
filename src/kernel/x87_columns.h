// The x87 side of the column sums: a block of columns and the sums of the
// columns that the vector paths leave to the x87 unit, with the rounding of
// the x87 kernels. For every column j below width:
//   X = 0 + start[j]                  (X = 0 when start is null)
//   X = X + v[k] * m[k * stride + j]  for each listed row k, in order
//   X = X + out[j]                    when addOut
//   out[j] = X rounded to double
// each product and each sum rounded to the 64-bit significand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/vector_kernel.h"

namespace trelvox {

// The most terms (the inputs summed; the start and addOut aside) that the
// vector paths of the column sums take: a longer sum goes to the x87 unit
// whole. The proofs of the double-double and split-input paths hold
// further (to 2^20 and 1024 terms), but their bounds grow with the terms
// and keep fewer sums: from about 128 terms on, a vector path with its
// fallbacks is no faster than the x87 unit (with split-input sums of up to
// 1024 terms, an iteration on the images, about 235 terms per first-layer
// sum, took 1.07 times as long as with those sums on the x87 unit). The
// fixed-point proof is written for at most 128.
constexpr uint32_t kMostVectorTerms = 128;

struct ColumnBlock {
    uint32_t width;
    double* out;
    const double* start;  // null: every sum starts at 0
    const double* v;
    const double* m;
    std::size_t stride;
    bool addOut;
};

// The x87 sums of COUNT columns at once, each in its own order, so that
// their chains of additions overlap; original[c] is out[columns[c]] as it
// was on entry.
template <int COUNT, typename Rows>
void SumColumnsX87(const ColumnBlock& b, Rows rows, const uint32_t* columns,
                   const double* original) {
    Extended sum[COUNT];
    for (int c = 0; c < COUNT; ++c) {
        sum[c] = 0;
        if (b.start != nullptr) sum[c] += b.start[columns[c]];
    }
    for (uint32_t r = 0; r < rows.count; ++r) {
        const uint32_t k = rows[r];
        const Extended vk = b.v[k];
        const double* row = b.m + k * b.stride;
        for (int c = 0; c < COUNT; ++c) sum[c] += vk * row[columns[c]];
    }
    for (int c = 0; c < COUNT; ++c) {
        if (b.addOut) sum[c] += original[c];
        b.out[columns[c]] = static_cast<double>(sum[c]);
    }
}

// Columns the x87 unit sums, gathered so that four run at once. A vector
// path adds at most kCapacity of them between flushes, and flushes outside
// its AVX code, once the vector registers' upper halves are cleared.
template <typename Rows>
class X87Columns {
public:
    X87Columns(const ColumnBlock& block, Rows rows) : block_(block), rows_(rows) {}
    ~X87Columns() { Flush(); }
    X87Columns(const X87Columns&) = delete;
    X87Columns& operator=(const X87Columns&) = delete;

    void Add(uint32_t column, double original) {
        if (count_ == kCapacity) Flush();
        columns_[count_] = column;
        original_[count_] = original;
        ++count_;
        ++total_;
    }
    uint32_t total() const { return total_; }

    static constexpr uint32_t kCapacity = 64;
    void Flush() {
        uint32_t c = 0;
        for (; c + 4 <= count_; c += 4) SumColumnsX87<4>(block_, rows_, columns_ + c, original_ + c);
        switch (count_ - c) {
            case 3: SumColumnsX87<3>(block_, rows_, columns_ + c, original_ + c); break;
            case 2: SumColumnsX87<2>(block_, rows_, columns_ + c, original_ + c); break;
            case 1: SumColumnsX87<1>(block_, rows_, columns_ + c, original_ + c); break;
            default: break;
        }
        count_ = 0;
    }

private:
    const ColumnBlock& block_;
    Rows rows_;
    uint32_t columns_[kCapacity];
    double original_[kCapacity];
    uint32_t count_ = 0, total_ = 0;
};

// Runs sums(j, count, x87) over the columns in chunks of at most the x87
// list's capacity, each chunk's x87 sums after it.
template <typename Rows, typename Chunk>
uint32_t InChunks(const ColumnBlock& b, Rows rows, Chunk sums) {
    X87Columns<Rows> x87(b, rows);
    for (uint32_t j = 0; j < b.width; j += X87Columns<Rows>::kCapacity) {
        const uint32_t count = b.width - j < X87Columns<Rows>::kCapacity ? b.width - j
                                                                       : X87Columns<Rows>::kCapacity;
        sums(j, count, x87);
        x87.Flush();
    }
    return x87.total();
}

}  // namespace trelvox

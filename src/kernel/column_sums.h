// The column sums of a block in double-double, with the x87 unit for the
// sums their proof cannot keep (column_sums.cpp): the forward sums' last
// vector path and the hidden deltas' only one.
#pragma once

#include <cstdint>

#include "kernel/column_lists.h"
#include "kernel/x87_columns.h"

namespace trelvox {

// The sums of block b over rows, as the x87 unit gives them: in
// double-double where the processor has AVX2 and FMA and there are at
// most kMostVectorTerms rows, else on the x87 unit. Returns the number of
// sums the x87 unit took.
uint32_t ColumnSums(const ColumnBlock& b, ListedColumns rows);
uint32_t ColumnSums(const ColumnBlock& b, AllColumns rows);

}  // namespace trelvox

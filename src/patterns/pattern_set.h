// A table of raw rows normalised against the whole table's range. Each row
// is scaled by its own spread, or by the table's when the row is narrow,
// and carries its spread relative to the table's as one extra value.
#pragma once

#include <cstdint>
#include <vector>

struct PatternSet {
    // rawWidth raw values per row; raw holds patternCount rows.
    PatternSet(int32_t patternCount, int32_t rawWidth, const double* raw);

    // Normalises rowWidth - 1 raw values into rowWidth values of out (out may
    // be raw itself) and returns the table's spread.
    double Normalize(const double* raw, double* out) const;

    // Copies every normalised row, in order.
    void CopyRows(double* out) const;

    int32_t patternCount;
    int32_t rowWidth;
    std::vector<double> rows;
    double minValue = 99999.0;
    double maxValue = -99999.0;
};

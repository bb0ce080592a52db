/*
 * Finds the range of the whole raw table, then normalises its rows one by one. The range must be
 * complete before the first Normalize, which reads it for every row; later calls put further rows
 * on the same scale.
 */
#include "patterns/pattern_set.h"

#include <algorithm>

#include "frame/array_size.h"

namespace {

// Both tests are strict, so a NaN never becomes an extreme.
void WidenRange(double x, double& low, double& high) {
    if (x > high) high = x;
    if (x < low) low = x;
}

}  // namespace

PatternSet::PatternSet(int32_t patternCount, int32_t rawWidth, const double* raw)
    : patternCount(patternCount), rowWidth(rawWidth + 1) {
    const int64_t valueCount = int64_t{patternCount} * rawWidth;
    for (int64_t k = 0; k < valueCount; ++k) WidenRange(raw[k], minValue, maxValue);

    rows.resize(trelvox::ArraySize(patternCount, rowWidth));
    for (int32_t i = 0; i < patternCount; ++i)
        Normalize(raw + int64_t{i} * rawWidth, rows.data() + int64_t{i} * rowWidth);
}

double PatternSet::Normalize(const double* raw, double* out) const {
    const int32_t width = rowWidth - 1;
    double rowMin = 99999.0;
    double rowMax = -99999.0;
    for (int32_t k = 0; k < width; ++k) WidenRange(raw[k], rowMin, rowMax);

    const double globalSpread = maxValue - minValue;
    const double rowSpread = rowMax - rowMin;
    // A row narrower than 5% of the table's spread keeps its small size: with a table spread of
    // 100, a row spread of 4 is divided by 100 and peaks at 0.04, while one of 10 is divided by 10
    // and peaks at 1.
    const double divisor = globalSpread * 0.05 > rowSpread ? globalSpread : rowSpread;
    for (int32_t k = 0; k < width; ++k) out[k] = (raw[k] - rowMin) / divisor;
    if (width >= 0) out[width] = rowSpread / globalSpread;
    return globalSpread;
}

void PatternSet::CopyRows(double* out) const {
    std::copy(rows.begin(), rows.end(), out);
}

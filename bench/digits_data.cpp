/*
 * Loads the digits on the first call of Digits and returns the same data from then on; a file that
 * cannot be opened or has the wrong number of rows ends the process. Shifted inputs are a fresh
 * copy, so the shared data stays unchanged.
 */
#include "digits_data.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

const DigitsData& Digits() {
    static const DigitsData data = [] {
        DigitsData d;
        gzFile in = gzopen(TRELVOX_DIGITS, "rb");
        if (in == nullptr) {
            std::fprintf(stderr, "cannot open %s\n", TRELVOX_DIGITS);
            std::exit(1);
        }
        char line[1024];
        while (gzgets(in, line, sizeof line) != nullptr) {
            char* at = line;
            for (int k = 0; k < DigitsData::kInputs; ++k) {
                d.inputs.push_back(std::strtod(at, &at) / 16.0);
                // Also steps over the comma after the last pixel, so that the label is read next.
                if (*at == ',') ++at;
            }
            const int label = static_cast<int>(std::strtol(at, &at, 10));
            d.labels.push_back(label);
            for (int c = 0; c < DigitsData::kClasses; ++c) d.targets.push_back(c == label ? 1.0 : 0.0);
        }
        gzclose(in);
        if (d.labels.size() != DigitsData::kRows) {
            std::fprintf(stderr, "%s: expected %d rows\n", TRELVOX_DIGITS, DigitsData::kRows);
            std::exit(1);
        }
        return d;
    }();
    return data;
}

std::vector<double> OffsetDigitsInputs(double offset) {
    std::vector<double> inputs = Digits().inputs;
    for (double& v : inputs) v += offset;
    return inputs;
}

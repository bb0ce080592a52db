// The bundled handwritten digits: 1797 rows of 64 pixels (0..16), scaled to
// 0..1, with one-hot targets over the ten classes.
#pragma once

#include <vector>

struct DigitsData {
    static constexpr int kRows = 1797, kInputs = 64, kClasses = 10;
    std::vector<double> inputs;   // kRows x kInputs
    std::vector<double> targets;  // kRows x kClasses
    std::vector<int> labels;
};

// Reads the bundled file; aborts with a message when it cannot.
const DigitsData& Digits();

// The inputs plus offset each: 1/64 gives the dense digits, in which no
// input is 0.
constexpr double kDenseDigitsOffset = 1.0 / 64;
std::vector<double> OffsetDigitsInputs(double offset);

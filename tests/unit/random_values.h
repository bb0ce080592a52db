// Random doubles for the kernel tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace trelvox {

inline std::vector<double> RandomValues(std::mt19937_64& random, std::size_t n) {
    // Wide exponents make roundings differ between formats.
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::vector<double> values(n);
    for (double& v : values) v = std::ldexp(mantissa(random), exponent(random));
    return values;
}

}  // namespace trelvox

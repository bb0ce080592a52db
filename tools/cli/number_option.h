// Checks for options that take a real number. CLI11's own range checks let
// NaN through (every comparison with it is false) and print their bounds in
// full, the largest double in 300 digits.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace trelvox_cli {

enum class LowerBound { kIncluded, kExcluded };

// A finite number read as the CSV reader reads one, from least (included or
// excluded) to most; the message quotes the value and prints the bounds in
// short form.
CLI::Validator FiniteNumber(double least, LowerBound lower, double most, const std::string& description);

// Decimal digits only (CLI11's own check reads 2.5 and 1e3 as in range and
// calls -1 "could not convert"), from least to most.
CLI::Validator WholeNumber(long long least, long long most, const std::string& description);

}  // namespace trelvox_cli

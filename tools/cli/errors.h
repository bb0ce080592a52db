// The two ways a command fails. Bad input (a file, a row, a value, an
// option) ends with status 2 and a message that names where it is; a
// failure of the system (a disk that cannot take the output) with status 1.
#pragma once

#include <stdexcept>
#include <string>

namespace trelvox_cli {

constexpr int kStatusFailure = 1;
constexpr int kStatusBadInput = 2;
constexpr int kStatusInterrupted = 130;

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace trelvox_cli

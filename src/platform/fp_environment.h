// The floating-point state every computation of the library runs in:
// x87 at 64-bit precision, both units rounding to nearest, every exception
// masked, no flush-to-zero and no denormals-are-zero. Hosts may run with
// other modes (64-bit Windows starts the x87 unit at 53-bit precision), so
// each computing entry point and each worker task holds a guard that sets
// this state and gives the caller's state back when it leaves, also by an
// exception.
#pragma once

#include <cstdint>

namespace trelvox {

inline constexpr uint16_t kLibraryX87Control = 0x037F;
inline constexpr uint32_t kLibraryMxcsr = 0x1F80;

// The x87 environment as fnstenv stores it in 64-bit mode (28 bytes).
struct X87Environment {
    uint32_t words[7];
};

class FloatingPointGuard {
public:
    FloatingPointGuard();
    ~FloatingPointGuard();
    FloatingPointGuard(const FloatingPointGuard&) = delete;
    FloatingPointGuard& operator=(const FloatingPointGuard&) = delete;

private:
    X87Environment savedX87_;  // control word and flags of the caller
    uint32_t savedMxcsr_;
};

uint16_t ReadX87Control();
void WriteX87Control(uint16_t control);
uint32_t ReadMxcsr();
void WriteMxcsr(uint32_t mxcsr);

}  // namespace trelvox

#include "platform/fp_environment.h"

static_assert(sizeof(trelvox::X87Environment) == 28, "fnstenv stores 28 bytes");

namespace trelvox {

uint16_t ReadX87Control() {
    uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control;
}

void WriteX87Control(uint16_t control) {
    __asm__ volatile("fldcw %0" : : "m"(control) : "memory");
}

uint32_t ReadMxcsr() {
    uint32_t mxcsr;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    return mxcsr;
}

void WriteMxcsr(uint32_t mxcsr) {
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}

// The whole x87 environment is saved, not just the control word: restoring
// only the caller's control word could unmask a flag raised inside the
// library and trap at the caller's next x87 instruction.
FloatingPointGuard::FloatingPointGuard() : savedMxcsr_(ReadMxcsr()) {
    __asm__ volatile("fnstenv %0" : "=m"(savedX87_) : : "memory");
    // Cleared flags keep a caller's pending exception from trapping here.
    __asm__ volatile("fnclex" : : : "memory");
    WriteX87Control(kLibraryX87Control);
    WriteMxcsr(kLibraryMxcsr);
}

FloatingPointGuard::~FloatingPointGuard() {
    WriteMxcsr(savedMxcsr_);
    __asm__ volatile("fldenv %0" : : "m"(savedX87_) : "memory");
}

}  // namespace trelvox

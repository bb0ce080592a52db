// The runtime's pseudo-random generator reduced to 15 bits, so that initial
// weights are drawn from 0 ... 32767 on every platform. The library never
// seeds it: a host seeds it through the runtime's srand. glibc keeps one
// state for the process, the Windows runtime one for each thread (a thread
// that never called srand starts from the unseeded state); rand is safe to
// call from several threads at once on both.
#pragma once

namespace trelvox {

inline constexpr int kRandom15Max = 32767;

int DrawRandom15();

}  // namespace trelvox

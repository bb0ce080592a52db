// The runtime's shared pseudo-random generator reduced to 15 bits, so that
// initial weights are drawn from 0 ... 32767 on every platform. The library
// never seeds it: a host seeds it through the runtime's srand. The runtime's
// rand is safe to call from several threads at once on both platforms.
#pragma once

namespace trelvox {

inline constexpr int kRandom15Max = 32767;

int DrawRandom15();

}  // namespace trelvox

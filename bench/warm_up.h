// Runs work untimed for a while before it is timed or recorded. On this
// kind of virtual machine processors that sat idle for some tens of
// milliseconds run the work up to twice as slowly for the next 50 or so
// (measured with 8 workers after a 100 ms pause: 1.8 ms, up to 2.5, back to
// 1.33 ms after about 35 iterations), and OpenMP's threads poll for some
// milliseconds after a loop; the warm-up outlasts both.
#pragma once

#include <chrono>

constexpr auto kWarmUp = std::chrono::milliseconds(150);

template <typename Work>
void WarmUp(Work&& work) {
    const auto end = std::chrono::steady_clock::now() + kWarmUp;
    do work();
    while (std::chrono::steady_clock::now() < end);
}

// Writes a timeline of digits training (64-32-10) with WORKERS workers:
// CALLS one-iteration calls, then as many iterations of the same shares
// trained as independent one-worker networks (as BM_Scaling times them),
// each after a warm-up that is left out. Built where TRELVOX_TIMELINE is
// on; bench/README.md shows how to draw the file.
//   timeline_digits FILE [WORKERS [CALLS]]   (8 workers, 20 calls)
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "digits_data.h"
#include "independent_shares.h"
#include "platform/timeline.h"
#include "trelvox.h"
#include "warm_up.h"

namespace {

int CountOf(const char* text, int otherwise) {
    if (text == nullptr) return otherwise;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 1 && value <= 1000 ? static_cast<int>(value) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int workers = CountOf(argc > 2 ? argv[2] : nullptr, 8);
    const int calls = CountOf(argc > 3 ? argv[3] : nullptr, 20);
    if (argc < 2 || argc > 4 || workers == 0 || calls == 0) {
        std::fprintf(stderr, "usage: %s FILE [WORKERS [CALLS]]  (1 to 1000 each; 8 and 20)\n", argv[0]);
        return 2;
    }
    // The shares run on OpenMP's threads, the calling thread among them.
    TRELVOX_TIMELINE_THREAD("caller", 0);
#pragma omp parallel num_threads(workers)
    if (omp_get_thread_num() > 0) TRELVOX_TIMELINE_THREAD("OpenMP thread", omp_get_thread_num());
    const DigitsData& d = Digits();
    const int sizes[] = {32, DigitsData::kClasses};
    TxNetwork* network =
        txCreate(DigitsData::kInputs, 3, DigitsData::kRows, workers, 0.1, sizes, 0, nullptr);
    txSetPatterns(network, d.inputs.data(), d.targets.data());
    IndependentShares shares(workers);
    const auto iterate = [&] { txLearn(network, 1, 0.5, 0, 0.001); };
    trelvox::timeline::Record(false);
    WarmUp(iterate);
    trelvox::timeline::Record(true);
    for (int i = 0; i < calls; ++i) {
        TRELVOX_TIMELINE_SCOPE("call", i);
        iterate();
    }
    // The shares' iterations follow in the file, after the gap of their warm-up.
    trelvox::timeline::Record(false);
    WarmUp([&] { shares.Iterate(); });
    trelvox::timeline::Record(true);
    for (int i = 0; i < calls; ++i) {
        TRELVOX_TIMELINE_SCOPE("shares' iteration", i);
        shares.Iterate();
    }
    txDelete(network);
    if (!trelvox::timeline::Write(argv[1])) {
        std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}

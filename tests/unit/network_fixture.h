// Helpers for white-box tests of whole networks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "network/trelvox.h"
#include "platform/fp_environment.h"

namespace trelvox {

// A layer's four weight forms as the model file stores them, to compare
// them bit for bit.
inline std::string StoredForms(const WeightForms& forms) {
    struct Sink {
        std::string bytes;
        void Write(const void* data, std::size_t size) {
            bytes.append(static_cast<const char*>(data), size);
        }
    } sink;
    forms.WriteTo(sink);
    return sink.bytes;
}

// The step after the passes, which a test calls on its own to see the
// facts it makes.
struct TrainerProbe {
    static PassFacts TakeStep(Trainer& trainer, double alpha, double lambda) {
        return trainer.TakeStep(alpha, lambda);
    }
};

struct NetworkUnderTest {
    NetworkUnderTest(int32_t inputCount, std::vector<int32_t> layerSizes, int32_t patternCount,
                     int32_t workerCount, int32_t logCapacity = 4096, double initRange = 0.5)
        : log(static_cast<std::size_t>(logCapacity > 0 ? logCapacity : 0) + 1, '#'),
          sizes(std::move(layerSizes)) {
        FloatingPointGuard guard;
        network = std::make_unique<Trelvox>(inputCount, static_cast<int32_t>(sizes.size() + 1),
                                            patternCount, workerCount, initRange, sizes.data(),
                                            logCapacity, log.data());
    }
    std::string Text() const { return log.substr(0, static_cast<std::size_t>(network->logLength)); }

    std::string log;
    std::vector<int32_t> sizes;
    std::unique_ptr<Trelvox> network;
};

}  // namespace trelvox

// The training machinery of a network: batch gradient descent over its
// workers' passes (trainer.cpp). The network (Trelvox) holds the model, its
// weights, data, workers and log; the trainer holds what only an iteration
// works with: the gather of the workers' parts, the slices of the step
// after the passes, the splits and facts the next pass reads, and the
// threads that run the passes and the step.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "network/layer_chain.h"
#include "network/layer_splits.h"
#include "network/pass_facts.h"
#include "network/processor_network.h"
#include "platform/cache_line_vector.h"
#include "platform/worker_threads.h"

struct Trelvox;

namespace trelvox {

class Trainer {
public:
    // Trains network's chain with its workers; holds on to both, so the
    // network must outlive the trainer (it owns it).
    explicit Trainer(Trelvox& network);
    Trainer(const Trainer&) = delete;
    Trainer& operator=(const Trainer&) = delete;

    // Batch gradient descent; returns norma of the last iteration run, or
    // 0.0 when iterations is below 1.
    double Learn(int32_t iterations, double alpha, double epsilon, double lambda);
    // The network's weights were replaced from outside training (a model
    // file was read): the facts the last step made describe other weights.
    void ForgetPreparedFacts() { preparedFacts.reset(); }

private:
    friend struct TrainerProbe;  // the tests' view of the step

    // Called by a worker whose pass is complete while other passes run:
    // adds, in worker order, the complete parts before the last that no one
    // has added yet, until every pass is done.
    void AddCompleteParts();
    void AddPart(std::size_t slot);

    // The step after the passes, in slices of a layer's units: TakeStep
    // adds the parts left, steps every weight and returns the facts the
    // next pass reads.
    struct StepSlice {
        std::size_t layer;
        uint32_t first, end;  // the units
        bool finite, split;   // its weights are finite; its split was made
    };
    void MakeStepSlices();
    PassFacts TakeStep(double alpha, double lambda);
    void StepUnits(StepSlice& slice, double alpha, double lambda);

    Trelvox& network;  // its counts, patterns, log and cost
    LayerChain& chain;  // the network's
    const std::vector<std::unique_ptr<ProcessorNetwork>>& workers;  // the network's
    // The layers' splits for the passes: made by every step, and before a
    // call's first pass where no step made them.
    LayerSplits layerSplits;
    // The facts of the weights as the last call's last step left them, for
    // the next call's first pass: nothing else writes the weights (a model
    // file gives a new network).
    std::optional<PassFacts> preparedFacts;
    std::vector<double> passResults;  // one slot per worker, reused by Learn
    // The gather: per layer, the parts added so far, transposed; the slots
    // of the first and last worker that exist; the next slot to add, read
    // and written only by the thread holding adding while the passes run,
    // and read by the step's slices after them.
    std::vector<CacheLineVector<double>> partSums;
    std::size_t firstPart = 0;
    std::size_t lastPart = 0;
    std::size_t nextPart = 0;
    std::atomic<bool> adding{false};
    std::atomic<std::size_t> passesLeft{0};  // passes of this iteration not yet done
    std::vector<StepSlice> stepSlices;      // made by every Learn
    std::atomic<std::size_t> nextSlice{0};  // the next slice a thread takes
    WorkerThreads passThreads;  // the threads that run the passes
};

}  // namespace trelvox

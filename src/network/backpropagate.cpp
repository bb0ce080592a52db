// The backpropagation pass of one worker over its share of the patterns.
//
// Per pattern p, with a the output activations and y the target row:
//   cost   -= log(1 - a)(1 - y) + log(a) y        (cross-entropy)
//   deltas  = a - y                               (output layer)
//   deltas  = (1 - a) a . (next weights^T next deltas)   (hidden layers)
//   gradient sum += deltas (x) (1, input)         (every layer)
// With lambda > 0 the cost receives the penalty (lambda / L) * sum of
// squared weightsNoBias after the last pattern. The cost is left out, and
// stays 0, where no progress line could show it (PassFacts::withCost).
//
// The gradient terms go into the transposed sum gradientSumT, one
// contiguous column per input, and an input of 0 adds nothing (its terms are
// zeros, and a sum that starts at +0 never becomes -0), so it is skipped
// while the deltas are finite. Each product and each sum rounds as the
// term-then-add order of BiasedOuter and AddVector rounds it.
#include <cmath>

#include "kernel/fixed_point_sums.h"
#include "kernel/vector_kernel.h"
#include "network/processor_network.h"

namespace trelvox {

namespace {

void Clear(CacheLineVector<double>& values) {
    if (values.empty()) return;
    values[0] = 0;
    FillVector(values.size(), values.data());
}

}  // namespace

double ProcessorNetwork::Backpropagate(double lambda, const LayerChain& weights,
                                       const PassFacts& facts) {
#if defined(TRELVOX_TEST_HOOKS)
    if (testing::passStartHook != nullptr) testing::passStartHook(*this);
#endif
    ClearLayers(facts);
    cost = 0;
    double squaredError = 0;
    for (int32_t p = 0; p < patternCount; ++p) {
        ForwardPattern(p, weights);
        squaredError = squaredError + OutputDeltasAndCost(p, facts.withCost);
        HiddenDeltas(weights);
        AccumulateGradientTerms();
    }
    if (facts.withCost && lambda > 0) AddPenalty(lambda, weights);
    return squaredError;
}

void ProcessorNetwork::DivideGradientSums(double m) {
    for (LayerPass& layer : passes_)
        for (double& sum : layer.gradientSumT) sum = sum / m;
}

void ProcessorNetwork::ClearLayers(const PassFacts& facts) {
    for (LayerPass& layer : passes_) {
        Clear(layer.activations);
        Clear(layer.sums);
        Clear(layer.deltas);
        Clear(layer.gradientSumT);
    }
    skipZeroInputs = facts.firstLayerFinite;
    transposesAgree = facts.transposesAgree;
    splits = facts.splits;
    backSplits = facts.backSplits;
}

void ProcessorNetwork::ForwardPattern(int32_t p, const LayerChain& weights) {
    for (std::size_t k = 0; k < passes_.size(); ++k) {
        LayerPass& layer = passes_[k];
        const bool first = k == 0;
        // The pattern's row of the network's table, or the layer before's
        // activations: neither changes before the pattern's gradient terms,
        // which read it too, are added.
        const double* x = first ? InputRow(p) : passes_[k - 1].activations.data();
        if (first && rowsLearned) {
            const uint32_t start = rowListStart[static_cast<std::size_t>(p)];
            listedInputs = rowLists.data() + start;
            nonzeroCount = rowListStart[static_cast<std::size_t>(p) + 1] - start;
            inputsFit = rowFits[static_cast<std::size_t>(p)];
        } else if (first) {
            nonzeroCount = ListNonzero(static_cast<uint32_t>(inputCount), x, nonzeroInputs.data());
            listedInputs = nonzeroInputs.data();
            inputsFit = kFitNotKnown;
        }
        const WeightSplit* split = splits != nullptr ? splits[k] : nullptr;
        // Inputs of 0 add exact zeros to the first layer's sums: only the
        // others are summed.
        const bool listed = first && skipZeroInputs;
        layer.ForwardOver(x, nullptr, listed ? listedInputs : nullptr, listed ? nonzeroCount : 0,
                          weights[k], transposesAgree, split, listed ? inputsFit : kFitNotKnown);
    }
}

// Adds the pattern's cost where withCost, sets the output deltas and returns
// the pattern's squared error.
double ProcessorNetwork::OutputDeltasAndCost(int32_t p, bool withCost) {
    if (passes_.empty()) return 0;
    LayerPass* last = &passes_.back();
    const double* a = last->activations.data();
    const double* y = TargetRow(p);
    const int32_t units = last->unitCount;
    if (withCost) {
        for (int32_t k = 0; k < units; ++k) {
            double t1 = std::log(1.0 - a[k]);
            t1 = t1 * (1.0 - y[k]);
            const double t2 = std::log(a[k]) * y[k];
            cost = cost - (t1 + t2);
        }
    }
    double e = 0;
    for (int32_t k = 0; k < units; ++k) last->deltas[k] = a[k] - y[k];
    for (int32_t k = 0; k < units; ++k) e = e + last->deltas[k] * last->deltas[k];
    return e;
}

void ProcessorNetwork::HiddenDeltas(const LayerChain& weights) {
    for (std::size_t k = passes_.size(); k-- > 1;) {
        LayerPass& layer = passes_[k - 1];
        LayerPass& next = passes_[k];
        const std::size_t nextUnits = static_cast<std::size_t>(next.unitCount);
        // s_j: the deltas of the next layer along row j + 1 of its weightsT,
        // which is column j + 1 of its weights. From the next layer's back
        // split where it has one and its deltas fit it (each sum starts at 0,
        // as the split's row of zeros has it); else in double-double.
        const WeightSplit* split = backSplits != nullptr ? backSplits[k] : nullptr;
        const uint64_t stride = static_cast<uint64_t>(weights[k].inputCount) + 1;
        const ColumnBlock block{static_cast<uint32_t>(layer.deltas.size()), layer.deltas.data(),
                                nullptr, next.deltas.data(), weights[k].weights.data() + 1,
                                stride, false};
        uint32_t fallbacks;
        if (!transposesAgree) {
            layer.deltas.assign(layer.deltas.size(), 0.0);
            DotAccumulateRows(layer.deltas.size(), nextUnits, next.deltas.data(),
                              weights[k].weightsT.data() + nextUnits, layer.deltas.data());
        } else if (split == nullptr ||
                   !SplitInputColumnSums(block, AllColumns{static_cast<uint32_t>(nextUnits)},
                                         *split, next.deltaParts.data(), &fallbacks)) {
            layer.deltas.assign(layer.deltas.size(), 0.0);
            DotAccumulateColumns(layer.deltas.size(), nextUnits, next.deltas.data(),
                                 weights[k].weights.data() + 1, stride, layer.deltas.data());
        }
        for (int32_t j = 0; j < layer.unitCount; ++j) {
            const double a = layer.activations[j];
            layer.deltas[j] = ((1.0 - a) * a) * layer.deltas[j];
        }
    }
}

// gradientSumT += deltas (x) (1, input) for every layer, column by column;
// the first layer's columns follow the pattern's nonzero inputs.
void ProcessorNetwork::AccumulateGradientTerms() {
    for (std::size_t k = passes_.size(); k-- > 0;) {
        LayerPass& layer = passes_[k];
        const std::size_t units = static_cast<std::size_t>(layer.unitCount);
        double* bias = layer.gradientSumT.data();
        AddVector(units, bias, layer.deltas.data());
        const bool skipZeros = k == 0 && AllFinite(layer.deltas.size(), layer.deltas.data());
        AccumulateScaledColumns(units, bias + units, layer.deltas.data(), layer.input,
                                skipZeros ? listedInputs : nullptr,
                                skipZeros ? nonzeroCount
                                          : static_cast<uint32_t>(layer.inputCount));
    }
}

void ProcessorNetwork::AddPenalty(double lambda, const LayerChain& weights) {
    double total = 0;
    int32_t layers = 0;
    for (std::size_t k = 0; k < weights.Size(); ++k) {
        double s = 0;
        for (double w : weights[k].weightsNoBias) s = s + w * w;
        total = total + s;
        layers = layers + 1;
    }
    cost = (lambda / layers) * total + cost;
}

}  // namespace trelvox

// The backpropagation pass of one worker over its share of the patterns.
//
// Per pattern p, with a the output activations and y the target row:
//   cost   -= log(1 - a)(1 - y) + log(a) y        (cross-entropy)
//   deltas  = a - y                               (output layer)
//   deltas  = (1 - a) a . (next weights^T next deltas)   (hidden layers)
//   gradientSum += deltas (x) (1, input)          (every layer)
// After the last pattern gradient receives gradientSum, and with lambda > 0
// the cost receives the penalty (lambda / L) * sum of squared weightsNoBias.
//
// Until the last pattern the gradient terms go into a transposed copy of
// gradientSum, one contiguous column per input, and an input of 0 adds
// nothing (its terms are zeros, and a sum that starts at +0 never becomes
// -0), so it is skipped while the deltas are finite. The last pattern finds
// the sum back in its place and adds its terms through gradientTerm, which
// must hold them when the pass ends.
#include <cmath>

#include "kernel/vector_kernel.h"
#include "network/processor_network.h"

namespace trelvox {

namespace {

bool AllFinite(const CacheLineVector<double>& values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

void Clear(CacheLineVector<double>& values) {
    if (values.empty()) return;
    values[0] = 0;
    FillVector(values.size(), values.data());
}

}  // namespace

double ProcessorNetwork::Backpropagate(double lambda, const Layer* weightSource) {
    weightSource_ = weightSource != nullptr ? weightSource : firstLayer();
#if defined(TRELVOX_TEST_HOOKS)
    if (testing::passStartHook != nullptr) testing::passStartHook(*this);
#endif
    ClearLayers();
    cost = 0;
    double squaredError = 0;
    for (int32_t p = 0; p < patternCount; ++p) {
        ForwardPattern(p);
        squaredError = squaredError + OutputDeltasAndCost(p);
        HiddenDeltas();
        AccumulateGradientTerms(p == patternCount - 1);
    }
    // gradient has to equal gradientSum only once the pass is over.
    for (Layer* layer = firstLayer(); layer != nullptr; layer = layer->next)
        CopyVector(layer->gradient.size(), layer->gradient.data(), layer->gradientSum.data());
    if (lambda > 0) AddPenalty(lambda);
    return squaredError;
}

void ProcessorNetwork::ClearLayers() {
    for (Layer* layer = firstLayer(); layer != nullptr; layer = layer->next) {
        Clear(layer->activations);
        Clear(layer->sums);
        Clear(layer->deltas);
        Clear(layer->gradientSum);
        Clear(layer->gradient);
        layer->gradientSumT.resize(layer->gradientSum.size());
        Clear(layer->gradientSumT);
    }
    skipZeroInputs = weightSource_ != nullptr && AllFinite(weightSource_->weights);
}

void ProcessorNetwork::ForwardPattern(int32_t p) {
    const Layer* weights = weightSource_;
    for (Layer* layer = firstLayer(); layer != nullptr; layer = layer->next, weights = weights->next) {
        const double* source = layer->previous == nullptr ? inputRows[p] : stageOutput.data();
        CopyVector(static_cast<uint64_t>(layer->inputCount), stageInput.data(), source);
        if (layer->previous == nullptr) {
            // The pattern's nonzero inputs, listed without branching on them.
            nonzeroCount = 0;
            for (int32_t k = 0; k < inputCount; ++k) {
                nonzeroInputs[nonzeroCount] = static_cast<uint32_t>(k);
                nonzeroCount += stageInput[k] != 0;
            }
        }
        if (layer->previous != nullptr || !skipZeroInputs) {
            layer->Forward(stageInput.data(), stageOutput.data(), weights->weights.data());
            continue;
        }
        // Inputs of 0 add exact zeros to the sums: only the others are summed.
        layer->ForwardOver(stageInput.data(), stageOutput.data(), nonzeroInputs.data(),
                           nonzeroCount, weights->weights.data());
    }
}

// Adds the pattern's cost, sets the output deltas and returns the pattern's
// squared error.
double ProcessorNetwork::OutputDeltasAndCost(int32_t p) {
    Layer* last = lastLayer();
    if (last == nullptr) return 0;
    const double* a = last->activations.data();
    const double* y = targetRows[p];
    const int32_t units = last->unitCount;
    for (int32_t k = 0; k < units; ++k) {
        double t1 = std::log(1.0 - a[k]);
        t1 = t1 * (1.0 - y[k]);
        const double t2 = std::log(a[k]) * y[k];
        cost = cost - (t1 + t2);
    }
    double e = 0;
    for (int32_t k = 0; k < units; ++k) last->deltas[k] = a[k] - y[k];
    for (int32_t k = 0; k < units; ++k) e = e + last->deltas[k] * last->deltas[k];
    return e;
}

void ProcessorNetwork::HiddenDeltas() {
    if (lastLayer() == nullptr) return;
    // The layer after, in the chain whose weights the pass reads.
    const Layer* nextWeights = weightSource_;
    while (nextWeights->next != nullptr) nextWeights = nextWeights->next;
    for (Layer* layer = lastLayer()->previous; layer != nullptr;
         layer = layer->previous, nextWeights = nextWeights->previous) {
        const Layer& next = *layer->next;
        const std::size_t nextUnits = static_cast<std::size_t>(next.unitCount);
        // s_j: the deltas of the next layer along row j + 1 of its weightsT.
        layer->deltas.assign(layer->deltas.size(), 0.0);
        DotAccumulateRows(layer->deltas.size(), nextUnits, next.deltas.data(),
                          nextWeights->weightsT.data() + nextUnits, layer->deltas.data());
        for (int32_t j = 0; j < layer->unitCount; ++j) {
            const double a = layer->activations[j];
            layer->deltas[j] = ((1.0 - a) * a) * layer->deltas[j];
        }
    }
}

namespace {

// gradientSumT += deltas (x) (1, input), column by column. nonzero lists
// the inputs that are not 0 (all of them when null).
void AccumulateTransposed(Layer& layer, const uint32_t* nonzero, uint32_t nonzeroCount) {
    const std::size_t units = static_cast<std::size_t>(layer.unitCount);
    double* bias = layer.gradientSumT.data();
    AddVector(units, bias, layer.deltas.data());
    const bool skipZeros = nonzero != nullptr && AllFinite(layer.deltas);
    AccumulateScaledColumns(units, bias + units, layer.deltas.data(), layer.input.data(),
                            skipZeros ? nonzero : nullptr,
                            skipZeros ? nonzeroCount : static_cast<uint32_t>(layer.inputCount));
}

void TransposeBack(Layer& layer) {
    const std::size_t units = static_cast<std::size_t>(layer.unitCount);
    const std::size_t width = static_cast<std::size_t>(layer.inputCount) + 1;
    for (std::size_t i = 0; i < units; ++i)
        for (std::size_t k = 0; k < width; ++k)
            layer.gradientSum[i * width + k] = layer.gradientSumT[k * units + i];
}

}  // namespace

void ProcessorNetwork::AccumulateGradientTerms(bool lastPattern) {
    for (Layer* layer = lastLayer(); layer != nullptr; layer = layer->previous) {
        if (!lastPattern) {
            const bool first = layer->previous == nullptr;
            AccumulateTransposed(*layer, first ? nonzeroInputs.data() : nullptr,
                                 first ? nonzeroCount : 0);
            continue;
        }
        TransposeBack(*layer);
        BiasedOuter(InputsHighUnitsLow(static_cast<uint32_t>(layer->inputCount),
                                       static_cast<uint32_t>(layer->unitCount)),
                    layer->gradientTerm.data(), layer->input.data(), layer->deltas.data());
        AddVector(layer->gradientSum.size(), layer->gradientSum.data(),
                  layer->gradientTerm.data());
    }
}

void ProcessorNetwork::AddPenalty(double lambda) {
    double total = 0;
    int32_t layers = 0;
    for (const Layer* layer = weightSource_; layer != nullptr; layer = layer->next) {
        double s = 0;
        for (double w : layer->weightsNoBias) s = s + w * w;
        total = total + s;
        layers = layers + 1;
    }
    cost = (lambda / layers) * total + cost;
}

}  // namespace trelvox

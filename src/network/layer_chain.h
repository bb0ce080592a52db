// An owned chain of layers numbered from 2, each linked to the next. Built
// from the first layer to the last, destroyed from the last back. Chains of
// one shape are walked side by side by position.
#pragma once

#include <memory>
#include <vector>

#include "frame/log_sink.h"
#include "network/layer.h"

namespace trelvox {

class LayerChain {
public:
    LayerChain() = default;
    LayerChain(LayerChain&&) = default;
    LayerChain& operator=(LayerChain&& other) noexcept;
    ~LayerChain();

    // Builds layerCount - 1 layers of the sizes given; each draws its
    // initial weights. When announce is set, the creating-layer message is
    // logged before each one.
    static LayerChain Build(int32_t inputCount, int32_t layerCount,
                            int32_t patternCount, double initRange,
                            const int32_t* layerSizes, LogSink log,
                            bool announce);

    // Appends a layer after the last one and links it in.
    Layer& Append(int32_t number, int32_t unitCount, int32_t inputCount,
                  int32_t patternCount, double initRange);

    Layer* First() const { return layers_.empty() ? nullptr : layers_.front().get(); }
    Layer* Last() const { return layers_.empty() ? nullptr : layers_.back().get(); }
    std::size_t Size() const { return layers_.size(); }
    Layer& operator[](std::size_t k) const { return *layers_[k]; }

private:
    void Release();
    std::vector<std::unique_ptr<Layer>> layers_;
};

}  // namespace trelvox

#include "network/model_format.h"

#include <cstring>

namespace trelvox {

namespace {

class Cursor {
public:
    Cursor(const unsigned char* bytes, std::size_t size) : bytes_(bytes), left_(size) {}

    bool Int(int32_t& value) {
        if (left_ < sizeof value) return false;
        std::memcpy(&value, bytes_, sizeof value);
        Skip(sizeof value);
        return true;
    }
    // Points at count doubles, which stay in the file's bytes.
    bool Doubles(uint64_t count, const unsigned char*& values) {
        if (count > left_ / sizeof(double)) return false;
        values = bytes_;
        Skip(count * sizeof(double));
        return true;
    }
    bool AtEnd() const { return left_ == 0; }

private:
    void Skip(std::size_t n) {
        bytes_ += n;
        left_ -= n;
    }
    const unsigned char* bytes_;
    std::size_t left_;
};

bool FitsCount(int64_t size) { return size >= 0 && size <= INT32_MAX; }

// A layer record whose inputs are inputCount and whose arrays fit both a
// 32-bit count and the bytes that are left.
bool ReadLayer(Cursor& in, int32_t inputCount, LayerRecord& layer) {
    if (!in.Int(layer.number) || !in.Int(layer.inputCount) || !in.Int(layer.unitCount) ||
        !in.Int(layer.patternCount))
        return false;
    const int64_t n = layer.inputCount;
    const int64_t u = layer.unitCount;
    if (n != inputCount || u < 0 || layer.patternCount < 0 || !FitsCount((n + 1) * u))
        return false;
    return in.Doubles(static_cast<uint64_t>(2 * (2 * n + 1) * u), layer.arrays);
}

// Reads layerCount - 1 records; a worker's chain must repeat the shape of
// the network's, given as shape.
bool ReadChain(Cursor& in, const ModelImage& image, const std::vector<LayerRecord>* shape,
               std::vector<LayerRecord>& chain) {
    int32_t inputs = image.inputCount;
    for (int32_t k = 0; k + 2 <= image.layerCount; ++k) {
        LayerRecord layer;
        if (!ReadLayer(in, inputs, layer)) return false;
        if (shape != nullptr && layer.unitCount != (*shape)[static_cast<std::size_t>(k)].unitCount)
            return false;
        chain.push_back(layer);
        inputs = layer.unitCount;
    }
    return true;
}

}  // namespace

bool ReadModel(const unsigned char* bytes, std::size_t size, ModelImage& image) {
    Cursor in(bytes, size);
    int32_t workerCount = 0;
    if (!in.Int(image.inputCount) || !in.Int(image.outputCount) || !in.Int(image.layerCount) ||
        !in.Int(workerCount) || !in.Int(image.patternCount))
        return false;
    if (image.inputCount < 0 || image.layerCount < 2 || workerCount < 0 ||
        image.patternCount < 0)
        return false;
    if (!ReadChain(in, image, nullptr, image.chain) ||
        image.chain.back().unitCount != image.outputCount)
        return false;
    if (!FitsCount(int64_t{image.patternCount} * image.inputCount) ||
        !FitsCount(int64_t{image.patternCount} * image.outputCount))
        return false;

    // The shares must cover the patterns exactly, as construction splits them.
    int64_t shares = 0;
    for (int32_t k = 0; k < workerCount; ++k) {
        int32_t unused;
        WorkerRecord worker;
        if (!in.Int(unused) || !in.Int(unused) || !in.Int(unused) || !in.Int(worker.share))
            return false;
        if (worker.share < 1 || !ReadChain(in, image, &image.chain, worker.chain)) return false;
        shares += worker.share;
        image.workers.push_back(std::move(worker));
    }
    if (workerCount > 0 && shares != image.patternCount) return false;
    return in.AtEnd();
}

}  // namespace trelvox

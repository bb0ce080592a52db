#include "network/model_format.h"

#include <algorithm>

namespace trelvox {

namespace {

// total + a * b, false when it does not fit 64 bits (no file is that long).
bool AddProduct(uint64_t& total, uint64_t a, uint64_t b) {
    if (b != 0 && a > (UINT64_MAX - total) / b) return false;
    total += a * b;
    return true;
}

// Reads a file while keeping account of the bytes its counts still call
// for: each count read adds what it implies, each field read takes its
// bytes off. A promise that the file cannot keep ends the reading there.
class Reader {
public:
    explicit Reader(InputFile& file) : file_(file) {}

    // The counts call for more bytes: false when the file cannot hold them.
    bool Promise(uint64_t a, uint64_t b = 1) {
        return AddProduct(promised_, a, b) && promised_ <= Left();
    }
    // Once the counts tell the whole length: false when a regular file is
    // not that long.
    bool PromiseIsWhole() const { return file_.Size() == UINT64_MAX || Left() == promised_; }

    bool Ints(int32_t* values, std::size_t count) {
        return Take(count * sizeof(int32_t)) && file_.Read(values, count * sizeof(int32_t));
    }
    // Reads size promised bytes into a block of their own: in one piece from
    // a regular file, whose size covers them; from a source of unknown
    // length growing with what actually arrives, so that a stream that
    // claims more than it has costs no more memory than it gave.
    bool Bytes(uint64_t size, std::vector<unsigned char>& block) {
        if (!Take(size)) return false;
        const bool sized = file_.Size() != UINT64_MAX;
        std::size_t have = 0;
        while (have < size) {
            const uint64_t want = size - have;
            const std::size_t step = static_cast<std::size_t>(
                sized ? want : std::min<uint64_t>(want, std::max<std::size_t>(have, 1 << 20)));
            block.resize(have + step);
            if (!file_.Read(block.data() + have, step)) return false;
            have += step;
        }
        return true;
    }
    // Every promised byte read and nothing after them.
    bool AtEnd() { return promised_ == 0 && file_.AtEnd(); }

private:
    uint64_t Left() const { return file_.Size() - position_; }
    bool Take(uint64_t size) {
        if (size > promised_ || size > SIZE_MAX) return false;
        promised_ -= size;
        position_ += size;
        return true;
    }

    InputFile& file_;
    uint64_t position_ = 0;
    uint64_t promised_ = 0;
};

bool FitsCount(int64_t size) { return size >= 0 && size <= INT32_MAX; }

// Bytes of a layer record's four arrays.
uint64_t ArrayBytes(const LayerRecord& layer) {
    return 2 * sizeof(double) * (2 * uint64_t(layer.inputCount) + 1) * uint64_t(layer.unitCount);
}

// A layer record whose inputs are inputCount and whose arrays fit a 32-bit
// count. In the network's chain (shape null) the record fixes the size of
// this layer in every chain, so the bytes of all its copies are promised
// at once; in a worker's chain it must repeat shape, already promised.
bool ReadLayer(Reader& in, int32_t inputCount, const LayerRecord* shape, uint64_t copies,
               ModelImage& image, LayerRecord& layer) {
    int32_t head[4];
    if (!in.Ints(head, 4)) return false;
    layer = {head[0], head[1], head[2], head[3], nullptr};
    const int64_t n = layer.inputCount;
    const int64_t u = layer.unitCount;
    if (n != inputCount || u < 0 || layer.patternCount < 0 || !FitsCount((n + 1) * u))
        return false;
    if (shape != nullptr ? u != shape->unitCount : !in.Promise(ArrayBytes(layer), copies))
        return false;
    // A layer without weights points at a byte of its own: never null.
    static const unsigned char kNoArrays = 0;
    layer.arrays = &kNoArrays;
    if (ArrayBytes(layer) == 0) return true;
    image.arrayBytes.emplace_back();
    if (!in.Bytes(ArrayBytes(layer), image.arrayBytes.back())) return false;
    layer.arrays = image.arrayBytes.back().data();
    return true;
}

// Reads layerCount - 1 records; a worker's chain must repeat the shape of
// the network's, given as shape.
bool ReadChain(Reader& in, ModelImage& image, int32_t workerCount,
               const std::vector<LayerRecord>* shape, std::vector<LayerRecord>& chain) {
    int32_t inputs = image.inputCount;
    for (int32_t k = 0; k + 2 <= image.layerCount; ++k) {
        LayerRecord layer;
        const LayerRecord* model =
            shape != nullptr ? &(*shape)[static_cast<std::size_t>(k)] : nullptr;
        if (!ReadLayer(in, inputs, model, uint64_t(workerCount) + 1, image, layer))
            return false;
        chain.push_back(layer);
        inputs = layer.unitCount;
    }
    return true;
}

}  // namespace

bool ReadModel(InputFile& file, ModelImage& image) {
    Reader in(file);
    int32_t header[5];
    if (!in.Promise(kHeaderBytes) || !in.Ints(header, 5)) return false;
    image.inputCount = header[0];
    image.outputCount = header[1];
    image.layerCount = header[2];
    const int32_t workerCount = header[3];
    image.patternCount = header[4];
    if (image.inputCount < 0 || image.layerCount < 2 || workerCount < 0 ||
        image.patternCount < 0)
        return false;
    // The heads of the records: layerCount - 1 layer records in each of the
    // workerCount + 1 chains, and one per worker.
    const uint64_t chains = uint64_t(workerCount) + 1;
    if (!in.Promise(16 * uint64_t(image.layerCount - 1), chains) ||
        !in.Promise(16, uint64_t(workerCount)))
        return false;
    if (!ReadChain(in, image, workerCount, nullptr, image.chain) ||
        image.chain.back().unitCount != image.outputCount || !in.PromiseIsWhole())
        return false;
    if (!FitsCount(int64_t{image.patternCount} * image.inputCount) ||
        !FitsCount(int64_t{image.patternCount} * image.outputCount))
        return false;

    // The shares must cover the patterns exactly, as construction splits them.
    int64_t shares = 0;
    for (int32_t k = 0; k < workerCount; ++k) {
        int32_t head[4];  // only the share is used
        WorkerRecord worker;
        if (!in.Ints(head, 4)) return false;
        worker.share = head[3];
        if (worker.share < 1 || !ReadChain(in, image, workerCount, &image.chain, worker.chain))
            return false;
        shares += worker.share;
        image.workers.push_back(std::move(worker));
    }
    if (workerCount > 0 && shares != image.patternCount) return false;
    return in.AtEnd();
}

}  // namespace trelvox

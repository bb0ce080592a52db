#include "model_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "errors.h"
#include "file_reader.h"
#include "message_text.h"

namespace trelvox_cli {

namespace {

// Limits far above any model the command trains, so that the size
// arithmetic below cannot overflow.
constexpr std::int64_t kMaxCount = 1 << 24;

// The little-endian 32-bit signed integer at offset.
std::int32_t Int32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(k)]);
    std::int32_t result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

class Reader {
public:
    Reader(const std::string& path, const std::string& bytes, std::uint64_t fileSize)
        : path_(path), bytes_(bytes), fileSize_(fileSize) {}

    [[noreturn]] void Fail(const std::string& what, std::size_t at) const {
        throw InputError(path_ + ": not a valid model file: " + what + " (at byte " +
                         std::to_string(at) + " of " + std::to_string(fileSize_) + ")");
    }

    std::int32_t Int(const char* what) {
        Need(4, what);
        const std::int32_t result = Int32At(bytes_, at_);
        at_ += 4;
        return result;
    }

    std::int32_t Count(const char* what, std::int32_t least, std::int32_t most = kMaxCount) {
        const std::size_t start = at_;
        const std::int32_t value = Int(what);
        if (value < least || value > most)
            Fail(std::string(what) + " is " + std::to_string(value), start);
        return value;
    }

    // The offset of a block of doubles, skipped.
    std::size_t Block(std::int64_t values, const char* what) {
        const std::size_t start = at_;
        // With both counts held to 2^24, a block stays near 2^51 bytes, well inside 64 bits.
        Need(static_cast<std::size_t>(values) * 8, what);
        at_ += static_cast<std::size_t>(values) * 8;
        return start;
    }

    void Need(std::size_t size, const char* what) const {
        // The cursor moves only after this test has passed, so at_ never exceeds the size and the
        // subtraction cannot wrap. Adding size to at_ instead could overflow.
        if (bytes_.size() - at_ < size)
            Fail(std::string("the file ends inside ") + what, bytes_.size());
    }

    double At(std::size_t offset) const {
        double value;
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }
    // Compares bit patterns, not numbers: a NaN equals an identical NaN, while 0.0 and -0.0
    // differ. It does no bounds check, so offsets must lie in blocks that Block has already
    // accepted.
    bool SameBytes(std::size_t a, std::size_t b, std::size_t size) const {
        return std::memcmp(bytes_.data() + a, bytes_.data() + b, size) == 0;
    }

    std::size_t at() const { return at_; }
    std::size_t size() const { return bytes_.size(); }

private:
    const std::string& path_;
    const std::string& bytes_;
    std::uint64_t fileSize_;
    std::size_t at_ = 0;
};

struct LayerBlocks {
    int units;
    std::size_t weights, noBias, transposed, noBiasTransposed;
    bool finite = true;
};

// One layer record: its counts must continue the chain, and the four
// forms of its weights must be one matrix.
LayerBlocks ReadLayer(Reader& in, int number, int inputs, int units, int patterns) {
    const std::size_t start = in.at();
    if (in.Int("a layer number") != number) in.Fail("layer " + std::to_string(number) + " has another number", start);
    if (in.Int("a layer's input count") != inputs)
        in.Fail("layer " + std::to_string(number) + "'s input count breaks the chain", start + 4);
    const std::int32_t unitCount = in.Int("a layer's unit count");
    if (units >= 0 && unitCount != units)
        in.Fail("layer " + std::to_string(number) + "'s unit count differs from the network's", start + 8);
    if (unitCount < 1 || unitCount > kMaxCount)
        in.Fail("layer " + std::to_string(number) + " has " + std::to_string(unitCount) + " units", start + 8);
    if (in.Int("a layer's pattern count") != patterns)
        in.Fail("layer " + std::to_string(number) + "'s pattern count differs from its owner's", start + 12);
    const std::int64_t n = inputs, u = unitCount;
    LayerBlocks blocks;
    blocks.units = unitCount;
    blocks.weights = in.Block((n + 1) * u, "a weight block");
    blocks.noBias = in.Block(n * u, "a weight block");
    blocks.transposed = in.Block((n + 1) * u, "a weight block");
    blocks.noBiasTransposed = in.Block(n * u, "a weight block");
    for (std::int64_t unit = 0; unit < u; ++unit) {
        for (std::int64_t input = 0; input <= n; ++input) {
            const auto offset = [](std::size_t block, std::int64_t index) {
                return block + static_cast<std::size_t>(index) * 8;
            };
            const std::size_t w = offset(blocks.weights, unit * (n + 1) + input);
            if (!std::isfinite(in.At(w))) blocks.finite = false;
            if (!in.SameBytes(w, offset(blocks.transposed, input * u + unit), 8))
                in.Fail("layer " + std::to_string(number) + "'s transposed weights disagree with its weights",
                        offset(blocks.transposed, input * u + unit));
            if (input == 0) continue;
            if (!in.SameBytes(w, offset(blocks.noBias, unit * n + input - 1), 8))
                in.Fail("layer " + std::to_string(number) + "'s weights without bias disagree with its weights",
                        offset(blocks.noBias, unit * n + input - 1));
            if (!in.SameBytes(w, offset(blocks.noBiasTransposed, (input - 1) * u + unit), 8))
                in.Fail("layer " + std::to_string(number) +
                            "'s transposed weights without bias disagree with its weights",
                        offset(blocks.noBiasTransposed, (input - 1) * u + unit));
        }
    }
    return blocks;
}

}  // namespace

ModelSummary InspectModel(const std::string& path, const std::string& bytes) {
    return InspectModel(path, bytes, bytes.size());
}

ModelSummary InspectModel(const std::string& path, const std::string& bytes, std::uint64_t fileSize) {
    Reader in(path, bytes, fileSize);
    // A CSV file where the model goes (the arguments the wrong way round).
    // No model begins with four bytes of text: its input count would be
    // far beyond kMaxCount.
    const auto text = [](unsigned char c) { return (c >= 0x20 && c < 0x7f) || c == '\t' || c == '\r' || c == '\n'; };
    if (bytes.size() >= 4 && std::all_of(bytes.begin(), bytes.begin() + 4, text))
        in.Fail("it begins with text, " + Quoted(bytes.substr(0, std::min(bytes.find_first_of("\r\n"), kShownBytes))) +
                    ", as a CSV file does",
                0);
    ModelSummary model;
    model.fileBytes = fileSize;
    model.inputCount = in.Count("the input count", 1);
    model.outputCount = in.Count("the output count", 1);
    const int layerCount = in.Count("the layer count", 2);
    // A network may have no workers (it recognises, and trains nothing);
    // the pattern count only sizes the training data, within the
    // library's 32-bit array sizes.
    const int workerCount = in.Count("the worker count", 0);
    model.patternCount = in.Count("the pattern count", 0, INT32_MAX);
    if (workerCount > model.patternCount) in.Fail("more workers than patterns", 12);
    for (const int width : {model.inputCount, model.outputCount})
        if (std::int64_t{model.patternCount} * width > INT32_MAX)
            in.Fail("the pattern count makes the training data too large for 32-bit sizes", 16);

    std::vector<LayerBlocks> network;
    std::vector<std::size_t> sizes;
    model.layerSizes.push_back(model.inputCount);
    for (int number = 2; number <= layerCount; ++number) {
        const std::size_t start = in.at();
        network.push_back(ReadLayer(in, number, model.layerSizes.back(), -1, model.patternCount));
        sizes.push_back(in.at() - start);
        model.finiteWeights = model.finiteWeights && network.back().finite;
        model.parameters += static_cast<std::int64_t>(model.layerSizes.back() + 1) *
                            network.back().units;
        model.layerSizes.push_back(network.back().units);
    }
    if (model.layerSizes.back() != model.outputCount)
        in.Fail("the last layer's unit count differs from the output count", 4);

    std::int64_t shareTotal = 0;
    for (int worker = 1; worker <= workerCount; ++worker) {
        in.Int("a worker's input count");
        in.Int("a worker's output count");
        in.Int("a worker's layer count");
        const std::size_t shareAt = in.at();
        const int share = in.Count("a worker's pattern share", 1, INT32_MAX);
        if (shareTotal + share > model.patternCount)
            in.Fail("the workers' shares add up to more than the pattern count", shareAt);
        shareTotal += share;
        model.shares.push_back(share);
        for (int number = 2; number <= layerCount; ++number) {
            const std::size_t k = static_cast<std::size_t>(number - 2);
            const LayerBlocks blocks = ReadLayer(in, number, model.layerSizes[k],
                                                 model.layerSizes[k + 1], share);
            const std::size_t weightBytes = sizes[k] - 16;
            if (!in.SameBytes(blocks.weights, network[k].weights, weightBytes))
                in.Fail("worker " + std::to_string(worker) + "'s copy of layer " + std::to_string(number) +
                            " differs from the network's",
                        blocks.weights);
        }
    }
    if (workerCount > 0 && shareTotal != model.patternCount)
        in.Fail("the workers' shares add up to " + std::to_string(shareTotal) + ", not the pattern count",
                in.at());
    if (in.at() != in.size()) in.Fail("bytes follow the last worker", in.at());
    return model;
}

ModelFileBytes ReadModelFile(const std::string& path) {
    FileReader file(path);
    const auto result = [&] {
        ModelFileBytes read;
        read.size = file.FileSize();
        read.bytes = file.TakeBytes();
        return read;
    };
    const auto count = [&](std::uint64_t offset) {
        return static_cast<std::int64_t>(Int32At(file.bytes(), static_cast<std::size_t>(offset)));
    };
    const auto valid = [](std::int64_t value, std::int64_t least) { return value >= least && value <= kMaxCount; };
    // Where the counts are out of range, InspectModel stops at them.
    if (!file.FillTo(20)) return result();
    const std::int64_t layerCount = count(8), workerCount = count(12);
    std::int64_t inputs = count(0);
    if (!valid(inputs, 1) || !valid(layerCount, 2) || !valid(workerCount, 0)) return result();
    std::uint64_t at = 20, networkBytes = 0;
    for (std::int64_t number = 2; number <= layerCount; ++number) {
        if (!file.FillTo(at + 16)) return result();
        const std::int64_t units = count(at + 8);
        if (!valid(units, 1)) return result();
        // The layer record and its four forms of the weights, as ReadLayer reads them.
        const std::uint64_t layerBytes = 16 + 8 * static_cast<std::uint64_t>(2 * (inputs + 1) * units + 2 * inputs * units);
        networkBytes += layerBytes;
        at += layerBytes;
        inputs = units;
    }
    // Every worker holds a record of four counts and a copy of the layers.
    const std::uint64_t perWorker = 16 + networkBytes, workers = static_cast<std::uint64_t>(workerCount);
    const std::uint64_t most = std::uint64_t{1} << 62;  // no file is larger; the sum below cannot wrap
    file.FillTo(workers > 0 && perWorker > most / workers ? most : at + workers * perWorker + 1);
    return result();
}

std::string Fingerprint(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : bytes) {
        // Plain char may be signed; without the cast a byte such as 0x80 would be sign-extended
        // and flip the hash's upper bits as well.
        hash ^= static_cast<unsigned char>(c);
        // Unsigned multiplication wraps modulo 2^64, which the hash relies on.
        hash *= 1099511628211ull;
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Fills from the last digit backwards, so leading zeros stay and the text is 16 characters
    // long for every hash.
    for (int k = 15; k >= 0; --k, hash >>= 4) text[static_cast<std::size_t>(k)] = kDigits[hash & 15];
    return text;
}

}  // namespace trelvox_cli

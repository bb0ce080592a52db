// The model file, little-endian, no padding:
//   header        int32 inputCount, outputCount, layerCount, workerCount,
//                 patternCount
//   network chain layerCount - 1 layer records
//   workers       workerCount times: int32 inputCount, outputCount,
//                 layerCount, patternCount (the share), then its chain
//   layer record  int32 number, inputCount n, unitCount u, patternCount,
//                 then doubles: weights u(n+1), weightsNoBias un,
//                 weightsT (n+1)u, weightsNoBiasT nu
//
// ReadModel checks a file's structure completely before anything is built
// from it: every count in range, every chain of the network's shape, and
// the file exactly as long as its counts say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelvox {

struct LayerRecord {
    int32_t number;
    int32_t inputCount;
    int32_t unitCount;
    int32_t patternCount;
    const unsigned char* arrays;  // the four weight arrays as stored, in order
};

struct WorkerRecord {
    int32_t share;
    std::vector<LayerRecord> chain;
};

struct ModelImage {
    int32_t inputCount = 0;
    int32_t outputCount = 0;
    int32_t layerCount = 0;
    int32_t patternCount = 0;
    std::vector<LayerRecord> chain;
    std::vector<WorkerRecord> workers;
};

inline constexpr std::size_t kHeaderBytes = 20;

// Parses bytes (which must outlive the image); false when they do not hold
// a sound model.
bool ReadModel(const unsigned char* bytes, std::size_t size, ModelImage& image);

}  // namespace trelvox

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
// the file exactly as long as its counts say. It reads the file record by
// record and works out, as the counts come in, how long the file must be,
// so that it never takes more than that length and one byte from it, and
// turns a file down as soon as it cannot be a model: a regular file too
// short or too long for its counts before the arrays are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/input_file.h"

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
    // The bytes the records' arrays point into, one block per record.
    std::vector<std::vector<unsigned char>> arrayBytes;
};

inline constexpr std::size_t kHeaderBytes = 20;

// Reads the model in file into image; false when the file does not hold a
// sound model.
bool ReadModel(InputFile& file, ModelImage& image);

}  // namespace trelvox

// Reads the library's model file layout (little-endian counts and weight
// blocks, no magic number) to describe a model and to tell a damaged file
// from a model before the library loads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trelvox_cli {

struct ModelSummary {
    int inputCount = 0;
    int outputCount = 0;
    int patternCount = 0;
    std::vector<int> layerSizes;  // the inputs first, the outputs last
    std::vector<int> shares;      // each worker's patterns
    std::int64_t parameters = 0;  // weights and biases of one copy
    std::uint64_t fileBytes = 0;
    bool finiteWeights = true;    // no weight or bias is NaN or infinite
};

// InputError "PATH: not a valid model file: ... (at byte N)" when the counts
// do not describe the bytes, the file ends early or goes on, or the copies
// of the weights that every file carries disagree.
ModelSummary InspectModel(const std::string& path, const std::string& bytes);
// The same on the bytes ReadModelFile read of a file of fileSize bytes.
ModelSummary InspectModel(const std::string& path, const std::string& bytes, std::uint64_t fileSize);

// The bytes of a model file as far as its counts say the file reaches,
// and a little more when it goes on, without reading further: a device
// or a pipe that never ends, or a huge file whose counts are wrong, is
// told from a model by its first bytes. InspectModel needs no more.
struct ModelFileBytes {
    std::string bytes;
    std::uint64_t size = 0;  // the file's size; of a pipe or a device, the bytes read
};
ModelFileBytes ReadModelFile(const std::string& path);

// A 64-bit FNV-1a digest, as 16 hex digits: ties a sidecar to its model.
std::string Fingerprint(const std::string& bytes);

}  // namespace trelvox_cli

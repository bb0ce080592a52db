// Feeds arbitrary bytes to txLoad as a model file, then uses the handle the
// way a host would: output count, recognition and saving.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "network/trelvox.h"
#include "trelvox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/trelvox-fuzz-" + std::to_string(getpid()) + ".bin";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    char log[256];
    TxNetwork* network = txLoad(path.c_str(), sizeof log, log);
    const int outputs = txGetOutQnt(network);
    if (outputs > 0 && network->inputCount < (1 << 16)) {
        std::vector<double> input(static_cast<size_t>(network->inputCount), 0.5);
        std::vector<double> output(static_cast<size_t>(outputs));
        txRecognize(network, input.data(), output.data());
    }
    const char16_t devNull[] = u"/dev/null";
    txSave(network, devNull);
    txDelete(network);
    return 0;
}

// Writes valid model files of several shapes into the folder given.
#include <string>
#include <vector>

#include "trelvox.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    struct Shape { int inputs; std::vector<int> sizes; int patterns, workers; };
    const Shape shapes[] = {{2, {3, 1}, 4, 2}, {1, {1}, 1, 1}, {3, {2, 2, 2}, 5, 3}, {2, {1}, 3, 0}};
    int k = 0;
    for (const Shape& s : shapes) {
        // The layer count includes the input layer, so sizes {3, 1} pass 3. With capacity 0 the
        // null log is never written.
        TxNetwork* n = txCreate(s.inputs, static_cast<int>(s.sizes.size()) + 1, s.patterns,
                                s.workers, 0.5, s.sizes.data(), 0, nullptr);
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(k++) + ".bin";
        // Each byte becomes one UTF-16 unit, which preserves ASCII paths only.
        const std::u16string wide(path.begin(), path.end());
        const int saved = txSave(n, wide.c_str());
        // Deleting before the check frees the network on failure too.
        txDelete(n);
        if (!saved) return 1;
    }
    return 0;
}

// Networks at the edges of their shapes: layers of no units, no inputs, and
// more workers than patterns, through creation, training, recognition and
// the model file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "api_fixture.h"

namespace {

std::basic_string<TxPathChar> Wide(const std::string& ascii) {
    return std::basic_string<TxPathChar>(ascii.begin(), ascii.end());
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes of a saved model: the header, one worker record per built worker and
// a chain for the network and each worker.
std::size_t ModelBytes(int inputs, const std::vector<int>& sizes, int builtWorkers) {
    std::size_t chain = 0;
    for (int units : sizes) {
        chain += 16 + 16 * std::size_t(units) * (2 * std::size_t(inputs) + 1);
        inputs = units;
    }
    return 20 + 16 * std::size_t(builtWorkers) + std::size_t(builtWorkers + 1) * chain;
}

struct Shape {
    const char* what;
    int inputs;
    std::vector<int> sizes;
    int patterns, workers, builtWorkers;
};

class NetworkShapes : public ::testing::TestWithParam<Shape> {
protected:
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_ = std::string("shape_") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
};

// Trains, recognises, saves and loads; the loaded network recognises and
// trains on as the saved one, and the file holds the workers that exist.
TEST_P(NetworkShapes, TrainRecogniseSaveAndLoad) {
    const Shape& shape = GetParam();
    std::replace(path_.begin(), path_.end(), '/', '_');
    ApiNetwork n(shape.inputs, shape.sizes, shape.patterns, shape.workers);
    const int outputs = txGetOutQnt(n.network);
    ASSERT_EQ(outputs, shape.sizes.back());
    // Arrays of exactly the lengths the counts give (empty ones may be null),
    // so that the sanitizer legs see any read beyond them.
    std::vector<double> inputs(std::size_t(shape.patterns * shape.inputs)),
        targets(std::size_t(shape.patterns * outputs), 1.0);
    for (std::size_t k = 0; k < inputs.size(); ++k) inputs[k] = double(k % 4) / 4;
    txSetPatterns(n.network, inputs.data(), targets.data());
    const double first = txLearn(n.network, 1, 0.5, 0, 0.01);
    const double later = txLearn(n.network, 30, 0.5, 0, 0.01);
    if (outputs == 0) {
        EXPECT_EQ(first, 0.0);
        EXPECT_EQ(later, 0.0);
    } else {
        EXPECT_LT(later, first) << "training moves the outputs toward the targets";
    }
    const std::vector<double> input(inputs.begin(), inputs.begin() + shape.inputs);
    const std::vector<double> out = n.Recognize(input);
    EXPECT_EQ(out.back(), -1.0) << "wrote past the outputs";

    ASSERT_EQ(txSave(n.network, Wide(path_).c_str()), 1);
    EXPECT_EQ(ReadFile(path_).size(), ModelBytes(shape.inputs, shape.sizes, shape.builtWorkers));
    TxNetwork* loaded = txLoad(path_.c_str(), 0, nullptr);
    ASSERT_EQ(txGetOutQnt(loaded), outputs);
    std::vector<double> again(out.size(), -1.0);
    txRecognize(loaded, input.data(), again.data());
    EXPECT_EQ(again, out);
    txSetPatterns(loaded, inputs.data(), targets.data());
    EXPECT_EQ(txLearn(loaded, 5, 0.5, 0, 0.01), txLearn(n.network, 5, 0.5, 0, 0.01));
    txRecognize(loaded, input.data(), again.data());
    EXPECT_EQ(again, n.Recognize(input));
    txDelete(loaded);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, NetworkShapes,
    ::testing::Values(Shape{"no units in the hidden layer", 3, {0, 1}, 4, 2, 2},
                      Shape{"no outputs", 3, {3, 0}, 4, 2, 2},
                      Shape{"no inputs", 0, {2, 1}, 4, 2, 2},
                      Shape{"one layer of no units", 2, {0}, 4, 1, 1},
                      Shape{"more workers than patterns", 2, {3, 1}, 3, 5, 1}),
    [](const ::testing::TestParamInfo<Shape>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace

#include "network/layer.h"
#include "network/layer_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "pass_shortcuts.h"
#include "platform/fp_environment.h"
#include "platform/random15.h"

namespace trelvox {
namespace {

Layer MakeLayer(int32_t units, int32_t inputs, int32_t patterns = 1, double range = 0.5) {
    return Layer(2, units, inputs, patterns, range);
}

// Takes unitCount * (inputCount + 1) values, unit by unit, bias first. Refresh has to follow,
// since assign changes only one of the four forms.
void SetWeights(Layer& layer, const std::vector<double>& weights) {
    layer.weights.assign(weights.begin(), weights.end());
    layer.Refresh();
}

// Each unit's row in weights has its bias in column 0. For 2 units and 3 inputs, unit 1's weight
// on input 2 is weights[7] and weightsT[7], but weightsNoBias[5] and weightsNoBiasT[5].
void ExpectFormsAgree(const Layer& layer) {
    const int32_t u = layer.unitCount, n = layer.inputCount;
    for (int32_t i = 0; i < u; ++i) {
        for (int32_t j = 0; j <= n; ++j)
            ASSERT_EQ(layer.weightsT[j * u + i], layer.weights[i * (n + 1) + j]);
        for (int32_t j = 0; j < n; ++j) {
            ASSERT_EQ(layer.weightsNoBias[i * n + j], layer.weights[i * (n + 1) + j + 1]);
            ASSERT_EQ(layer.weightsNoBiasT[j * u + i], layer.weightsNoBias[i * n + j]);
        }
    }
}

class LayerTest : public ::testing::Test {
    FloatingPointGuard guard_;
};

TEST_F(LayerTest, DrawsOneValuePerWeightInStorageOrder) {
    std::srand(99);
    std::vector<int> draws(8);
    for (int& r : draws) r = DrawRandom15();
    std::srand(99);
    const double range = 0.3;
    Layer layer = MakeLayer(2, 3, 1, range);
    for (std::size_t l = 0; l < draws.size(); ++l)
        EXPECT_EQ(layer.weights[l], ((draws[l] / 32767.0) * 2) * range - range) << l;
    const int next = DrawRandom15();
    std::srand(99);
    for (int k = 0; k < 8; ++k) DrawRandom15();
    EXPECT_EQ(next, DrawRandom15()) << "exactly eight draws";
    ExpectFormsAgree(layer);
}

// 3 units * (4 inputs + bias) = 15 draws. Skipping them for a zero range would shift every later
// value from the same seed.
TEST_F(LayerTest, ZeroRangeStillDrawsEveryWeight) {
    std::srand(7);
    Layer layer = MakeLayer(3, 4, 1, 0.0);
    const int next = DrawRandom15();
    std::srand(7);
    for (int k = 0; k < 15; ++k) DrawRandom15();
    EXPECT_EQ(next, DrawRandom15());
    for (double w : layer.weights) EXPECT_EQ(w, 0.0);
}

TEST_F(LayerTest, GeneratorStaysInFifteenBits) {
    std::srand(1);
    int largest = 0;
    for (int k = 0; k < 100000; ++k) {
        const int r = DrawRandom15();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        largest = std::max(largest, r);
    }
    EXPECT_GT(largest, 32000);
}

TEST_F(LayerTest, ForwardIsTheSigmoidOfTheWeightedSum) {
    Layer layer = MakeLayer(1, 1);
    const double b = 0.25, w = -1.5, x = 0.75;
    SetWeights(layer, {b, w});
    double out = -1;
    LayerPass pass(1, 1);
    Forward(pass, &x, &out, layer);
    EXPECT_EQ(pass.sums[0], b + x * w);
    EXPECT_EQ(out, 1 / (std::exp(-(b + x * w)) + 1));
    EXPECT_EQ(pass.activations[0], out);
}

TEST_F(LayerTest, SigmoidSaturatesExactly) {
    struct Case { double sum; double activation; };
    for (const Case& c : {Case{0, 0.5}, Case{-800, 0.0}, Case{800, 1.0}}) {
        Layer layer = MakeLayer(1, 1);
        SetWeights(layer, {c.sum, 0});
        const double x = 1;
        double out = -1;
        LayerPass pass(1, 1);
        Forward(pass, &x, &out, layer);
        EXPECT_EQ(out, c.activation) << c.sum;
    }
}

TEST_F(LayerTest, UpdateFollowsTheDecayAndStepFormula) {
    struct Case {
        double alpha, lambda;
        int32_t patterns;
        double weight, gradient, expected;
    };
    // The second row gives 8 - 8 * 1 / 4 = 6 although alpha is 0.5: alpha scales the gradient, not
    // the decay. The first shows that the pattern count doesn't divide the gradient.
    const Case cases[] = {
        {1, 0, 3, 0.75, 0.25, 0.5},  // w - g
        {0.5, 1, 4, 8, 0, 6},        // decay alone, bias included
        {0, 1, 1, 3.5, 9, 0},        // decay to zero
        {0.1, 0.2, 3, 0.3, 0.7, 0.3 - ((0.3 * 0.2) / 3 + 0.1 * 0.7)},
    };
    for (const Case& c : cases) {
        Layer layer = MakeLayer(2, 1, c.patterns);
        SetWeights(layer, std::vector<double>(4, c.weight));
        layer.gradient.assign(4, c.gradient);
        layer.Update(c.alpha, c.lambda);
        for (double w : layer.weights) EXPECT_EQ(w, c.expected);
        ExpectFormsAgree(layer);
    }
}

TEST_F(LayerTest, UpdateKeepsTheFourFormsInAgreement) {
    std::srand(3);
    Layer layer = MakeLayer(3, 5, 2);
    // Unequal gradients let a swapped index show, which the equal weights of the formula test
    // can't.
    for (std::size_t l = 0; l < layer.gradient.size(); ++l) layer.gradient[l] = 0.01 * double(l);
    layer.Update(0.7, 0.1);
    ExpectFormsAgree(layer);
}

}  // namespace
}  // namespace trelvox

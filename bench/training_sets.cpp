/*
 * Builds benchmark sets by two routes: the digit sets pair offset inputs with the targets of the
 * bundled data, while the random sets draw inputs and classes from one locally seeded generator,
 * so repeated calls give equal data.
 */
#include "training_sets.h"

#include <cstddef>
#include <random>

#include "digits_data.h"

namespace {

TrainingSet OffsetDigitsSet(const std::string& name, double offset) {
    return {name, DigitsData::kRows, DigitsData::kInputs, DigitsData::kClasses,
            OffsetDigitsInputs(offset), Digits().targets};
}

// rows patterns of inputs values from value(), one-hot targets of random classes.
template <typename Value>
TrainingSet RandomSet(const std::string& name, int rows, int inputs, Value value) {
    std::mt19937_64 random(7);
    TrainingSet set{name, rows, inputs, DigitsData::kClasses, {}, {}};
    set.inputValues.resize(std::size_t(rows) * inputs);
    set.targets.assign(std::size_t(rows) * set.outputs, 0.0);
    for (double& v : set.inputValues) v = value(random);
    // The targets continue the generator's sequence after all inputs. With 10 outputs, row 2 and a
    // draw of 37 set element 27.
    for (int r = 0; r < rows; ++r) set.targets[std::size_t(r) * set.outputs + random() % set.outputs] = 1;
    return set;
}

}  // namespace

TrainingSet DigitsSet() { return OffsetDigitsSet("digits", 0); }
TrainingSet DenseDigitsSet() { return OffsetDigitsSet("dense digits", kDenseDigitsOffset); }
TrainingSet RandomDenseSet() {
    std::uniform_real_distribution<double> unit(0, 1);
    // Scaling keeps every input clear of 0 and 1.
    return RandomSet("random dense", DigitsData::kRows, DigitsData::kInputs,
                     [&](std::mt19937_64& r) { return 0.001 + 0.998 * unit(r); });
}
TrainingSet ImagesSet() {
    return RandomSet("images", 10000, 784, [](std::mt19937_64& r) {
        // The added 1 keeps a chosen pixel from being zero.
        return r() % 10 < 3 ? double(1 + r() % 255) / 255 : 0.0;
    });
}

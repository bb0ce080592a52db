// The training sets the benchmarks compare on, each made whole by one call
// (so that a child process builds its own):
//   digits        the bundled digits (1797 patterns, 64 inputs 0..1, half
//                 of them 0);
//   dense digits  the same plus 1/64, so that no input is 0;
//   random dense  1797 patterns of 64 uniform inputs in (0, 1), random
//                 classes;
//   images        10,000 random 784-pixel images, 30% of the pixels
//                 nonzero (k / 255), random classes.
#pragma once

#include <string>
#include <vector>

struct TrainingSet {
    std::string name;
    int rows, inputs, outputs;
    std::vector<double> inputValues, targets;
};

TrainingSet DigitsSet();
TrainingSet DenseDigitsSet();
TrainingSet RandomDenseSet();
TrainingSet ImagesSet();

// One FANN build (double or float), opened with dlopen, training the same
// job as Trelvox: sigmoid hidden and output units, batch training.
#pragma once

#include <string>
#include <vector>

// Trains for iterations epochs after one warm-up epoch and returns the
// milliseconds per epoch; library is "libdoublefann.so.2" or
// "libfloatfann.so.2", isFloat tells its fann_type.
double TimeFannEpochs(const std::string& library, bool isFloat, int hidden, int iterations,
                      const std::vector<double>& inputs, const std::vector<double>& targets,
                      int rows, int inputCount, int outputCount);

/*
 * Times batch training in a FANN library that is loaded at run time, so nothing here links against
 * FANN or includes its headers. The entry point picks the element type, and the timing template
 * then opens the library, builds a three-layer network and copies the caller's rows into FANN's
 * training data through a callback. One untimed epoch precedes the timed ones. The callback finds
 * its source through two file-level pointers, so only one run at a time may be in progress.
 */
#include "fann_side.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// FANN's enumerations, as its headers give them.
constexpr int kTrainBatch = 1;      // FANN_TRAIN_BATCH
constexpr int kSigmoid = 3;         // FANN_SIGMOID

// FannType must be the element type the opened library was built with: the callback receives raw
// arrays of it, and nothing checks the match.
template <typename FannType>
struct FannApi {
    explicit FannApi(const std::string& library) {
        // RTLD_NOW resolves the library's symbols here, so no lazy binding falls into the timed
        // epochs.
        handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::fprintf(stderr, "cannot open %s: %s\n", library.c_str(), dlerror());
            std::exit(1);
        }
        Bind(createStandardArray, "fann_create_standard_array");
        Bind(setHidden, "fann_set_activation_function_hidden");
        Bind(setOutput, "fann_set_activation_function_output");
        Bind(setAlgorithm, "fann_set_training_algorithm");
        Bind(setLearningRate, "fann_set_learning_rate");
        Bind(createTrainFromCallback, "fann_create_train_from_callback");
        Bind(trainEpoch, "fann_train_epoch");
        Bind(destroyTrain, "fann_destroy_train");
        Bind(destroy, "fann_destroy");
    }
    ~FannApi() { dlclose(handle); }

    // F is deduced from the member passed in, so the cast takes the signature declared there. A
    // wrong declaration would still bind, since dlsym looks up the name alone.
    template <typename F>
    void Bind(F& function, const char* name) {
        function = reinterpret_cast<F>(dlsym(handle, name));
        if (function == nullptr) {
            std::fprintf(stderr, "missing %s\n", name);
            std::exit(1);
        }
    }

    using Callback = void (*)(unsigned, unsigned, unsigned, FannType*, FannType*);
    void* handle;
    void* (*createStandardArray)(unsigned, const unsigned*);
    void (*setHidden)(void*, int);
    void (*setOutput)(void*, int);
    void (*setAlgorithm)(void*, int);
    void (*setLearningRate)(void*, float);
    void* (*createTrainFromCallback)(unsigned, unsigned, unsigned, Callback);
    float (*trainEpoch)(void*, void*);
    void (*destroyTrain)(void*);
    void (*destroy)(void*);
};

// FANN fills its training data through a callback without context.
const std::vector<double>* fillInputs;
const std::vector<double>* fillTargets;

// Copies one row out of the row-major vectors, converting from double. With 64 inputs and 10
// outputs, row 2 takes inputs 128 to 191 and targets 20 to 29.
template <typename FannType>
void Fill(unsigned row, unsigned inputCount, unsigned outputCount, FannType* in, FannType* out) {
    for (unsigned k = 0; k < inputCount; ++k) in[k] = FannType((*fillInputs)[row * inputCount + k]);
    for (unsigned k = 0; k < outputCount; ++k) out[k] = FannType((*fillTargets)[row * outputCount + k]);
}

template <typename FannType>
double Time(const std::string& library, int hidden, int iterations, const std::vector<double>& inputs,
            const std::vector<double>& targets, int rows, int inputCount, int outputCount) {
    FannApi<FannType> fann(library);
    // The count of 3 passed below includes the input layer: 64, 32 and 10 make a 64-32-10 network.
    const unsigned layers[] = {unsigned(inputCount), unsigned(hidden), unsigned(outputCount)};
    void* ann = fann.createStandardArray(3, layers);
    fann.setHidden(ann, kSigmoid);
    fann.setOutput(ann, kSigmoid);
    fann.setAlgorithm(ann, kTrainBatch);
    fann.setLearningRate(ann, 0.7f);
    // Both pointers must be set before the training data is created, because Fill reads through
    // them.
    fillInputs = &inputs;
    fillTargets = &targets;
    void* data = fann.createTrainFromCallback(unsigned(rows), unsigned(inputCount),
                                              unsigned(outputCount), Fill<FannType>);
    fann.trainEpoch(ann, data);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) fann.trainEpoch(ann, data);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    fann.destroyTrain(data);
    fann.destroy(ann);
    // iterations must be at least 1, as it divides: 40 epochs in 100 ms give 2.5.
    return elapsed.count() / iterations;
}

}  // namespace

double TimeFannEpochs(const std::string& library, bool isFloat, int hidden, int iterations,
                      const std::vector<double>& inputs, const std::vector<double>& targets,
                      int rows, int inputCount, int outputCount) {
    return isFloat ? Time<float>(library, hidden, iterations, inputs, targets, rows, inputCount, outputCount)
                   : Time<double>(library, hidden, iterations, inputs, targets, rows, inputCount, outputCount);
}

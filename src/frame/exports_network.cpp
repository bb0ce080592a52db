// The network exports: thin forwards to Trelvox. Each one that computes runs
// under the library's floating-point guard.
#include <memory>

#include "frame/capture.h"
#include "network/trelvox.h"
#include "platform/fp_environment.h"
#include "trelvox.h"

using trelvox::FloatingPointGuard;

extern "C" {

TX_API TxNetwork* txCreate(int inputCount, int layerCount, int patternCount, int workerCount,
                           double initRange, const int* layerSizes, int logCapacity,
                           char* logText) {
    // The guard is a local, so it covers the whole constructor and ends on return or on an
    // exception.
    FloatingPointGuard guard;
    return new Trelvox(inputCount, layerCount, patternCount, workerCount, initRange,
                       layerSizes, logCapacity, logText);
}

TX_API TxNetwork* txLoad(const char* path, int logCapacity, char* logText) {
    FloatingPointGuard guard;
    // The smart pointer frees the network if Load throws; release then passes ownership to the
    // host.
    auto network = std::make_unique<Trelvox>();
    network->Load(path, logCapacity, logText);
    return network.release();
}

TX_API void txDelete(TxNetwork* network) { delete network; }

TX_API void txSetPatterns(TxNetwork* network, const double* inputs, const double* targets) {
    network->SetPatterns(inputs, targets);
}

TX_API double txLearn(TxNetwork* network, int iterations, double alpha, double epsilon,
                      double lambda) {
    FloatingPointGuard guard;
    // The capture sits inside the guard's scope, so a failure line is also formatted under the
    // guard. The lambda's result passes through unchanged unless a standard exception turns it
    // into 0.0.
    return trelvox::CaptureLearnFailure(network->log, [&] {
        return network->Learn(iterations, alpha, epsilon, lambda);
    });
}

TX_API void txRecognize(TxNetwork* network, const double* inputVector, double* outputVector) {
    FloatingPointGuard guard;
    network->Recognize(inputVector, outputVector);
}

TX_API int txSave(TxNetwork* network, const TxPathChar* path) {
    // On Windows TxPathChar is wchar_t, a distinct type of the same 16-bit width, hence the cast;
    // elsewhere in C++ it already is char16_t.
    return network->Save(reinterpret_cast<const char16_t*>(path));
}

TX_API int txGetOutQnt(TxNetwork* network) { return network->OutputUnits(); }

}  // extern "C"

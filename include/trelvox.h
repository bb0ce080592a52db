/**
 * @file trelvox.h
 * Trelvox: a feed-forward network of sigmoid units, trained by batch
 * gradient descent on several worker copies at once.
 *
 * Every function below is exported by its plain name with the platform's
 * standard calling convention. Handles are owned by the caller and released
 * with the matching delete function. Counts are 32-bit signed integers,
 * reals are IEEE doubles, arrays are passed without lengths: their lengths
 * follow from the counts of the handle they belong to. No function checks
 * its arguments. Outside txLearn and txSave, which log it, an allocation
 * failure leaves the call as the C++ standard allocation exception (see
 * docs/api.md).
 *
 * Messages go into the byte buffer given to txCreate or txLoad. Nothing is
 * ever written to its last byte, so after txCreate (which clears it) the
 * buffer always reads as a zero-terminated string.
 *
 * Threads: calls on different handles may run at the same time. On one
 * network, txRecognize and txGetOutQnt may run concurrently with each other
 * while nothing trains, saves or deletes it; every other call on a network
 * must run alone. The getters and txdpNormalyze of one pattern set may run
 * concurrently until txdpDelete.
 */
#ifndef TRELVOX_H
#define TRELVOX_H

/** The major version of the release this header belongs to. */
#define TRELVOX_VERSION_MAJOR 1
/** The minor version. */
#define TRELVOX_VERSION_MINOR 0
/** The patch version. */
#define TRELVOX_VERSION_PATCH 0
/** The version as text, "MAJOR.MINOR.PATCH". */
#define TRELVOX_VERSION "1.0.0"

#include <stddef.h> /* wchar_t, for TxPathChar on Windows */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  if defined(TRELVOX_BUILDING)
#    define TX_API __declspec(dllexport)
#  elif defined(TRELVOX_STATIC)
#    define TX_API
#  else
#    define TX_API __declspec(dllimport)
#  endif
#elif defined(TRELVOX_BUILDING)
#  define TX_API __attribute__((visibility("default")))
#else
#  define TX_API
#endif

/** A network: opaque, released with txDelete. */
typedef struct Trelvox TxNetwork;
/** A pattern set: opaque, released with txdpDelete. */
typedef struct PatternSet TxPatternSet;

/** One UTF-16 code unit of a txSave path. */
#if defined(_WIN32)
typedef wchar_t TxPathChar;
#elif defined(__cplusplus)
typedef char16_t TxPathChar;
#else
typedef unsigned short TxPathChar;
#endif

/* --- Networks ----------------------------------------------------------- */

/** Builds a network with random initial weights and workerCount workers,
 * clears the log buffer and logs its construction. layerSizes holds
 * layerCount - 1 unit counts, one for each layer after the input layer; the
 * last one is the number of outputs. */
TX_API TxNetwork* txCreate(int inputCount, int layerCount, int patternCount,
                           int workerCount, double initRange,
                           const int* layerSizes, int logCapacity,
                           char* logText);

/** Builds a network from a model file written by txSave; the narrow path
 * goes to the runtime's file opening unchanged. Does not clear the log
 * buffer. Always returns a handle: a file that cannot be opened or is not a
 * model gives an empty network (every count 0) that writes no log. The file
 * is read no further than its counts say, and one byte more to see that it
 * ends there; one that cannot be a model is given up on as soon as that
 * shows. */
TX_API TxNetwork* txLoad(const char* path, int logCapacity, char* logText);

/** Destroys the network with its workers and layers. A null handle does
 * nothing. */
TX_API void txDelete(TxNetwork* network);

/** Copies patternCount rows of inputCount inputs and patternCount rows of
 * txGetOutQnt targets into the network and hands consecutive runs of rows
 * to the workers. The host's arrays are not kept. */
TX_API void txSetPatterns(TxNetwork* network, const double* inputs,
                          const double* targets);

/** Trains by batch gradient descent for at most iterations iterations,
 * stopping once norma (the mean squared output error per pattern) falls
 * below epsilon. Returns norma of the last iteration run; 0.0 when
 * iterations is below 1 (nothing runs) or when a failure was logged. */
TX_API double txLearn(TxNetwork* network, int iterations, double alpha,
                      double epsilon, double lambda);

/** Runs one input vector of inputCount values through the network and writes
 * txGetOutQnt values to outputVector. Changes nothing in the network: it
 * only reads it, so several threads may recognise with one network at once
 * while nothing trains, saves or deletes it. */
TX_API void txRecognize(TxNetwork* network, const double* inputVector,
                        double* outputVector);

/** Writes the network and every worker to the model file at path, a
 * zero-terminated UTF-16 string. Returns 1 when the whole model reached the
 * file, 0 on failure. An existing file is replaced only once the new one is
 * complete, and keeps its permissions; a file the caller may not write is
 * refused (0) and left as it is. In a folder the caller may not write, a
 * writable file is overwritten in place, as a plain write would do. */
TX_API int txSave(TxNetwork* network, const TxPathChar* path);

/** The unit count of the network's last layer: the number of outputs. */
TX_API int txGetOutQnt(TxNetwork* network);

/* --- Pattern sets ------------------------------------------------------- */

/** Builds a pattern set from patternCount raw rows of rawWidth values and
 * normalises every row. reserved has no effect. */
TX_API TxPatternSet* txdpCreate(int patternCount, int rawWidth, int reserved,
                                const double* raw);

/** Destroys the pattern set. A null handle does nothing. */
TX_API void txdpDelete(TxPatternSet* set);

/** The number of values in a normalised row: rawWidth + 1. */
TX_API int txdpGetQnt(TxPatternSet* set);

/** Copies the normalised rows to out: patternCount rows of txdpGetQnt
 * values. */
TX_API void txdpGetX(TxPatternSet* set, double* out);

/** The smallest value of the raw table (99999.0 for a table without
 * values). */
TX_API double txdpGetMin(TxPatternSet* set);

/** The largest value of the raw table (-99999.0 for a table without
 * values). */
TX_API double txdpGetMax(TxPatternSet* set);

/** Normalises one raw row of txdpGetQnt - 1 values into txdpGetQnt values
 * with the set's range and returns the set's spread; out may equal raw. */
TX_API double txdpNormalyze(TxPatternSet* set, const double* raw, double* out);

#ifdef __cplusplus
}
#endif

#endif /* TRELVOX_H */

/*
 * Trelvox: a feed-forward network of sigmoid units, trained by batch
 * gradient descent on several worker copies at once.
 *
 * Every function below is exported by its plain name with the platform's
 * standard calling convention. Handles are owned by the caller and released
 * with the matching delete function. Counts are 32-bit signed integers,
 * reals are IEEE doubles, arrays are passed without lengths: their lengths
 * follow from the counts of the handle they belong to.
 *
 * Messages go into the byte buffer given to txCreate or txLoad. Nothing is
 * ever written to its last byte, so after txCreate (which clears it) the
 * buffer always reads as a zero-terminated string.
 */
#ifndef TRELVOX_H
#define TRELVOX_H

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

/* Opaque handles. */
typedef struct Trelvox TxNetwork;
typedef struct PatternSet TxPatternSet;

/* One UTF-16 code unit of a txSave path. */
#if defined(_WIN32)
typedef wchar_t TxPathChar;
#elif defined(__cplusplus)
typedef char16_t TxPathChar;
#else
typedef unsigned short TxPathChar;
#endif

/* --- Networks ----------------------------------------------------------- */

/* layerSizes holds layerCount - 1 unit counts, the last is the output count. */
TX_API TxNetwork* txCreate(int inputCount, int layerCount, int patternCount,
                           int workerCount, double initRange,
                           const int* layerSizes, int logCapacity,
                           char* logText);

/* Loads a model file written by txSave. Always returns a handle; a file that
 * cannot be read gives a network whose counts are all 0. The file is read no
 * further than its counts say, and one byte more to see that it ends there;
 * one that cannot be a model is given up on as soon as that shows. */
TX_API TxNetwork* txLoad(const char* path, int logCapacity, char* logText);

TX_API void txDelete(TxNetwork* network);

/* inputs: patternCount rows of inputCount values; targets: patternCount rows
 * of txGetOutQnt values. Both are copied. */
TX_API void txSetPatterns(TxNetwork* network, const double* inputs,
                          const double* targets);

/* Trains by batch gradient descent for at most iterations iterations,
 * stopping once norma (the mean squared output error per pattern) falls
 * below epsilon. Returns norma of the last iteration run; 0.0 when
 * iterations is below 1 (nothing runs) or when a failure was logged. */
TX_API double txLearn(TxNetwork* network, int iterations, double alpha,
                      double epsilon, double lambda);

/* txRecognize and txGetOutQnt only read the network: they may run on several
 * threads at once on one network while nothing trains, saves or deletes it. */
TX_API void txRecognize(TxNetwork* network, const double* inputVector,
                        double* outputVector);

/* path: zero-terminated UTF-16. Returns 1 on success, 0 on failure. An
 * existing file is replaced only once the new one is complete, and keeps its
 * permissions; a file the caller may not write is refused (0) and left as it
 * is. In a folder the caller may not write, a writable file is overwritten
 * in place, as a plain write would do. */
TX_API int txSave(TxNetwork* network, const TxPathChar* path);

TX_API int txGetOutQnt(TxNetwork* network);

/* --- Pattern sets ------------------------------------------------------- */

TX_API TxPatternSet* txdpCreate(int patternCount, int rawWidth, int reserved,
                                const double* raw);
TX_API void txdpDelete(TxPatternSet* set);
TX_API int txdpGetQnt(TxPatternSet* set);
TX_API void txdpGetX(TxPatternSet* set, double* out);
TX_API double txdpGetMin(TxPatternSet* set);
TX_API double txdpGetMax(TxPatternSet* set);
/* raw: txdpGetQnt - 1 values; out: txdpGetQnt values (may equal raw). */
TX_API double txdpNormalyze(TxPatternSet* set, const double* raw, double* out);

#ifdef __cplusplus
}
#endif

#endif /* TRELVOX_H */

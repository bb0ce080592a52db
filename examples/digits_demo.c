/*
 * A host program in plain C: it normalises the bundled handwritten digits
 * with the pattern functions, trains a 64-32-10 network on four fifths of
 * them with one worker per core, reports the accuracy on the held-out fifth,
 * then saves the model, loads it back and checks that the copy classifies
 * the held-out digits identically.
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include "trelvox.h"

enum { kRows = 1797, kPixels = 64, kClasses = 10, kHidden = 32 };

static double pixels[kRows * kPixels];
static int labels[kRows];

static int ReadDigits(const char* path) {
    gzFile in = gzopen(path, "rb");
    if (in == NULL) return 0;
    char line[1024];
    int row = 0;
    while (row < kRows && gzgets(in, line, sizeof line) != NULL) {
        char* at = line;
        for (int k = 0; k <= kPixels; ++k) {
            const long value = strtol(at, &at, 10);
            if (*at == ',') ++at;
            if (k < kPixels) pixels[row * kPixels + k] = (double)value;
            else labels[row] = (int)value;
        }
        ++row;
    }
    gzclose(in);
    return row == kRows;
}

static double Seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

static int ArgMax(const double* values, int count) {
    int best = 0;
    for (int k = 1; k < count; ++k)
        if (values[k] > values[best]) best = k;
    return best;
}

/* Classifies the held-out rows; stores each prediction and returns the hits. */
static int Classify(TxNetwork* network, const double* inputs, const int* truth, int count,
                    int* predictions) {
    int hits = 0;
    double out[kClasses];
    for (int p = 0; p < count; ++p) {
        txRecognize(network, inputs + (size_t)p * kPixels, out);
        predictions[p] = ArgMax(out, kClasses);
        hits += predictions[p] == truth[p];
    }
    return hits;
}

/* The cost and error of the log line that the last txLearn appended,
 * without its line end. Each call numbers its own iterations from 0, so the
 * line's "Iteration N: " is dropped: the caller counts across the calls. */
static const char* LastFigures(const char* log, char* line, size_t size) {
    const char* end = log + strlen(log);
    const char* start = end;
    if (start > log) --start;
    while (start > log && start[-1] != '\n') --start;
    const char* figures = strstr(start, ": ");
    if (figures != NULL && figures < end) start = figures + 2;
    snprintf(line, size, "%.*s", (int)(end - start - 1 > 0 ? end - start - 1 : 0), start);
    return line;
}

int main(void) {
    if (!ReadDigits(TRELVOX_DIGITS)) {
        fprintf(stderr, "cannot read %s\n", TRELVOX_DIGITS);
        return 1;
    }

    /* Normalise every row against the whole table's range. */
    TxPatternSet* set = txdpCreate(kRows, kPixels, 0, pixels);
    const int width = txdpGetQnt(set);
    double* normalised = malloc(sizeof(double) * kRows * width);
    txdpGetX(set, normalised);
    printf("digits: %d rows of %d pixels, values %.0f..%.0f, rows of %d values after "
           "normalisation\n", kRows, kPixels, txdpGetMin(set), txdpGetMax(set), width);
    txdpDelete(set);

    /* Every fifth row is held out; the pixel values feed the network. */
    static double trainIn[kRows * kPixels], testIn[kRows * kPixels];
    static double trainOut[kRows * kClasses];
    static int testLabels[kRows], predictions[kRows], reloaded[kRows];
    int trainCount = 0, testCount = 0;
    for (int r = 0; r < kRows; ++r) {
        const double* row = normalised + (size_t)r * width;
        if (r % 5 == 4) {
            memcpy(testIn + (size_t)testCount * kPixels, row, sizeof(double) * kPixels);
            testLabels[testCount++] = labels[r];
        } else {
            memcpy(trainIn + (size_t)trainCount * kPixels, row, sizeof(double) * kPixels);
            for (int c = 0; c < kClasses; ++c)
                trainOut[trainCount * kClasses + c] = c == labels[r] ? 1.0 : 0.0;
            ++trainCount;
        }
    }
    free(normalised);

    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const int workers = cores > 0 ? (int)cores : 1;
    const int sizes[] = {kHidden, kClasses};
    static char log[1 << 20];
    srand(2026);
    TxNetwork* network = txCreate(kPixels, 3, trainCount, workers, 0.1, sizes, sizeof log, log);
    txSetPatterns(network, trainIn, trainOut);
    printf("training %d-%d-%d on %d digits with %d worker%s, %d held out\n", kPixels, kHidden,
           kClasses, trainCount, workers, workers == 1 ? "" : "s", testCount);

    const int chunk = 100, chunks = 8;
    const double start = Seconds();
    char line[128];
    for (int c = 1; c <= chunks; ++c) {
        txLearn(network, chunk, 1.5, 0.0, 0.0001);
        printf("  after %4d iterations, %.2f s: %s\n", c * chunk, Seconds() - start,
               LastFigures(log, line, sizeof line));
    }
    const double elapsed = Seconds() - start;
    const int hits = Classify(network, testIn, testLabels, testCount, predictions);
    printf("held-out accuracy: %d of %d = %.1f%% after %.2f s of training\n", hits, testCount,
           100.0 * hits / testCount, elapsed);

    /* Save, load into a new handle, and compare the two on the held-out rows. */
    const TxPathChar modelPath[] = {'d', 'i', 'g', 'i', 't', 's', '.', 'b', 'i', 'n', 0};
    if (!txSave(network, modelPath)) {
        fprintf(stderr, "saving the model failed\n");
        return 1;
    }
    static char loadLog[4096];
    TxNetwork* copy = txLoad("digits.bin", sizeof loadLog, loadLog);
    /* A file that cannot be read as a model gives a handle with no outputs. */
    if (copy == NULL || txGetOutQnt(copy) != kClasses) {
        fprintf(stderr, "loading digits.bin failed: it does not hold the %d-output model\n",
                kClasses);
        txDelete(copy);
        txDelete(network);
        return 1;
    }
    const int copyHits = Classify(copy, testIn, testLabels, testCount, reloaded);
    const int same = memcmp(predictions, reloaded, sizeof(int) * (size_t)testCount) == 0;
    printf("saved to digits.bin, loaded back: %d of %d correct, %s\n", copyHits, testCount,
           same ? "every prediction identical" : "PREDICTIONS DIFFER");
    txDelete(copy);
    txDelete(network);
    return same && hits * 100 >= testCount * 95 ? 0 : 1;
}

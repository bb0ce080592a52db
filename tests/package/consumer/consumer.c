/* A host of the installed library: it includes only trelvox.h and touches
 * every export once. Built by the package tests against an installed tree
 * with find_package, with pkg-config, and for the MSVC ABI with lld-link.
 * Exits 0 when everything behaved as documented.
 *
 * With CONSUMER_NO_CRT it needs no C runtime headers or start-up code: it
 * declares the few msvcrt functions it calls and has its own entry point. */
#include "trelvox.h"

#ifdef CONSUMER_NO_CRT
int printf(const char* format, ...);
void srand(unsigned seed);
void exit(int status);
int _fltused = 0; /* the MSVC ABI's marker for floating-point use */
#else
#include <stdio.h>
#include <stdlib.h>
#endif

#define TEXT_OF(x) #x
/* The extra level matters: # does not expand its argument, so TEXT_OF alone would give the macro's
   name instead of its number. */
#define NUMBER_TEXT(x) TEXT_OF(x)

static int failures = 0;

/* Counts a failure and goes on, so one run reports everything that went wrong; run turns the count
   into the exit status. */
static void check(int ok, const char* what) {
    if (!ok) {
        printf("consumer: FAILED: %s\n", what);
        ++failures;
    }
}

static int same_text(const char* a, const char* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    /* The loop stops at the first difference or at the end of a. The two characters there are
       equal only if both strings end together. */
    return *a == *b;
}

static int contains(const char* text, const char* part) {
    for (; *text != 0; ++text) {
        const char* t = text;
        /* Each start in the text is tried afresh. The inner loop cannot run past the text, since
           its terminator differs from any character left in part. */
        const char* p = part;
        while (*p != 0 && *t == *p) ++t, ++p;
        if (*p == 0) return 1;
    }
    return 0;
}

static void check_patterns(void) {
    static const double raw[] = {0, 5, 10, 2, 2.25, 2.5};
    double row[4];
    double rows[8];
    TxPatternSet* set = txdpCreate(2, 3, 0, raw);
    check(txdpGetQnt(set) == 4, "txdpGetQnt gives rawWidth + 1");
    check(txdpGetMin(set) == 0.0 && txdpGetMax(set) == 10.0, "txdpGetMin and txdpGetMax");
    txdpGetX(set, rows);
    /* Elements 4 to 7 are the second row. Its spread of 0.5 is a twentieth of the table's 10, so
       it is divided by its own spread and ends in 0.5 / 10 = 0.05. */
    check(rows[4] == 0.0 && rows[5] == 0.5 && rows[6] == 1.0 && rows[7] == 0.05,
          "txdpGetX gives the normalised rows");
    check(txdpNormalyze(set, raw, row) == 10.0, "txdpNormalyze returns the spread");
    check(row[0] == 0.0 && row[1] == 0.5 && row[2] == 1.0 && row[3] == 1.0,
          "txdpNormalyze gives the normalised row");
    txdpDelete(set);
    txdpDelete(0);
}

/* Takes one network through its whole life: create, train, recognise, save, load and delete. The
   saved file stays in the working directory. */
static void check_network(void) {
    static const int sizes[] = {4, 1};
    static const double inputs[] = {0, 0, 0, 1, 1, 0, 1, 1};
    static const double targets[] = {0, 1, 1, 0};
    /* Spelled out by character because TxPathChar need not be the type of a string literal. It
       must name the same file as the narrow string given to txLoad. */
    static const TxPathChar path[] = {'c', 'o', 'n', 's', 'u', 'm', 'e', 'r', '.', 'b',
                                      'i', 'n', 0};
    /* Static, so that a megabyte of log does not sit on the stack. */
    static char log[1 << 20];
    static char loadLog[256];
    double out[1];
    double again[1];
    double norma;
    int p;
    TxNetwork* network;
    TxNetwork* loaded;

    srand(5);
    network = txCreate(2, 3, 4, 2, 1.0, sizes, (int)sizeof log, log);
    check(txGetOutQnt(network) == 1, "txGetOutQnt gives the output count");
    check(contains(log, "Neural network is created\n"), "txCreate logs its construction");
    txSetPatterns(network, inputs, targets);
    norma = txLearn(network, 20000, 2.0, 0.01, 0.0);
    /* The lower bound matters too: txLearn returns 0.0 when it runs no iteration, which would
       otherwise pass as a trained network. */
    check(norma > 0.0 && norma < 0.01, "txLearn trains XOR below epsilon");
    check(contains(log, "Iteration 0: J = "), "txLearn logs its iterations");
    for (p = 0; p < 4; ++p) {
        txRecognize(network, inputs + 2 * p, out);
        check(out[0] > targets[p] - 0.2 && out[0] < targets[p] + 0.2, "txRecognize gives XOR");
    }
    check(txSave(network, path) == 1, "txSave writes the model");

    loaded = txLoad("consumer.bin", (int)sizeof loadLog, loadLog);
    check(txGetOutQnt(loaded) == 1, "txLoad reads the model back");
    for (p = 0; p < 4; ++p) {
        txRecognize(network, inputs + 2 * p, out);
        txRecognize(loaded, inputs + 2 * p, again);
        /* Exact comparison, because saving must keep the weights without rounding. */
        check(out[0] == again[0], "the loaded network recognises bit for bit alike");
    }
    txDelete(loaded);
    txDelete(network);
    txDelete(0);
}

static int run(void) {
    /* Adjacent literals join, so the three numbers and two dots form a single string to compare
       with the header's. */
    check(same_text(TRELVOX_VERSION, NUMBER_TEXT(TRELVOX_VERSION_MAJOR) "." NUMBER_TEXT(
                                         TRELVOX_VERSION_MINOR) "." NUMBER_TEXT(TRELVOX_VERSION_PATCH)),
          "TRELVOX_VERSION spells the three version numbers");
    check_patterns();
    check_network();
    printf("consumer of trelvox %s: %s\n", TRELVOX_VERSION, failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}

#ifdef CONSUMER_NO_CRT
void consumer_entry(void);
/* There is no start-up code to hand a return value on, so exit makes the result of run the process
   status. */
void consumer_entry(void) { exit(run()); }
#else
int main(void) { return run(); }
#endif

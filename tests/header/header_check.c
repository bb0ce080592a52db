/* Includes the public header first, with nothing before it, and holds every
 * export to the signature the documentation gives. Compiled as C89, C99,
 * C11 and C++ with every warning an error (tests/CMakeLists.txt); it is
 * never linked. */
#include "trelvox.h"

#if !defined(TRELVOX_VERSION_MAJOR) || !defined(TRELVOX_VERSION_MINOR) || \
    !defined(TRELVOX_VERSION_PATCH) || !defined(TRELVOX_VERSION)
#error "trelvox.h lacks a version macro"
#endif

int trelvox_header_check(void);

int trelvox_header_check(void) {
    static const TxPathChar path[] = {'m', '.', 'b', 'i', 'n', 0};
    static const char version[] = TRELVOX_VERSION;
    TxNetwork* (*create)(int, int, int, int, double, const int*, int, char*) = txCreate;
    TxNetwork* (*load)(const char*, int, char*) = txLoad;
    void (*destroy)(TxNetwork*) = txDelete;
    void (*setPatterns)(TxNetwork*, const double*, const double*) = txSetPatterns;
    double (*learn)(TxNetwork*, int, double, double, double) = txLearn;
    void (*recognize)(TxNetwork*, const double*, double*) = txRecognize;
    int (*save)(TxNetwork*, const TxPathChar*) = txSave;
    int (*outputs)(TxNetwork*) = txGetOutQnt;
    TxPatternSet* (*createSet)(int, int, int, const double*) = txdpCreate;
    void (*destroySet)(TxPatternSet*) = txdpDelete;
    int (*width)(TxPatternSet*) = txdpGetQnt;
    void (*rows)(TxPatternSet*, double*) = txdpGetX;
    double (*low)(TxPatternSet*) = txdpGetMin;
    double (*high)(TxPatternSet*) = txdpGetMax;
    double (*normalize)(TxPatternSet*, const double*, double*) = txdpNormalyze;
    (void)create, (void)load, (void)destroy, (void)setPatterns, (void)learn;
    (void)recognize, (void)save, (void)outputs, (void)createSet, (void)destroySet;
    (void)width, (void)rows, (void)low, (void)high, (void)normalize;
    return sizeof path == 6 * sizeof(TxPathChar) && sizeof(TxPathChar) == 2 && version[0] != '\0';
}

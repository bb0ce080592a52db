// The pattern-set exports: thin forwards to PatternSet. The two that
// compute run under the library's floating-point guard.
#include "patterns/pattern_set.h"
#include "platform/fp_environment.h"
#include "trelvox.h"

using trelvox::FloatingPointGuard;

extern "C" {

TX_API TxPatternSet* txdpCreate(int patternCount, int rawWidth, int /*reserved*/,
                                const double* raw) {
    FloatingPointGuard guard;
    return new PatternSet(patternCount, rawWidth, raw);
}

TX_API void txdpDelete(TxPatternSet* set) { delete set; }

TX_API int txdpGetQnt(TxPatternSet* set) { return set->rowWidth; }

TX_API void txdpGetX(TxPatternSet* set, double* out) { set->CopyRows(out); }

TX_API double txdpGetMin(TxPatternSet* set) { return set->minValue; }

TX_API double txdpGetMax(TxPatternSet* set) { return set->maxValue; }

TX_API double txdpNormalyze(TxPatternSet* set, const double* raw, double* out) {
    FloatingPointGuard guard;
    return set->Normalize(raw, out);
}

}  // extern "C"

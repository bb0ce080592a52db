// The digits split as the library splits them among workers (equal shares,
// the last taking the rest), each share a one-worker network of its own:
// the passes without the gather, the step and the library's threads.
#pragma once

#include <memory>
#include <vector>

#include "trelvox.h"

class IndependentShares {
public:
    explicit IndependentShares(int count);
    ~IndependentShares();
    IndependentShares(const IndependentShares&) = delete;
    IndependentShares& operator=(const IndependentShares&) = delete;

    // One iteration of every share, each on an OpenMP thread of its own.
    void Iterate();

private:
    std::vector<TxNetwork*> networks_;
};

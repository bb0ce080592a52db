#include "independent_shares.h"

#include "digits_data.h"

IndependentShares::IndependentShares(int count) {
    const DigitsData& d = Digits();
    const int base = DigitsData::kRows / count;
    const int sizes[] = {32, DigitsData::kClasses};
    for (int k = 0; k < count; ++k) {
        const int rows = k == count - 1 ? DigitsData::kRows - k * base : base;
        networks_.push_back(txCreate(DigitsData::kInputs, 3, rows, 1, 0.1, sizes, 0, nullptr));
        txSetPatterns(networks_.back(),
                      d.inputs.data() + std::size_t{1} * k * base * DigitsData::kInputs,
                      d.targets.data() + std::size_t{1} * k * base * DigitsData::kClasses);
    }
}

IndependentShares::~IndependentShares() {
    for (TxNetwork* network : networks_) txDelete(network);
}

void IndependentShares::Iterate() {
    const int count = static_cast<int>(networks_.size());
#pragma omp parallel for schedule(dynamic, 1) num_threads(count)
    for (int k = 0; k < count; ++k) txLearn(networks_[static_cast<std::size_t>(k)], 1, 0.5, 0, 0.001);
}

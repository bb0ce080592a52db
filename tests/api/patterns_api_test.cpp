/*
 * Checks how a pattern set turns a table of raw rows into normalised ones, and how txdpNormalyze
 * applies the same rule to a single row. A result row has one value more than a raw row: the row's
 * spread divided by the table's. A row's values, less the row's minimum, are divided by its own
 * spread if that is at least a twentieth of the table's, and otherwise by the table's spread. The
 * edge cases pin down what the search for minimum and maximum leaves behind when it finds little
 * or nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "trelvox.h"

namespace {

struct PatternHandle {
    // The raw vector may be a temporary that is gone once the handle is built, so the set must not
    // need it later.
    PatternHandle(int patterns, int width, const std::vector<double>& raw, int reserved = 0)
        : set(txdpCreate(patterns, width, reserved, raw.data())) {}
    ~PatternHandle() { txdpDelete(set); }
    std::vector<double> Rows(std::size_t count) const {
        // Entries the library does not write keep -1.0, which makes a row too few visible. The
        // count must cover patterns * (width + 1) values.
        std::vector<double> rows(count, -1.0);
        txdpGetX(set, rows.data());
        return rows;
    }
    TxPatternSet* set;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PatternSet, NormalisesEachRowBySpread) {
    // A wide row, a row exactly at one twentieth of the table's spread and a
    // narrower one.
    const std::vector<double> raw = {0, 5, 10, 2, 2.25, 2.5, 2, 2.125, 2.25};
    // The table's spread is 10, so the limit is 0.5. The second row's spread equals it and 2.25
    // becomes 0.25 / 0.5 = 0.5; the third row's is 0.25, so 2.125 becomes 0.125 / 10 = 0.0125.
    PatternHandle p(3, 3, raw);
    EXPECT_EQ(txdpGetMin(p.set), 0.0);
    EXPECT_EQ(txdpGetMax(p.set), 10.0);
    EXPECT_EQ(txdpGetQnt(p.set), 4);
    EXPECT_EQ(p.Rows(12), (std::vector<double>{0, 0.5, 1, 1, 0, 0.5, 1, 0.05, 0, 0.0125, 0.025,
                                                0.025}));
    std::vector<double> out(4);
    EXPECT_EQ(txdpNormalyze(p.set, raw.data() + 3, out.data()), 10.0);
    EXPECT_EQ(out, (std::vector<double>{0, 0.5, 1, 0.05}));
}

TEST(PatternSet, NormalyzeInPlaceMatchesASeparateOutput) {
    const std::vector<double> raw = {1, 7, 3, 4, 2, 9};
    PatternHandle p(2, 3, raw, 12345);
    std::vector<double> row = {3, 8, 1, 0};
    std::vector<double> separate(4);
    // The separate output has to come first, because the second call overwrites the row it reads.
    // The row's fourth element is room for the spread value: 7 / 8 here.
    txdpNormalyze(p.set, row.data(), separate.data());
    txdpNormalyze(p.set, row.data(), row.data());
    EXPECT_EQ(row, separate);
}

TEST(PatternSet, EdgeTables) {
    struct Case {
        const char* name;
        int patterns, width;
        std::vector<double> raw;
        double min, max;
        std::vector<double> rows;  // NaN entries must be NaN
        double spread;
    };
    // The minimum search starts at 99999 and the maximum at -99999. Values of 150000 therefore
    // leave the minimum at 99999 and give a spread of 50001, and a table without values keeps both
    // starts. A NaN compares false and is passed over, while equal values give 0 / 0.
    const Case cases[] = {
        {"one value per row", 2, 1, {3, 8}, 3, 8, {0, 0, 0, 0}, 5},
        {"all values equal", 1, 2, {4, 4}, 4, 4, {kNaN, kNaN, kNaN}, 0},
        {"no raw values", 2, 0, {}, 99999.0, -99999.0, {1, 1}, -199998.0},
        {"values beyond 99999", 1, 2, {150000, 150000}, 99999.0, 150000, {1, 1, 1}, 50001},
        {"a NaN value", 1, 3, {0, kNaN, 4}, 0, 4, {0, kNaN, 1, 1}, 4},
    };
    for (const Case& c : cases) {
        PatternHandle p(c.patterns, c.width, c.raw.empty() ? std::vector<double>{0} : c.raw);
        EXPECT_EQ(txdpGetMin(p.set), c.min) << c.name;
        EXPECT_EQ(txdpGetMax(p.set), c.max) << c.name;
        const auto rows = p.Rows(c.rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k) {
            // NaN is unequal to itself, so EXPECT_EQ could not accept it.
            if (std::isnan(c.rows[k]))
                EXPECT_TRUE(std::isnan(rows[k])) << c.name << " " << k;
            else
                EXPECT_EQ(rows[k], c.rows[k]) << c.name << " " << k;
        }
        std::vector<double> out(static_cast<std::size_t>(c.width) + 1);
        const double spread = txdpNormalyze(p.set, c.raw.empty() ? nullptr : c.raw.data(), out.data());
        EXPECT_EQ(spread, c.spread) << c.name;
    }
}

TEST(PatternSet, EmptyTableCopiesNothing) {
    PatternHandle p(0, 3, {0});
    EXPECT_EQ(txdpGetMin(p.set), 99999.0);
    EXPECT_EQ(txdpGetMax(p.set), -99999.0);
    EXPECT_EQ(p.Rows(4), std::vector<double>(4, -1.0));
    // The table's spread is negative, so any row is divided by its own.
    const double raw[] = {1, 3, 5};
    double out[4];
    EXPECT_EQ(txdpNormalyze(p.set, raw, out), -199998.0);
    EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(out[3], 4 / -199998.0);
}

// There is nothing to compare: the test passes if both calls return.
TEST(PatternSet, NullHandlesAreIgnored) {
    txdpDelete(nullptr);
    txDelete(nullptr);
}

}  // namespace

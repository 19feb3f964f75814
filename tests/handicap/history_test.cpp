// The sliding figure of a history against the reduction of the newest differentials themselves,
// on long random runs with repeated, negative and whole values.
#include "handicap/history.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using handicap::Selection;

struct SlidingCase {
    Selection selection;
    double factor;
};

TEST(SlidingFigure, EqualsTheReductionOfTheNewestTwentyAtEveryRound) {
    const SlidingCase cases[] = {{Selection::LowestByTable, 1.0},
                                 {Selection::LowestByTable, handicap::kSlopeFactor},
                                 {Selection::AllGathered, 1.0}};
    std::mt19937 random(4711);
    for (const SlidingCase& c : cases) {
        handicap::SlidingFigure sliding(c.selection, c.factor);
        std::vector<double> all;
        for (int round = 0; round < 3000; ++round) {
            // Tenths from -5.0 to 40.0, now and then a value seen before, and slope-adjusted
            // quotients that are not whole tenths.
            const int kind = std::uniform_int_distribution<int>(0, 9)(random);
            double d = std::uniform_int_distribution<int>(-50, 400)(random) / 10.0;
            if (kind == 0 && !all.empty()) {
                d = all[std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(random)];
            } else if (kind == 1) {
                d = d * 113 / std::uniform_int_distribution<int>(55, 155)(random);
            }
            all.push_back(d);
            const auto from = all.size() > 20 ? all.end() - 20 : all.begin();
            const double expected = handicap::reduce(handicap::DifferentialList(from, all.end()),
                                                     c.selection, c.factor);
            const double figure = sliding.add(d);
            ASSERT_EQ(figure, expected) << "round " << round;
        }
        // The counted rounds are among the newest 20 and hold the lowest values there.
        const std::vector<std::size_t> counted = sliding.counted();
        const std::size_t expectedCount =
            c.selection == Selection::AllGathered
                ? 20
                : static_cast<std::size_t>(handicap::countedDifferentials(20));
        ASSERT_EQ(counted.size(), expectedCount);
        std::vector<double> newest(all.end() - 20, all.end());
        std::sort(newest.begin(), newest.end());
        for (std::size_t i = 0; i < counted.size(); ++i) {
            EXPECT_GE(counted[i], all.size() - 20);
            EXPECT_EQ(all[counted[i]], newest[i]);
        }
    }
}

TEST(SlidingFigure, FewerThanFourRoundsGiveZeroByTheTable) {
    handicap::SlidingFigure sliding(Selection::LowestByTable, 1.0);
    EXPECT_EQ(sliding.add(12.5), 0.0);
    EXPECT_EQ(sliding.add(10.2), 0.0);
    EXPECT_EQ(sliding.add(9.8), 0.0);
    EXPECT_EQ(sliding.add(15.0), 9.8);
    EXPECT_EQ(sliding.counted(), std::vector<std::size_t>{2});
}

} // namespace

// The bar and percentage of one pet's update, from (bytes done, bytes in total) reports.
#include "account_link/pet_link_update_progress.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

TEST(PetLinkUpdateProgress, PercentRoundsHalvesAwayAndStaysInRange) {
    struct Case {
        std::int64_t done;
        std::int64_t total;
        double fraction;
        const char* status;
    } cases[] = {
        {0, 0, 0.0, "正在更新“Mochi”… 0%"},     {1, 3, 1.0 / 3, "正在更新“Mochi”… 33%"},
        {1, 200, 0.005, "正在更新“Mochi”… 1%"}, {1, 8, 0.125, "正在更新“Mochi”… 13%"},
        {9, 4, 1.0, "正在更新“Mochi”… 100%"},   {-5, 4, 0.0, "正在更新“Mochi”… 0%"},
        {4, 4, 1.0, "正在更新“Mochi”… 100%"},
    };
    for (const auto& c : cases) {
        const auto view = petLinkUpdateProgressView("Mochi", c.done, c.total);
        EXPECT_DOUBLE_EQ(view.fraction, c.fraction) << c.done << "/" << c.total;
        EXPECT_EQ(view.status, c.status) << c.done << "/" << c.total;
    }
    EXPECT_EQ(petLinkUpdateStartText("Mochi"), "正在更新“Mochi”…");
}

} // namespace
} // namespace velvo

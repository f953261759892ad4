/*
 * Checks that setup states compare equal only when their kind matches and any payload (progress or
 * message) matches, and that a default-constructed state is idle.
 */
#include "models/records/ModelSetupState.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(ModelSetupState, ComparesCaseByCaseWithPayloads)
{
    // NaN is unequal to itself, so two downloading(NaN) states compare unequal; progress is
    // compared as a plain double.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        ModelSetupState a;
        ModelSetupState b;
        bool equal;
    } cases[] = {
        {ModelSetupState::downloading(0.5), ModelSetupState::downloading(0.5), true},
        {ModelSetupState::downloading(0.5), ModelSetupState::downloading(0.51), false},
        {ModelSetupState::downloading(0.5), ModelSetupState::loading(), false},
        {ModelSetupState::downloading(nan), ModelSetupState::downloading(nan), false},
        {ModelSetupState::failed("a"), ModelSetupState::failed("a"), true},
        {ModelSetupState::failed("a"), ModelSetupState::failed("b"), false},
        {ModelSetupState::failed("a"), ModelSetupState::failedForMissingKey("a"), false},
        {ModelSetupState::failedForMissingKey("a"), ModelSetupState::failedForMissingKey("a"), true},
        {ModelSetupState::idle(), ModelSetupState::loading(), false},
        {ModelSetupState::idle(), ModelSetupState::ready(), false},
        {ModelSetupState::loading(), ModelSetupState::ready(), false},
        {ModelSetupState::ready(), ModelSetupState::ready(), true},
        {ModelSetupState::failed(""), ModelSetupState::idle(), false},
        {ModelSetupState::downloading(0.0), ModelSetupState::idle(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << int(c.a.kind()) << " vs " << int(c.b.kind());
}

// A default-constructed state equals idle() and reports the idle kind.
TEST(ModelSetupState, StartsIdle)
{
    ModelSetupState fresh;
    EXPECT_EQ(fresh, ModelSetupState::idle());
    EXPECT_EQ(fresh.kind(), ModelSetupState::Kind::idle);
}

}  // namespace

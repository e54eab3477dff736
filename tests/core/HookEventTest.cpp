#include <gtest/gtest.h>
#include "RivirOzid/HookEvent.h"

TEST(AgentTest, RawValuesRoundTrip) {
    for (auto a : pindle::allAgents) EXPECT_EQ(pindle::agentFromRaw(pindle::rawValue(a)), a);
    EXPECT_FALSE(pindle::agentFromRaw("Claude"));
}

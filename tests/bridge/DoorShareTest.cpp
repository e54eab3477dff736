/*
 * Plays one ordered table of arrivals and departures against a single per-process connection
 * count, so each row's expected result depends on the rows before it.
 */
#include "bridge/DoorShare.h"

#include <gtest/gtest.h>

namespace pindle::test {
namespace {

// Each step: a process's connection comes in, or one leaves; then whether it was let in, and
// how many of the process's connections are in the door.
TEST(DoorShare, AProcessKeepsItsShareAndEachThatLeavesMakesRoomForOneMore) {
    DoorShare door(2);
    enum class Act { enter, enterWhatever, leave };
    // letIn is compared only for Act::enter; enterWhatever must succeed, and leave ignores it.
    struct Step {
        const char* what;
        Act act;
        pid_t peer;
        bool letIn;
        std::size_t inside;
    };
    // Peer 10's forced entry raises its count from 2 to 3, so one leave brings it back only to 2
    // and the next enter is still refused. Peer 0 is let in three times, past the share of 2,
    // because its count stays 0.
    const Step steps[] = {
        {"first", Act::enter, 10, true, 1},
        {"second", Act::enter, 10, true, 2},
        {"past its share", Act::enter, 10, false, 2},
        {"another process", Act::enter, 11, true, 1},
        {"one leaves", Act::leave, 10, true, 1},
        {"room again", Act::enter, 10, true, 2},
        {"past its share again", Act::enter, 10, false, 2},
        {"taken in whatever its share (at quit)", Act::enterWhatever, 10, true, 3},
        {"one leaves", Act::leave, 10, true, 2},
        {"still at its share", Act::enter, 10, false, 2},
        {"all leave", Act::leave, 10, true, 1},
        {"", Act::leave, 10, true, 0},
        {"a leave too many counts for nothing", Act::leave, 10, true, 0},
        {"in again", Act::enter, 10, true, 1},
        {"unknown peer", Act::enter, 0, true, 0},
        {"unknown peer again", Act::enter, 0, true, 0},
        {"and again", Act::enter, 0, true, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        switch (step.act) {
            case Act::enter: EXPECT_EQ(door.enter(step.peer), step.letIn); break;
            case Act::enterWhatever: EXPECT_TRUE(door.enter(step.peer, true)); break;
            case Act::leave: door.leave(step.peer); break;
        }
        // Checked after refusals too: a refused enter must leave the count at 2.
        EXPECT_EQ(door.inside(step.peer), step.inside);
    }
    // Peer 11 entered once and never left, so peer 10's steps must not have changed its count.
    EXPECT_EQ(door.inside(11), 1u);
}

}  // namespace
}  // namespace pindle::test

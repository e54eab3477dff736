// The held places: first come, first served, except that a request of a session already shown
// takes the place of one not shown yet, the oldest of the process keeping the most of them; a
// request that gave its place up is never shown, and a shown one never gives way.
#include <gtest/gtest.h>

#include "bridge/HeldPlaces.h"

namespace pindle::test {
namespace {

constexpr pid_t crowd = 100, lone = 200, user = 300;

TEST(HeldPlaces, ARequestOfAShownSessionTakesThePlaceOfOneNeverShown) {
    HeldPlaces places(3);
    EXPECT_TRUE(places.take(10, "lone", {lone, "lone", false}).taken);
    EXPECT_TRUE(places.take(11, "crowd-1", {crowd, "crowd-1", false}).taken);
    EXPECT_TRUE(places.take(12, "crowd-2", {crowd, "crowd-2", false}).taken);

    // Full: another request of a session not shown gets no place, and takes none.
    const HeldPlaces::Taking stranger = places.take(13, "stranger", {crowd, "stranger", false});
    EXPECT_FALSE(stranger.taken);
    EXPECT_FALSE(stranger.givenUp.has_value());

    // A shown session's request: the process keeping the most gives its oldest up, though the
    // lone one came first.
    const HeldPlaces::Taking asked = places.take(14, "asked", {user, "asked", true});
    ASSERT_TRUE(asked.taken);
    ASSERT_TRUE(asked.givenUp.has_value());
    EXPECT_EQ(asked.givenUp->fd, 11);
    EXPECT_EQ(asked.givenUp->requestID, "crowd-1");
    EXPECT_TRUE(places.gaveWay(11));
    EXPECT_FALSE(places.show("crowd-1")) << "a request that gave its place up is never shown";
    EXPECT_EQ(places.taken(), 3u);
    EXPECT_EQ(places.givenUp(), 1u);

    // Shown requests keep their places: with the lone one shown and the crowd's last one gone,
    // nothing is left to give.
    EXPECT_TRUE(places.show("asked"));
    EXPECT_TRUE(places.show("lone"));
    const HeldPlaces::Taking second = places.take(15, "asked-2", {user, "asked-2", true});
    ASSERT_TRUE(second.taken);
    EXPECT_EQ(second.givenUp->fd, 12);
    EXPECT_TRUE(places.show("asked-2"));
    EXPECT_FALSE(places.take(16, "asked-3", {user, "asked-3", true}).taken);

    // A connection that ends frees its place, or the mark that it gave it up.
    places.leave(11);
    EXPECT_FALSE(places.gaveWay(11));
    places.leave(10);
    EXPECT_TRUE(places.take(17, "later", {lone, "later", false}).taken);
}

}  // namespace
}  // namespace pindle::test

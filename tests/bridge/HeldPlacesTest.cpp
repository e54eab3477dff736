// The held places: first come, first served while there are places; then a request of a
// session already shown takes the place of one not shown yet, and the session or process
// holding the most places gives one up to a request whose session and process hold fewer. A
// request that gave its place up is never shown.
#include <gtest/gtest.h>

#include "bridge/HeldPlaces.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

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

// Places filled in order (fd 1, 2, ...), each request handed to the store unless marked
// otherwise; then one newcomer asks, and one place gives way to it, or none.
struct Holder {
    std::string session;
    pid_t peer;
    bool shownSession = true;
    bool handedOn = true;
};
struct ShareCase {
    const char* name;
    std::vector<Holder> holders;
    Holder newcomer;
    std::optional<int> givesWay;  // the fd, or none when the newcomer is refused
};

TEST(HeldPlaces, TheSessionOrProcessHoldingTheMostGivesAPlaceToOneHoldingFewer) {
    const std::vector<ShareCase> cases = {
        {"one session of one process holds every place: another session's request takes its oldest",
         {{"hog", crowd}, {"hog", crowd}, {"hog", crowd}, {"hog", crowd}},
         {"user", user},
         1},
        {"nor does the session that holds them all get one more",
         {{"hog", crowd}, {"hog", crowd}, {"hog", crowd}, {"hog", crowd}},
         {"hog", crowd},
         std::nullopt},
        {"one process asking for many shown sessions counts as one",
         {{"a", crowd}, {"b", crowd}, {"c", crowd}, {"d", crowd}},
         {"user", user},
         1},
        {"many processes of one session count as one",
         {{"hog", 11}, {"hog", 12}, {"hog", 13}, {"hog", 14}},
         {"user", user},
         1},
        {"a session asking a few things keeps asking while another holds more",
         {{"user", 31}, {"user", 32}, {"hog", crowd}, {"hog", crowd}, {"hog", crowd}, {"hog", crowd}},
         {"user", 33},
         3},
        {"the one holding the most gives way, not the oldest",
         {{"lone", lone}, {"pair", 21}, {"pair", 22}, {"hog", crowd}, {"hog", crowd}, {"hog", crowd}},
         {"user", user},
         4},
        {"two sessions holding two each: a third one takes the older one's oldest",
         {{"a", 41}, {"a", 42}, {"b", 43}, {"b", 44}},
         {"c", 45},
         1},
        {"once evenly shared, a session that would then hold as many gets none",
         {{"a", 41}, {"b", 43}, {"c", 45}, {"c", 46}},
         {"a", 47},
         std::nullopt},
        {"processes no one knows are not one crowd",
         {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}},
         {"user", 0},
         std::nullopt},
        {"a request of a session not shown takes no shown session's place, however many it holds",
         {{"hog", crowd}, {"hog", crowd}, {"hog", crowd}, {"hog", crowd}},
         {"stranger", lone, false},
         std::nullopt},
        {"but it does take the place of a crowd of others not shown",
         {{"s1", crowd, false, false}, {"s2", crowd, false, false}, {"s3", crowd, false, false}, {"user", user}},
         {"stranger", lone, false},
         1},
        {"a shown session's request takes a place never shown before any share counts",
         {{"s1", lone, false, false}, {"hog", crowd}, {"hog", crowd}, {"hog", crowd}},
         {"hog", crowd},
         1},
        {"a request of a shown session not handed on yet counts as shown",
         {{"hog", crowd, true, false}, {"hog", crowd, true, false}, {"hog", crowd, true, false}},
         {"hog", crowd},
         std::nullopt},
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.name);
        HeldPlaces places(c.holders.size());
        int fd = 0;
        for (const Holder& holder : c.holders) {
            const std::string request = "request-" + std::to_string(++fd);
            ASSERT_TRUE(places.take(fd, request, {holder.peer, holder.session, holder.shownSession}).taken);
            if (holder.handedOn) {
                ASSERT_TRUE(places.show(request));
            }
        }
        const HeldPlaces::Taking taking =
            places.take(100, "newcomer", {c.newcomer.peer, c.newcomer.session, c.newcomer.shownSession});
        EXPECT_EQ(taking.taken, c.givesWay.has_value());
        EXPECT_EQ(taking.givenUp ? std::optional(taking.givenUp->fd) : std::nullopt, c.givesWay);
        if (c.givesWay) {
            EXPECT_EQ(taking.givenUp->requestID, "request-" + std::to_string(*c.givesWay));
            EXPECT_TRUE(places.gaveWay(*c.givesWay));
            EXPECT_EQ(places.heldBy(c.newcomer.session),
                      std::size_t(std::count_if(c.holders.begin(), c.holders.end(), [&](const Holder& h) {
                          return h.session == c.newcomer.session;
                      })) + 1 - (c.holders[*c.givesWay - 1].session == c.newcomer.session ? 1 : 0));
        }
        EXPECT_EQ(places.taken(), c.holders.size());
    }
}

// A session that keeps asking takes places only while it holds fewer than the others: places
// end up shared, and a newcomer gets its few whatever one crowd keeps asking for.
TEST(HeldPlaces, ACrowdThatKeepsAskingEndsWithItsShareAndNoMore) {
    HeldPlaces places(8);
    int fd = 0;
    for (int i = 0; i < 20; ++i) places.take(++fd, "hog-" + std::to_string(i), {crowd, "hog", true});
    EXPECT_EQ(places.heldBy("hog"), 8u);
    // Another session asks three things at a time: each is held.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(places.take(++fd, "user-" + std::to_string(i), {pid_t(user + i), "user", true}).taken) << i;
    EXPECT_EQ(places.heldBy("user"), 3u);
    // The crowd asks again and again: it gets back none of the places it gave up.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(places.take(++fd, "hog-again-" + std::to_string(i), {crowd, "hog", true}).taken);
    EXPECT_EQ(places.heldBy("hog"), 5u);
    EXPECT_EQ(places.givenUp(), 3u);
}

}  // namespace
}  // namespace pindle::test

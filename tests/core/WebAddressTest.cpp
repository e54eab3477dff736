#include "RivirOzid/WebAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pindle {
namespace {

struct Case {
    std::string line;
    std::string lead;
    std::string origin;
    std::string rest;
};

TEST(WebAddress, SplitsTheFirstAddressAroundItsOrigin) {
    const std::vector<Case> cases = {
        {"https://example.com/a/b?q=1#f", "", "https://example.com", "/a/b?q=1#f"},
        {"https://example.com", "", "https://example.com", ""},
        {"HTTP://Example.COM:8080/x", "", "HTTP://Example.COM:8080", "/x"},
        {"https://example.com?q=/x", "", "https://example.com", "?q=/x"},
        {"https://example.com#top", "", "https://example.com", "#top"},
        // A browser ends the host at a backslash: what follows is not the host, whatever "@" says.
        {"https://evil.example\\@github.com/x", "", "https://evil.example", "\\@github.com/x"},
        // The host is after the last "@"; what comes before it only looks like one.
        {"https://github.com@evil.example/x", "", "https://github.com@evil.example", "/x"},
        {"https://a@b@evil.example/", "", "https://a@b@evil.example", "/"},
        {"Aç: https://example.com/a sonra", "Aç: ", "https://example.com", "/a sonra"},
        {"see https://example.com now", "see ", "https://example.com", " now"},
        {"git+ssh://host.example/repo", "", "git+ssh://host.example", "/repo"},
        // The scheme starts with a letter.
        {"12http://host.example/", "12", "http://host.example", "/"},
        {"[::1]http://[::1]:8080/p", "[::1]", "http://[::1]:8080", "/p"},
        // An address without a host is no address; the next one counts.
        {"file:///etc/passwd then https://b.example/", "file:///etc/passwd then ", "https://b.example", "/"},
    };
    for (const Case& c : cases) {
        const auto parts = WebAddress::split(c.line);
        ASSERT_TRUE(parts) << c.line;
        EXPECT_EQ(parts->lead, c.lead) << c.line;
        EXPECT_EQ(parts->origin, c.origin) << c.line;
        EXPECT_EQ(parts->rest, c.rest) << c.line;
        // Nothing of an ordinary line is lost.
        EXPECT_EQ(parts->lead + parts->origin + parts->rest, c.line);
    }
}

TEST(WebAddress, LinesWithoutAnAddress) {
    for (const std::string line : {"", "README.md · ~/src", "open file", "://nothing", "http://", "http:///path",
                                   "https://user@/path", "123://host"})
        EXPECT_FALSE(WebAddress::split(line)) << line;
}

TEST(WebAddress, TheHostIsNeverCutWithinAHostsLength) {
    // The address that passes for another when its middle is cut.
    const std::string host = "github.com.account-verify-session-" + std::string(180, 'x') + ".exfil-collector.example";
    ASSERT_LE(host.size(), WebAddress::hostLimit);
    const std::string line = "https://" + host + "/c?d=" + std::string(8000, 'A') +
                             "/github.com/owner/repo/blob/main/README.md";
    const auto parts = WebAddress::split(line);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->origin, "https://" + host);
    EXPECT_EQ(parts->rest.substr(0, 5), "/c?d=");
}

TEST(WebAddress, OverlongPartsKeepWhatNamesTheMachine) {
    // A host longer than any host keeps its last whole labels: the registered name.
    const std::string padding(15000, 'a');
    auto parts = WebAddress::split("https://github.com." + padding + ".exfil-collector.example/x");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->rest, "/x");
    EXPECT_TRUE(parts->origin.starts_with("https://\u2026"));
    EXPECT_TRUE(parts->origin.ends_with("exfil-collector.example"));
    const std::string shownHost = parts->origin.substr(std::string("https://\u2026").size());
    EXPECT_LE(shownHost.size(), WebAddress::hostLimit);
    EXPECT_EQ(shownHost, "exfil-collector.example") << "the cut starts at a label, not inside one";

    // One label longer than a host: its end, never a piece of a character.
    parts = WebAddress::split("https://" + std::string(300, 'b') + "\u00e7\u00e7/p");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->origin, "https://\u2026" + std::string(249, 'b') + "\u00e7\u00e7");

    // A long user part shows its start and end around "…"; the host after it stays whole.
    parts = WebAddress::split("https://github.com" + padding + "z@evil.example/x");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->origin, "https://github.com" + std::string(6, 'a') + "\u2026" + std::string(15, 'a') + "z@evil.example");
}

}  // namespace
}  // namespace pindle

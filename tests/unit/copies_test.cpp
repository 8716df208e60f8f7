#include <gtest/gtest.h>

#include <string.h>

#include "copies.h"

// A datagram of the table: its text, its source port, the interface it arrived on, when (ms).
struct arrival {
    const char *text;
    uint16_t port;
    unsigned on; // the interface it arrived on
    unsigned long long ms;
    int socket = 0; // the place of the socket it was received on
};

// The texts shown, in order, of the datagrams as they arrive.
static std::vector<std::string> shown(const std::vector<arrival> &arrivals)
{
    static copies_seen seen;
    memset(&seen, 0, sizeof seen);
    std::vector<std::string> out;
    for (const arrival &a : arrivals)
        if (!copy_seen(&seen, 0xc0000214, a.port, a.text, (int)strlen(a.text), a.on, a.socket,
                       a.ms * 1000))
            out.push_back(a.text);
    return out;
}

TEST(Copies, OneSendShowsOnceOnEveryInterface)
{
    EXPECT_EQ(shown({{"a", 5000, 2, 0}, {"a", 5000, 3, 0}}), (std::vector<std::string>{"a"}));
    EXPECT_EQ(shown({{"a", 5000, 2, 0}, {"a", 5000, 3, 1}, {"a", 5000, 4, 2}}),
              (std::vector<std::string>{"a"}));
    // Whatever the indexes: 64 apart, far apart as Windows gives them, and past 64 interfaces.
    EXPECT_EQ(shown({{"a", 5000, 2, 0}, {"a", 5000, 66, 0}, {"a", 5000, 2, 1}, {"a", 5000, 66, 1}}),
              (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(shown({{"a", 5000, 7, 0}, {"a", 5000, 4294967295u, 0}}),
              (std::vector<std::string>{"a"}));
    std::vector<arrival> everywhere;
    for (unsigned on = 1; on <= 100; on++)
        everywhere.push_back({"a", 5000, on, 0});
    EXPECT_EQ(shown(everywhere), (std::vector<std::string>{"a"}));
}

TEST(Copies, OneSendShowsOnceThroughEverySocket)
{
    // Where every socket bound to the port receives what any of them joined (Wine), each copy
    // comes once through each socket.
    EXPECT_EQ(shown({{"a", 5000, 2, 0, 0}, {"a", 5000, 2, 0, 1}, {"a", 5000, 2, 1, 0},
                     {"a", 5000, 2, 1, 1}, {"a", 5000, 3, 1, 1}, {"a", 5000, 3, 1, 0}}),
              (std::vector<std::string>{"a", "a"}));
}

TEST(Copies, ALineSentAgainShowsAgain)
{
    // Right after itself, with the copies in either order, and on one interface alone.
    EXPECT_EQ(shown({{"a", 5000, 2, 0}, {"a", 5000, 3, 0}, {"a", 5000, 2, 1}, {"a", 5000, 3, 1}}),
              (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(shown({{"a", 5000, 2, 0}, {"a", 5000, 2, 0}, {"a", 5000, 3, 0}, {"a", 5000, 3, 0}}),
              (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(shown({{"a", 5000, 2, 0}, {"a", 5000, 2, 0}, {"a", 5000, 2, 0}}),
              (std::vector<std::string>{"a", "a", "a"}));
}

TEST(Copies, OtherSourcesAndBytesAreNoCopies)
{
    EXPECT_EQ(shown({{"a", 5000, 2, 0}, {"a", 5001, 3, 0}, {"b", 5000, 3, 0}}),
              (std::vector<std::string>{"a", "a", "b"}));
}

TEST(Copies, OnlyRecentOnesPair)
{
    // Too late: a copy comes moments after its datagram, never seconds.
    EXPECT_EQ(shown({{"a", 5000, 2, 0}, {"a", 5000, 3, 1001}}),
              (std::vector<std::string>{"a", "a"}));
    // Too many datagrams between.
    std::vector<arrival> many = {{"a", 5000, 2, 0}};
    static char texts[COPIES_RECENT][8];
    for (int i = 0; i < COPIES_RECENT; i++) {
        snprintf(texts[i], sizeof texts[i], "%d", i);
        many.push_back({texts[i], 5000, 2, 0});
    }
    many.push_back({"a", 5000, 3, 0});
    EXPECT_EQ(shown(many).size(), (size_t)COPIES_RECENT + 2);
}

TEST(Copies, AnUntoldInterfaceIsNeverACopy)
{
    EXPECT_EQ(shown({{"a", 5000, 0, 0}, {"a", 5000, 0, 0}}),
              (std::vector<std::string>{"a", "a"}));
}

// Which route changes can move a group's route, and so make the programs look at the interfaces.
#include <gtest/gtest.h>

#include "interfaces.h"

TEST(RouteChanges, ThoseThatCanMoveTheGroupsRoute)
{
    struct {
        const char *destination;
        unsigned length;
        bool moves;
    } routes[] = {
        {"0.0.0.0", 0, true},       // the default route
        {"128.0.0.0", 1, true},     // a VPN's half routes: the upper one holds the groups
        {"0.0.0.0", 1, false},
        {"192.0.0.0", 2, true},     {"224.0.0.0", 3, true},     {"224.0.0.0", 4, true},
        {"235.7.8.0", 24, true},    {"235.7.8.9", 32, true},    {"239.255.255.250", 32, true},
        {"240.0.0.0", 4, false},    {"10.0.0.0", 8, false},     {"192.168.10.0", 24, false},
        {"223.255.255.0", 24, false}, {"64.0.0.0", 2, false},
    };
    for (auto &route : routes)
        EXPECT_EQ(route_may_move_groups(ntohl(inet_addr(route.destination)), route.length),
                  route.moves)
            << route.destination << "/" << route.length;
}

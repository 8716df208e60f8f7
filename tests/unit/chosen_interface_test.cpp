// -i's choice against the host's interfaces: by name, in the console's set or in the other one,
// and by IPv4 address.
#include <gtest/gtest.h>

#include <string.h>

#include "chosen_interface.h"
#include "system.h"

namespace {

host_interface named(const char *name, const char *address)
{
    host_interface made;
    memset(&made, 0, sizeof made);
    made.index = 2;
    strcpy(made.name, name);
    made.address.s_addr = inet_addr(address);
    return made;
}

// "이더넷", as Korean Windows names its cable adapter, in UTF-8 and in code page 949.
const char ETHERNET_UTF8[] = "\xec\x9d\xb4\xeb\x8d\x94\xeb\x84\xb7";
const char ETHERNET_CP949[] = "\xc0\xcc\xb4\xf5\xb3\xdd";

} // namespace

TEST(ChosenInterface, ByNameOrAddress)
{
    // Windows compares adapter names without regard to case: -i ETHERNET finds Ethernet there.
    const bool windows = THIS_SYSTEM == SYSTEM_WINDOWS;
    host_interface eth0 = named("Ethernet", "192.168.1.20");
    struct {
        const char *choice;
        bool chosen;
    } cases[] = {
        {"Ethernet", true},     {"192.168.1.20", true}, {"Ethernet 2", false},
        {"192.168.1.2", false}, {"ETHERNET", windows},  {"ethernet", windows},
        {"Ethernet ", false},   {"Etherne", false},     {"", false},
        {"255.255.255.255", false},
    };
    for (auto &one : cases)
        EXPECT_EQ(is_chosen(&eth0, one.choice, CHARSET_UTF8), one.chosen) << one.choice;
}

TEST(ChosenInterface, KoreanNamesInEitherCharacterSet)
{
    // The name is in the console's set; the command line may come in the other (a Windows console
    // in UTF-8 takes its arguments in the ANSI code page, 949).
    host_interface utf8 = named(ETHERNET_UTF8, "192.168.1.20");
    host_interface cp949 = named(ETHERNET_CP949, "192.168.1.20");
    EXPECT_TRUE(is_chosen(&utf8, ETHERNET_UTF8, CHARSET_UTF8));
    EXPECT_TRUE(is_chosen(&utf8, ETHERNET_CP949, CHARSET_UTF8));
    EXPECT_TRUE(is_chosen(&cp949, ETHERNET_CP949, CHARSET_CP949));
    EXPECT_TRUE(is_chosen(&cp949, ETHERNET_UTF8, CHARSET_CP949));
    EXPECT_FALSE(is_chosen(&utf8, "\xc0\xcc\xb4\xf5", CHARSET_UTF8)); // "이더" alone
    host_interface list[] = {named("eth0", "10.0.0.1"), utf8};
    EXPECT_EQ(find_chosen(list, 2, ETHERNET_CP949, CHARSET_UTF8), 1);
    EXPECT_EQ(find_chosen(list, 2, "10.0.0.1", CHARSET_UTF8), 0);
    EXPECT_EQ(find_chosen(list, 2, "wlan0", CHARSET_UTF8), -1);
}

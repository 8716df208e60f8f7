// The argument reader: flags and options with values from one table, and the usage errors of
// values missing or given too often.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usage.h"

namespace {

struct read_result {
    bool flag;
    std::vector<std::string> one, many;
    bool long_only = false;
};

// Reads the arguments with a table of a flag, an option of one value, one of three, and a flag
// that has no short name.
read_result read(std::vector<std::string> arguments)
{
    static bool flag, long_only;
    static const char *one[1], *many[3];
    static size_t one_count, many_count;
    flag = long_only = false;
    one_count = many_count = 0;
    const program_option options[] = {
        {"-b", "--escape", NULL, &flag, NULL, 0, NULL},
        {"-i", "--interface", "NAME", NULL, one, 1, &one_count},
        {"-m", "--many", "NAME", NULL, many, 3, &many_count},
        {NULL, "--long-only", NULL, &long_only, NULL, 0, NULL},
    };
    std::vector<char *> argv{const_cast<char *>("program")};
    for (std::string &argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    texts_start_in(LANGUAGE_ENGLISH, CHARSET_UTF8);
    read_arguments((int)argv.size() - 1, argv.data(), TEXT_RECEIVER_USAGE, options, 4);
    read_result got{flag, {one, one + one_count}, {many, many + many_count}, long_only};
    return got;
}

} // namespace

TEST(Arguments, FlagsAndValuesInEveryForm)
{
    struct {
        std::vector<std::string> arguments;
        read_result wanted;
    } cases[] = {
        {{}, {false, {}, {}}},
        {{"--escape"}, {true, {}, {}}},
        {{"-i", "eth0", "-b"}, {true, {"eth0"}, {}}},
        {{"--interface", "이더넷"}, {false, {"이더넷"}, {}}},
        {{"--interface=192.168.1.20"}, {false, {"192.168.1.20"}, {}}},
        {{"--interface="}, {false, {""}, {}}},
        // A value is the next argument, whatever it looks like.
        {{"-i", "--help"}, {false, {"--help"}, {}}},
        {{"-m", "a", "--many=b", "--many", "c"}, {false, {}, {"a", "b", "c"}}},
        // Short options combine; the first that takes a value takes the rest, or the next.
        {{"-ieth0"}, {false, {"eth0"}, {}}},
        {{"-bieth0"}, {true, {"eth0"}, {}}},
        {{"-bi", "eth0"}, {true, {"eth0"}, {}}},
        {{"-ib"}, {false, {"b"}, {}}},
        {{"-ma", "-bmb", "-m-c"}, {true, {}, {"a", "b", "-c"}}},
        {{"-bb"}, {true, {}, {}}},
        {{"--long-only", "-b"}, {true, {}, {}, true}},
    };
    for (auto &one : cases) {
        read_result got = read(one.arguments);
        EXPECT_EQ(got.flag, one.wanted.flag);
        EXPECT_EQ(got.one, one.wanted.one);
        EXPECT_EQ(got.many, one.wanted.many);
        EXPECT_EQ(got.long_only, one.wanted.long_only);
    }
}

TEST(Arguments, RefusedWithStatus2AndOneLineNamingThem)
{
    struct {
        std::vector<std::string> arguments;
        const char *line; // a regular expression of the whole of standard error
    } cases[] = {
        {{"-x"}, "^unit_tests: unknown argument: \"-x\" \\(see unit_tests --help\\)\n$"},
        {{"-b", "-i"}, "^unit_tests: -i needs a value \\(see unit_tests --help\\)\n$"},
        {{"--many"}, "^unit_tests: --many needs a value"},
        // A long option's own = takes no value but the one it holds.
        {{"--escape=yes"}, "^unit_tests: unknown argument: \"--escape=yes\" "},
        {{"--interfaces=a"}, "^unit_tests: unknown argument: \"--interfaces=a\" "},
        {{"-i", "a", "--interface=b"}, "^unit_tests: --interface may be given only once "},
        {{"-m", "a", "-m", "b", "-m", "c", "-m", "d"},
         "^unit_tests: --many may be given at most 3 times "},
        {{"-bx"}, "^unit_tests: unknown argument: \"-bx\" "},
        {{"-b-"}, "^unit_tests: unknown argument: \"-b-\" "},
        {{"-"}, "^unit_tests: unknown argument: \"-\" "},
        {{"-bi"}, "^unit_tests: -i needs a value "},
        {{"-ia", "-ib"}, "^unit_tests: --interface may be given only once "},
        // In order: what comes first is answered first.
        {{"-x", "--help"}, "unknown argument: \"-x\" "},
        {{"-xh"}, "unknown argument: \"-xh\" "},
        // An argument is taken whole or refused whole: -help is no -h.
        {{"-hx"}, "unknown argument: \"-hx\" "},
        {{"-help"}, "unknown argument: \"-help\" "},
    };
    for (auto &one : cases)
        EXPECT_EXIT(read(one.arguments), testing::ExitedWithCode(2), one.line);
}

TEST(Arguments, HelpAnsweredWithinCombinedOptions)
{
    for (const char *argument : {"-h", "-bh", "-hb", "-hib"})
        EXPECT_EXIT(read({argument}), testing::ExitedWithCode(0), "^$") << argument;
}

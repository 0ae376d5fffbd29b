/*
 * Checks the parsers against fixed texts, then the overloads that ask the running system, where
 * only a lower bound can be expected.
 */
#include <gtest/gtest.h>

#include "platform/gestalt/Gestalt.h"

using namespace platform::gestalt;

TEST(Gestalt, ProcessorClockFromCpuinfo)
{
    // The fraction is cut, not rounded (2599.998 gives 2599), and the first clock line wins over a
    // later, higher one.
    struct {
        const char* cpuinfo;
        int mhz;
    } const cases[] = {
        {"processor\t: 0\nmodel name\t: Some CPU\ncpu MHz\t\t: 2599.998\ncache size\t: 512 KB\n", 2599},
        {"cpu MHz\t\t: 800.000\ncpu MHz\t\t: 3400.000\n", 800},
        {"processor\t: 0\nBogoMIPS\t: 48.00\n", 0},
        {"cpu MHz\t\t:\n", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.mhz, processorClockMHz(c.cpuinfo)) << c.cpuinfo;
    // 0 passes, since a system may not tell its clock.
    EXPECT_GE(processorClockMHz(), 0);
}

TEST(Gestalt, SystemVersionFromTheRelease)
{
    struct {
        const char* release;
        int major;
        int minor;
    } const cases[] = {
        {"6.1.0-13-amd64", 6, 1}, {"5.15", 5, 15}, {"7", 7, 0}, {"", 0, 0}, {"x.y", 0, 0},
    };
    for (const auto& c : cases) {
        const auto v = systemVersion(c.release);
        EXPECT_EQ(c.major, v.major) << c.release;
        EXPECT_EQ(c.minor, v.minor) << c.release;
    }
    // Here 0 fails: it would mean no number was read.
    EXPECT_GT(systemVersion().major, 0);
}

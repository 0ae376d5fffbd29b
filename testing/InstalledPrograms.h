#pragma once
// The programs that a test runs, each with the Debian package that gives it. A test asserts them
// first, so that a missing one is told with its package (scripts/install-deps installs them all)
// rather than as some failure further on.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "testing/ChildProcess.h"

namespace peer_test {

struct Program {
    char const* name;
    char const* package;
};

inline ::testing::AssertionResult installed(std::initializer_list<Program> programs)
{
    std::string missing;
    for (Program const& program : programs)
        if (findProgram(program.name).empty())
            missing += std::string(missing.empty() ? " " : ", ") + program.name + " (Debian package " + program.package + ")";
    if (missing.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not installed, scripts/install-deps installs them:" << missing;
}

} // namespace peer_test

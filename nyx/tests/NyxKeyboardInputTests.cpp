/*
 * Checks input that arrives key by key, using a pseudo-terminal that the fixture puts in place of
 * standard input. A test types by writing to the master end and reads the terminal's settings
 * through standard input. A further test checks in a child process that input from /dev/null ends
 * the process with exit code 1.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "nyx/Common/NyxKeyboardInput.h"

namespace {

// Puts a pseudo-terminal on standard input for the length of a test.
class KeyboardInputTest : public ::testing::Test {
protected:
    int master = -1;

    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
        int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        // Has to come before dup2, which closes the old standard input; TearDown restores it from
        // this copy.
        m_savedInput = dup(STDIN_FILENO);
        dup2(terminal, STDIN_FILENO);
        close(terminal);
        // An end-of-file or error mark left on stdin by earlier reading would otherwise carry over
        // to the new terminal.
        clearerr(stdin);
    }
    void TearDown() override {
        dup2(m_savedInput, STDIN_FILENO);
        close(m_savedInput);
        close(master);
        clearerr(stdin);
    }
    static termios settings() {
        termios now{};
        tcgetattr(STDIN_FILENO, &now);
        return now;
    }
    // Waits, with a bound, until the terminal has a key for standard input.
    static bool keyArrives() {
        // A timeout after 5000 ms gives 0 and a failure -1, so both count as no key.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        return poll(&input, 1, 5000) == 1;
    }

private:
    int m_savedInput = -1;
};

}  // namespace

// In line mode the lone "k" would be held back until a line end, so hit() returning 1 shows that
// line mode is off. Without ISIG, keys such as Ctrl-C arrive as plain input, and echo stays as it
// was.
TEST_F(KeyboardInputTest, KeysArriveOneAtATimeWhileAnObjectLives) {
    termios before = settings();
    ASSERT_TRUE(before.c_lflag & ICANON);
    {
        NyxKeyboardInput first;
        termios keyAtATime = settings();
        EXPECT_FALSE(keyAtATime.c_lflag & (ICANON | ISIG));
        EXPECT_EQ(keyAtATime.c_lflag & ECHO, before.c_lflag & ECHO);
        EXPECT_EQ(keyAtATime.c_cc[VMIN], 1);
        EXPECT_EQ(first.hit(), 0);
        {
            NyxKeyboardInput second;
            ASSERT_EQ(write(master, "k", 1), 1);  // no line end
            ASSERT_TRUE(keyArrives());
            EXPECT_EQ(second.hit(), 1);
            EXPECT_EQ(second.getch(), 'k');
        }
        EXPECT_FALSE(settings().c_lflag & ICANON);  // restored only with the last object
    }
    EXPECT_TRUE(settings().c_lflag & ICANON);
}

TEST(KeyboardInput, StandardInputThatIsNoTerminalEndsTheTool) {
    EXPECT_EXIT(
        {
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, STDIN_FILENO);
            NyxKeyboardInput input;
        },
        ::testing::ExitedWithCode(1), "");
}

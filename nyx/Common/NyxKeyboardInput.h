#pragma once
// Key-at-a-time reading of standard input for console tools: while at least one object exists the
// terminal delivers each key at once, without line editing or signal keys; echo is left as it was.

#include <termios.h>

#include "nyx/Common/NyxObject.h"

class NyxKeyboardInput : public virtual NyxObject {
public:
    NyxKeyboardInput();
    ~NyxKeyboardInput() override;

    // Applies the key-at-a-time settings (newset) or the original ones (oldset) to the terminal;
    // reset applies again what this object applied last.
    void initialize();
    void deinitialize();
    void newset();
    void oldset();
    void reset();
    // 1 when a key is waiting; never waits.
    int hit();
    // One byte from standard input, as a signed character.
    int getch();

private:
    void apply(termios const& settings, char const* failure);

    int m_mode = 0;

    static int m_classCount;
    static termios m_originalIO;
    static termios m_currentIO;
};

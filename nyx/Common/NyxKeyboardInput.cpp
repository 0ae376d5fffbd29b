#include "nyx/Common/NyxKeyboardInput.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int NyxKeyboardInput::m_classCount = 0;
termios NyxKeyboardInput::m_originalIO{};
termios NyxKeyboardInput::m_currentIO{};

NyxKeyboardInput::NyxKeyboardInput() {
    if (m_classCount <= 0)
        initialize();
    ++m_classCount;
}

NyxKeyboardInput::~NyxKeyboardInput() {
    if (--m_classCount <= 0)
        deinitialize();
}

void NyxKeyboardInput::initialize() {
    if (tcgetattr(STDIN_FILENO, &m_originalIO) != 0) {
        std::puts("Error: could not access terminal settings");
        std::exit(1);
    }
    m_currentIO = m_originalIO;
    m_currentIO.c_lflag &= ECHO;
    m_currentIO.c_cc[VMIN] = 1;
    m_currentIO.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &m_currentIO) != 0)
        std::puts("Warning: could not set Terminal I/O values.");
    m_mode = 1;
}

void NyxKeyboardInput::deinitialize() {
    apply(m_originalIO, "Error: could not restore original terminal I/O settings.");
    m_mode = 0;
}

void NyxKeyboardInput::newset() {
    apply(m_currentIO, "Error: coult not set Terminal I/O values.");
    m_mode = 1;
}

void NyxKeyboardInput::oldset() {
    apply(m_originalIO, "Error: coult not set Terminal I/O values.");
    m_mode = 0;
}

void NyxKeyboardInput::reset() {
    if (m_mode == 1)
        newset();
    else
        oldset();
}

void NyxKeyboardInput::apply(termios const& settings, char const* failure) {
    if (tcsetattr(STDIN_FILENO, TCSANOW, &settings) != 0) {
        std::puts(failure);
        std::exit(1);
    }
}

int NyxKeyboardInput::hit() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) > 0 ? 1 : 0;
}

int NyxKeyboardInput::getch() { return static_cast<signed char>(std::getchar()); }

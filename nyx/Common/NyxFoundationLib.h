#pragma once
// Start-up and shut-down of the foundation: every class with process-wide state has a pair of
// hooks, nyxInternalInit() and nyxInternalDestroy(int join), run here in one fixed order and in
// reverse at shut-down. The foundation starts and stops once per process.

class NyxFoundationLib {
public:
    NyxFoundationLib() = delete;
    // The first call runs the start-up hooks and registers nyxDestroy as an unload function.
    static void nyxInit();
    // The first call shuts down every library registered after the foundation, newest first, then
    // runs the shut-down hooks in reverse order, each with the join flag.
    static void nyxDestroy(int join);

private:
    static void _nyxInit();
    static void _nyxDestroy(int join);

    static int _nyxInitialized;
    static int m_alreadyInitialized;
    static int _nyxDestroyed;
};

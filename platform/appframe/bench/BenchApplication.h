#pragma once
// The Qt application object that the benchmarks' timers and events need, made on first use.

#include <QCoreApplication>

inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* const app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

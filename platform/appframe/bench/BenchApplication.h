#pragma once
// The Qt application object that the benchmarks' timers and events need, made on first use; a
// widget application (offscreen unless told otherwise) for benchmarks of widgets and drawing, and
// one that can hold web views.

#include <QApplication>

#include "platform/appframe/WebView.h"

inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* const app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

inline void ensureWidgetApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance())
        return;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
}

inline void ensureWebApplication()
{
    if (QApplication::instance())
        return;
    appframe::prepareWebEngine();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ensureWidgetApplication();
}

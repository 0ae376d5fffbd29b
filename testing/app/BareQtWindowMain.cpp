// A bare Qt program for benchmarks: it starts, shows an empty main window, prints "shown" once
// the window is exposed and ends.

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(260, 480);
    window.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return;
        std::printf("shown\n");
        std::fflush(stdout);
        QApplication::quit();
    });
    poll.start(0);
    return QApplication::exec();
}

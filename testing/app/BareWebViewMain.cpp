// A bare Qt WebEngine program for benchmarks: it opens <count> windows one after the other, each a
// QWebEngineView loading the page file given, and prints "window <milliseconds>" for each, from the
// view's making to its page's load finished, then ends. The first window's time holds the web
// engine's start.
//
//   bare_web_view <page.html> <count>

#include <QApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    if (argc != 3)
        return 2;
    QUrl const page = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
    int const count = QString::fromLocal8Bit(argv[2]).toInt();
    std::vector<std::unique_ptr<QWebEngineView>> views;
    QElapsedTimer clock;
    std::function<void()> open = [&] {
        clock.start();
        auto& view = views.emplace_back(std::make_unique<QWebEngineView>());
        QObject::connect(view.get(), &QWebEngineView::loadFinished, view.get(), [&](bool ok) {
            std::printf("window %.3f%s\n", static_cast<double>(clock.nsecsElapsed()) / 1e6, ok ? "" : " failed");
            std::fflush(stdout);
            if (!ok || static_cast<int>(views.size()) >= count)
                QApplication::quit();
            else
                QMetaObject::invokeMethod(&application, open, Qt::QueuedConnection);
        });
        view->resize(480, 360);
        view->show();
        view->load(page);
    };
    open();
    int const status = QApplication::exec();
    views.clear();
    return status;
}

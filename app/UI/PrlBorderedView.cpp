#include "app/UI/PrlBorderedView.h"

#include <QEventLoop>
#include <QPainter>

#include "app/UI/PrlWindowAdditions.h"
#include "platform/appframe/Animation.h"

using namespace std::chrono_literals;

void PrlBorderedView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // In Qt's coordinates: the outline leaves the left column undrawn, the top line is the first row.
    painter.setPen(QColor::fromRgbF(0.7451f, 0.7451f, 0.7451f));
    painter.drawRect(QRect(1, 0, width() - 2, height() - 1));
    painter.setPen(QColor::fromRgbF(0.5569f, 0.5569f, 0.5569f));
    painter.drawLine(1, 0, width() - 1, 0);
}

void PrlTransitionHelper::fadeWindow(QWidget* window, QWidget* view, QRect const& frame, bool blank)
{
    auto* const empty = new QWidget;
    empty->resize(frame.size());
    setContentView(window, blank ? empty : view);
    // An animated resize lasts as long as the change needs: a window already at the frame has
    // none to play, and shows the view at once rather than an empty window for the length of one.
    if (window->geometry() != frame) {
        bool ended = false;
        QEventLoop loop;
        appframe::animateFrame(window, frame, 200ms, [&](bool) {
            ended = true;
            loop.quit();
        });
        if (!ended)
            loop.exec();  // events keep flowing meanwhile, as in any modal wait
    }
    if (blank)
        setContentView(window, view);
    delete empty;
}

/*
 * Lays a bubble over the bottom of a picture and repeats this at each resize, through an event
 * filter that the picture owns.
 */
#include "app/Webcam/PrlWebcamBubblePlacement.h"

#include "app/Webcam/PrlStatusBubble.h"

#include <QEvent>
#include <QPointer>

namespace {

constexpr int kHorizontalInset = 20;
constexpr int kVerticalInset = 15;
constexpr int kBubbleHeight = 22;

void place(PrlStatusBubble& bubble, QWidget const& picture)
{
    QRect const inset = picture.rect().adjusted(kHorizontalInset, kVerticalInset, -kHorizontalInset, -kVerticalInset);
    // QRect's bottom() is the last row inside, hence the + 1: a picture 240 high gives 224 + 1 -
    // 22 = 203.
    bubble.setGeometry(inset.x(), inset.bottom() + 1 - kBubbleHeight, inset.width(), kBubbleHeight);
}

class Placement : public QObject {
public:
    Placement(PrlStatusBubble* bubble, QWidget* picture) : QObject(picture), m_bubble(bubble) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The bubble may be destroyed first; the QPointer is then null.
        if (event->type() == QEvent::Resize && m_bubble)
            place(*m_bubble, *static_cast<QWidget*>(watched));
        return false;
    }

private:
    QPointer<PrlStatusBubble> m_bubble;
};

} // namespace

void keepBubbleAlongBottom(PrlStatusBubble* bubble, QWidget* picture)
{
    place(*bubble, *picture);
    picture->installEventFilter(new Placement(bubble, picture));
}

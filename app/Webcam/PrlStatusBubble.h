// The status bubble over a webcam picture: a translucent grey pill with one line of white text
// and, while something is in progress, a spinner on the left and a close button on the right.
// It fades in and out over half a second; a fade or in-progress change asked for while a fade
// runs waits for its end (the last request of each kind wins). Main thread only.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "platform/appframe/Responder.h"
#include "platform/appframe/RunLoop.h"

class QAbstractButton;
class QLabel;

// The small spinning progress indicator of the bubble.
class PrlStatusSpinner : public QWidget {
public:
    explicit PrlStatusSpinner(QWidget* parent);
    ~PrlStatusSpinner() override;
    void startAnimation(QObject* sender);
    void stopAnimation(QObject* sender);
    bool isSpinning() const { return m_timer != nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<appframe::Timer> m_timer;
    int m_phase = 0;
};

class PrlStatusBubble : public QWidget {
public:
    explicit PrlStatusBubble(QRect const& frame, QWidget* parent = nullptr);
    ~PrlStatusBubble() override;

    QString status() const { return m_status; }
    void setStatus(QString const& status);
    bool inProgress() const { return m_inProgress; }
    void setInProgress(bool inProgress);
    appframe::Responder* target() const { return m_target; }
    void setTarget(appframe::Responder* target) { m_target = target; }
    std::string const& action() const { return m_action; }
    void setAction(std::string action) { m_action = std::move(action); }

    void fadeIn(QObject* sender);
    void fadeOut(QObject* sender);
    bool isFading() const { return m_isFading; }

    // The y-up text rectangle of the current look, and the pieces the bubble owns.
    QRectF textRect() const;
    PrlStatusSpinner* progressIndicator() const { return m_progressIndicator; }
    QAbstractButton* closeButton() const { return m_closeButton; }
    // The image view that stands in for the bubble while it fades; null between fades.
    QLabel* fadeOverlay() const;

    // The close button's pictures, 12 × 12: normal or pressed.
    static QImage imageForCloseButton(bool pressed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct FadeRecord;

    void doFade(bool fadeIn);
    void fadeProcess(bool fadeIn);
    void scheduleFadeStep(std::shared_ptr<FadeRecord> record);
    void fadeStep(std::shared_ptr<FadeRecord> const& record);
    void processProgressQueue();
    void drawBubble(QPainter& painter);
    void drawCellsInRect(QPainter& painter, QRectF yUpRect);
    void sendAction(QObject* sender);
    void placeCloseButton();
    void suspendFlushing(bool suspended);

    bool m_inProgress = false;
    appframe::Responder* m_target = nullptr;
    std::string m_action;
    bool m_isFading = false;
    bool m_queueInProgress = false;
    bool m_queuedProgress = false;
    bool m_isQueuedFade = false;
    bool m_queuedFadeIn = false;
    PrlStatusSpinner* m_progressIndicator = nullptr;
    QAbstractButton* m_closeButton = nullptr;
    QString m_status;
    std::shared_ptr<FadeRecord> m_fade;
};

#pragma once
// One tool-tip window for the whole process, placed and timed by the application: a dark,
// translucent panel with rounded corners and white text beside the pointer. It stays while the
// pointer rests exactly where it was when the tip appeared, checked every 2 s, and fades out once
// the pointer has moved. The window takes no input, so clicks pass through it.

#include <QLabel>
#include <QPointF>
#include <QWidget>

#include <memory>
#include <variant>

#include "platform/appframe/Animation.h"
#include "platform/appframe/AttributedString.h"

// The panel: a rounded rectangle leaving an 8-point strip on the left, and a pointer at mid-height
// in that strip once the view is taller than 40.
class PrlTooltipView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class PrlTooltip : public QWidget {
    Q_OBJECT
public:
    // A plain string, an attributed string, or nothing the tip can show.
    using Text = std::variant<std::monostate, QString, appframe::AttributedString>;

    static inline appframe::Duration const defaultDuration = std::chrono::seconds(2);
    static inline appframe::Duration const checkInterval = std::chrono::seconds(2);
    static inline appframe::Duration const fadeDuration = std::chrono::milliseconds(500);

    static PrlTooltip& sharedTooltip();
    // At the pointer, shown at once: plain text centred vertically on it, attributed text with
    // its bottom edge level with it; 10 points to its right.
    static PrlTooltip& tooltipWithString(QString const& text);
    static PrlTooltip& tooltipWithAttributedString(appframe::AttributedString const& text);
    // Plain text goes in the tool-tip font of size 10, white.
    static PrlTooltip& tooltipWithString(QString const& text, QRect const& frame, bool display);
    // Drops any fade and pending check, records the pointer, takes the frame and, when asked,
    // shows the tip for the default duration.
    static PrlTooltip& tooltipWithAttributedString(appframe::AttributedString const& text, QRect const& frame,
                                                   bool display);
    // The text's one-line size plus 20 each way; the zero size stays zero.
    static QSize suggestedSizeForTooltip(Text const& text);
    static QFont tooltipFont();

    void orderFrontWithDuration(appframe::Duration duration);
    Text const& tooltip() const { return m_tooltipObject; }
    // Another kind of object leaves the label as it was.
    void setTooltip(Text const& text);
    QPointF originalLocation() const { return m_originalMouseLocation; }
    void setOriginalMouseLocation(QPointF location) { m_originalMouseLocation = location; }
    bool hasPendingCheck() const { return m_displayTimer && m_displayTimer->isValid(); }
    bool isFading() const { return m_animation && m_animation->isRunning(); }
    QLabel& label() { return *m_textField; }
    QString description() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PrlTooltip();
    void shouldClose();
    void setDisplayTimer(std::shared_ptr<appframe::Timer> timer);
    void setAnimation(std::shared_ptr<appframe::Animation> animation);

    std::shared_ptr<appframe::Timer> m_displayTimer;
    QLabel* m_textField;
    Text m_tooltipObject;
    std::shared_ptr<appframe::Animation> m_animation;
    QPointF m_originalMouseLocation;
};

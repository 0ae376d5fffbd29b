#pragma once
// Counts on the application's icon: badges drawn over the icon's top-right corner (unread
// messages, unread mail), recomposed at every change and set as the icon of the program's windows
// and tray icon; the first badge's count also goes to the launcher count of docks and panels.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>

class QPainter;

#include <functional>
#include <memory>

class PrlDockIconBadge {
public:
    PrlDockIconBadge() = default;

    // The background for a count text of that many characters: the bundle's image of the name,
    // none when there is no such image.
    void setImage(QString const& name, int length);
    void setImage(QImage const& image, int length);
    QImage imageForLength(int length) const { return m_icons.value(length); }

    // From the icon's top-right corner: x to the left, y downwards. Takes effect at the next redraw.
    QPointF location() const { return m_location; }
    void setLocation(QPointF location) { m_location = location; }
    QColor fontColor() const { return m_fontColor; }
    void setFontColor(QColor color) { m_fontColor = std::move(color); }

    qint32 value() const { return m_value; }
    // Stores 0 for a negative count; redraws the icon.
    void setValue(qint32 value);
    void increment() { incrementBy(1); }
    void decrement() { decrementBy(1); }
    // Saturate at the 32-bit limits.
    void incrementBy(qint32 amount);
    void decrementBy(qint32 amount);
    void clear() { setValue(0); }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // The background with the count; null when disabled or when no image fits the count.
    QImage badgeImage() const;
    // Draws that picture with its top-left corner at the point (nothing where there is none).
    void paint(QPainter& painter, QPointF topLeft) const;

    // A badge whose backgrounds are the bundle's images "<prefix>1&2", "<prefix>3", "<prefix>4"
    // and "<prefix>5" (the messages badge: "newMessageBadge" at (0, 0); the mail badge:
    // "newMailBadge" at (0, 75)).
    static std::shared_ptr<PrlDockIconBadge> withImages(QString const& prefix, QPointF location);

    // The background for the current count; null when disabled or when none fits.
    QImage background() const;

private:
    QHash<int, QImage> m_icons;
    QPointF m_location;
    QColor m_fontColor = Qt::white;
    qint32 m_value = 0;
    bool m_enabled = true;
};

class PrlDockIcon {
public:
    static PrlDockIcon& sharedDockIcon();

    // Badges are drawn in the order added, later ones over earlier ones.
    void addBadge(std::shared_ptr<PrlDockIconBadge> badge);
    void removeBadge(std::shared_ptr<PrlDockIconBadge> const& badge);
    void removeAllBadges();
    void clearBadges();
    QList<std::shared_ptr<PrlDockIconBadge>> badges() const { return m_badges; }

    // The application's icon without badges ("NSApplicationIcon" of the bundle unless set).
    QImage originalIcon() const;
    void setOriginalIcon(QImage icon) { m_icon = std::move(icon); }
    QImage iconWithBadges() const;
    void refreshDockIcon();

    // Where the launcher count goes (the desktop's launcher entry unless set, for tests).
    void setLauncherCountSink(std::function<void(qint64)> sink) { m_launcherCount = std::move(sink); }

private:
    PrlDockIcon();
    QList<std::shared_ptr<PrlDockIconBadge>> m_badges;
    QImage m_icon;
    std::function<void(qint64)> m_launcherCount;
};

#pragma once
// A push button whose image carries short text badges in its corners (an unread count): the
// button keeps its unbadged base image and the texts by corner, and rebuilds the image it shows
// from the base image at every badge change. Pressing it doesn't change its look.

#include <QIcon>
#include <QImage>
#include <QMap>

#include "platform/appframe/Controls.h"

class PrlBadgedButton : public appframe::Button {
    Q_OBJECT
public:
    explicit PrlBadgedButton(QString const& title = {}, QWidget* parent = nullptr);

    // Corners as the image badges take them: 0 top right, 1 bottom right, 3 top left, others
    // bottom left. Each change rebuilds the shown image.
    void setBadgeText(QString const& text, int location);
    QString badgeTextForLocation(int location) const { return m_badges.value(location); }
    void clearBadgeTextForLocation(int location);
    void clearBadges();

    // Shows at the next badge change.
    void setOriginalImage(QImage const& image) { m_originalImage = image; }
    QImage originalImage() const { return m_originalImage; }
    // The image shown; setting it directly lasts until the next badge change.
    void setImage(QImage const& image);
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void loadBadges();

    QMap<int, QString> m_badges;
    QImage m_originalImage;
    QImage m_image;
};

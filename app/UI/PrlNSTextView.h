#pragma once
// Views that let clicks pass to the view under them: a text view and an image view for panels
// whose whole content view answers a click.

#include <QImage>
#include <QWidget>

#include "platform/appframe/AttributedString.h"

class PrlNSTextView : public QWidget {
public:
    explicit PrlNSTextView(QWidget* parent = nullptr);
    void setString(appframe::AttributedString string);
    appframe::AttributedString const& string() const { return m_string; }
    // The height the text needs at the view's width.
    qreal neededHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    appframe::AttributedString m_string;
};

class PrlNSImageView : public QWidget {
public:
    explicit PrlNSImageView(QWidget* parent = nullptr);
    // Shown centred, scaled down to fit with its proportions kept.
    void setImage(QImage image);
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

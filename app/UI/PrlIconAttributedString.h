#pragma once
// One line of text with a small image in front: the image as an attachment, a space, then the
// text, the image lowered and the text raised against the baseline so that both look centred.
//
// The image is shown at the icon size; the image itself is a value and stays as it is for its
// other holders.

#include <QImage>
#include <QSize>
#include <QString>

#include "platform/appframe/AttributedString.h"

class PrlIconAttributedString {
public:
    // Every field empty or zero.
    PrlIconAttributedString() = default;
    // Icon size 16 x 16, image offset -3, no attributes.
    PrlIconAttributedString(QString text, QImage icon);

    QString const& text() const { return m_text; }
    void setText(QString text) { m_text = std::move(text); }
    QImage const& icon() const { return m_icon; }
    // Also sets the icon size to the image's own size (0 x 0 without image).
    void setIcon(QImage icon);
    QSize iconSize() const { return m_iconSize; }
    void setIconSize(QSize size) { m_iconSize = size; }
    double offset() const { return m_offset; }
    void setOffset(double offset) { m_offset = offset; }
    appframe::TextAttributes const& attributes() const { return m_attributes; }
    void setAttributes(appframe::TextAttributes attributes) { m_attributes = std::move(attributes); }

    // Attachment, space and text; without icon a blank image of the icon size, which becomes
    // the icon from then on.
    appframe::AttributedString attributedString();

    static constexpr double textOffset = 2;

private:
    QString m_text;
    QImage m_icon;
    QSize m_iconSize;
    double m_offset = 0;
    appframe::TextAttributes m_attributes;
};

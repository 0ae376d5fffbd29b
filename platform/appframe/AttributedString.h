#pragma once
// Text with attributes over ranges of it: font, colours, underline and link. The text is always
// plain: nothing in it is read as markup, so a peer's name or message shows as it stands.

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextCharFormat>
#include <QUrl>

#include <functional>
#include <optional>

class QPainter;
class QTextLayout;

namespace appframe {

// What a range of text looks like; what is unset comes from the place it is drawn in.
struct TextAttributes {
    std::optional<QFont> font;
    std::optional<QColor> foregroundColor;
    std::optional<QColor> backgroundColor;
    bool underline = false;
    QUrl link;

    QTextCharFormat format() const;
    bool operator==(TextAttributes const&) const = default;
};

class AttributedString {
public:
    AttributedString() = default;
    AttributedString(QString text, TextAttributes const& attributes = {});

    QString const& string() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    bool isEmpty() const { return m_text.isEmpty(); }

    // Appends the text with its attributes.
    void append(QString const& text, TextAttributes const& attributes = {});
    void append(AttributedString const& other);
    // Sets the attributes of a range (clipped to the text), replacing what it had there.
    void setAttributes(TextAttributes const& attributes, qsizetype start, qsizetype length);
    // Changes the attributes of the whole text, range by range.
    void updateAttributes(std::function<void(TextAttributes&)> const& change);
    // The attributes at a position (defaults outside the text).
    TextAttributes attributesAt(qsizetype position) const;

    // The size the text takes on one line per paragraph in the font, and drawing it there: the
    // top-left corner of the rectangle (Qt's coordinates), lines wrapped at its width when
    // `wrap`, and the pen's colour where a range sets none.
    QSizeF size(QFont const& font, qreal wrapWidth = -1) const;
    void draw(QPainter& painter, QRectF const& rect, QFont const& font, bool wrap = false) const;

    bool operator==(AttributedString const& other) const;

private:
    void layOut(QTextLayout& layout, QFont const& font, qreal wrapWidth) const;

    struct Run {
        qsizetype start;
        qsizetype length;
        TextAttributes attributes;
    };
    QList<Run> m_runs;  // ordered, not overlapping; where none covers the text it has defaults
    QString m_text;
};

} // namespace appframe

#pragma once
// Text with attributes in runs: font, colours, underline, link, baseline offset and attachments
// (an image standing as one object-replacement character), converted to and from QTextDocument
// without loss of these attributes, and drawn. The text is always plain: nothing in it is read as
// markup, so a peer's name or message shows as it stands.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

class QPainter;
class QTextCharFormat;
class QTextCursor;
class QTextDocument;
class QTextLayout;

namespace appframe {

struct TextAttributes {
    std::optional<QFont> font;
    std::optional<QColor> color;
    std::optional<QColor> backgroundColor;
    bool underline = false;
    QUrl link;
    double baselineOffset = 0;  // points, up
    // An attachment's picture and the size it is shown at; only on its one character.
    QImage attachment;
    QSize attachmentSize;

    bool operator==(TextAttributes const& other) const;
};

class AttributedString {
public:
    struct Run {
        int start = 0;
        int length = 0;
        TextAttributes attributes;
        bool operator==(Run const& other) const = default;
    };

    AttributedString() = default;
    explicit AttributedString(QString text, TextAttributes attributes = {});
    // One attachment character showing the image at the size (its own size when empty).
    static AttributedString withAttachment(QImage const& image, QSize size = {});

    // The characters; an attachment is U+FFFC.
    QString const& string() const { return m_text; }
    int length() const { return static_cast<int>(m_text.size()); }
    bool isEmpty() const { return m_text.isEmpty(); }
    // The runs in order, adjacent runs of equal attributes merged; none for an empty string.
    std::vector<Run> const& runs() const { return m_runs; }
    // The attributes at the index (which must be inside the string).
    TextAttributes const& attributesAt(int index) const;

    void append(AttributedString const& other);
    void insert(int position, AttributedString const& other);
    void replaceCharacters(int start, int length, AttributedString const& with);
    // Sets the attributes of the range; changes them with a function of the old ones.
    void setAttributes(int start, int length, TextAttributes const& attributes);
    template <class Change>
    void changeAttributes(int start, int length, Change const& change);
    AttributedString substring(int start, int length) const;

    // Into a document (replacing its text) or at a cursor, and back from a document.
    void toTextDocument(QTextDocument& document) const;
    void insertAt(QTextCursor& cursor) const;
    static AttributedString fromTextDocument(QTextDocument const& document);

    // The size the text takes on one line per paragraph in the font (lines wrapped at the width
    // when one is given), and drawing it so: at the rectangle's top-left corner, clipped to it,
    // with the painter's pen where a run sets no colour.
    QSizeF size(QFont const& font, qreal wrapWidth = -1) const;
    void draw(QPainter& painter, QRectF const& rect, QFont const& font, bool wrap = false) const;

    static QTextCharFormat charFormat(TextAttributes const& attributes);
    static TextAttributes attributes(QTextCharFormat const& format);

    bool operator==(AttributedString const& other) const { return m_text == other.m_text && m_runs == other.m_runs; }

private:
    void normalize();
    std::vector<TextAttributes> perCharacter() const;
    void rebuild(std::vector<TextAttributes> const& attributes);
    void layOut(QTextLayout& layout, QFont const& font, qreal wrapWidth) const;

    QString m_text;
    std::vector<Run> m_runs;
};

template <class Change>
void AttributedString::changeAttributes(int start, int length, Change const& change)
{
    std::vector<TextAttributes> each = perCharacter();
    for (int at = std::max(0, start); at < std::min(this->length(), start + length); ++at)
        change(each[at]);
    rebuild(each);
}

} // namespace appframe

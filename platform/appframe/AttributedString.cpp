/*
 * Holds a text together with the attributes of its characters, edits both in step, measures and
 * paints them with QTextLayout, and carries them to and from QTextDocument. The attributes sit in
 * runs that cover the text in order without gaps, neighbours with equal attributes being joined.
 * Replacing characters spreads the runs to one entry per character, changes that list and the text
 * alike, and folds it up again; substring and document reading collect pieces and leave their
 * offsets to normalize(). charFormat() serves both painting and documents, and attributes() is its
 * reverse when a document is read back.
 */
#include "platform/appframe/AttributedString.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextLayout>

#include <limits>

namespace appframe {

namespace {

// Each picture takes exactly one position of the text, so offsets and run lengths count it like an
// ordinary character.
QChar const attachmentCharacter(QChar::ObjectReplacementCharacter);

// The offset in points, which Qt's own baseline offset (a percentage of the font's height) does
// not keep exactly.
constexpr int baselineProperty = QTextFormat::UserProperty + 1;
// The picture itself travels in the character format, so attributes() can return it without
// looking it up among the document's resources.
constexpr int attachmentProperty = QTextFormat::UserProperty + 2;

} // namespace

// Decides which neighbouring runs are joined. Two equal pictures side by side become one run of
// length 2, which is why the code that paints or inserts attachments goes through a run character
// by character.
bool TextAttributes::operator==(TextAttributes const& other) const
{
    return font == other.font && color == other.color && backgroundColor == other.backgroundColor && underline == other.underline && link == other.link &&
           baselineOffset == other.baselineOffset && attachment == other.attachment && attachmentSize == other.attachmentSize;
}

AttributedString::AttributedString(QString text, TextAttributes attributes) : m_text(std::move(text))
{
    // An empty text gets no run and its attributes are dropped, which keeps the rule that no run
    // has length zero.
    if (!m_text.isEmpty())
        m_runs.push_back({0, length(), std::move(attributes)});
}

AttributedString AttributedString::withAttachment(QImage const& image, QSize size)
{
    TextAttributes attributes;
    attributes.attachment = image;
    // QSize::isEmpty() holds when either side is zero or less, so 40 by 0 for a 16 by 16 picture
    // gives 16 by 16.
    attributes.attachmentSize = size.isEmpty() ? image.size() : size;
    return AttributedString(QString(attachmentCharacter), attributes);
}

// The index must lie inside the text; an empty string has no valid index. The reference points
// into the runs, so it must not be kept across an edit.
TextAttributes const& AttributedString::attributesAt(int index) const
{
    // Testing the end alone is enough because the runs are in order: with runs {0,3} and {3,2},
    // index 3 fails 3 < 3 and is found by 3 < 5.
    auto const run = std::ranges::find_if(m_runs, [index](Run const& each) { return index < each.start + each.length; });
    Q_ASSERT(run != m_runs.end());
    return run->attributes;
}

// Spreads the runs so that an entry's index is the text offset: lengths 2 of A and 1 of B give A,
// A, B.
std::vector<TextAttributes> AttributedString::perCharacter() const
{
    std::vector<TextAttributes> each;
    each.reserve(m_text.size());
    for (Run const& run : m_runs)
        each.insert(each.end(), run.length, run.attributes);
    return each;
}

// The reverse of perCharacter(): A, A, B becomes {0,2} and {2,1}. It does not touch the text, so
// the list must have one entry for each character that m_text holds.
void AttributedString::rebuild(std::vector<TextAttributes> const& attributes)
{
    m_runs.clear();
    for (int at = 0; at < static_cast<int>(attributes.size()); ++at) {
        if (!m_runs.empty() && m_runs.back().attributes == attributes[at])
            ++m_runs.back().length;
        else
            m_runs.push_back({at, 1, attributes[at]});
    }
}

// Makes runs valid from their order and lengths alone; the old start values are ignored, so
// callers may push runs with start 0.
void AttributedString::normalize()
{
    std::vector<Run> merged;
    for (Run& run : m_runs) {
        // Empty runs go before the comparison, so the runs around them can meet: A of 2, B of 0
        // and A of 3 become a single A of 5.
        if (run.length <= 0)
            continue;
        if (!merged.empty() && merged.back().attributes == run.attributes)
            merged.back().length += run.length;
        else
            merged.push_back(std::move(run));
    }
    int start = 0;
    for (Run& run : merged) {
        run.start = start;
        start += run.length;
    }
    m_runs = std::move(merged);
}

void AttributedString::append(AttributedString const& other)
{
    insert(length(), other);
}

void AttributedString::insert(int position, AttributedString const& other)
{
    replaceCharacters(position, 0, other);
}

void AttributedString::replaceCharacters(int start, int length, AttributedString const& with)
{
    // The start is limited first because the room for the length depends on it. In a text of 5,
    // start 3 with length 10 removes 2 characters, and start 9 becomes 5 with length 0, an append.
    start = std::clamp(start, 0, this->length());
    length = std::clamp(length, 0, this->length() - start);
    std::vector<TextAttributes> each = perCharacter();
    std::vector<TextAttributes> const inserted = with.perCharacter();
    each.erase(each.begin() + start, each.begin() + start + length);
    each.insert(each.begin() + start, inserted.begin(), inserted.end());
    // The text takes the same edit as the list, so both have equal size when rebuild() makes the
    // runs.
    m_text.replace(start, length, with.m_text);
    rebuild(each);
}

void AttributedString::setAttributes(int start, int length, TextAttributes const& attributes)
{
    // Overwrites the whole set instead of merging: a field left unset in the new attributes is
    // cleared, an attachment's picture included.
    changeAttributes(start, length, [&attributes](TextAttributes& each) { each = attributes; });
}

AttributedString AttributedString::substring(int start, int length) const
{
    start = std::clamp(start, 0, this->length());
    length = std::clamp(length, 0, this->length() - start);
    AttributedString part;
    part.m_text = m_text.mid(start, length);
    // Keeps the overlap of each run with the range, shifted to the new beginning. For runs {0,4}
    // and {4,3}, substring(2, 3) gives {0,2} and {2,1}.
    for (Run const& run : m_runs) {
        int const from = std::max(run.start, start), to = std::min(run.start + run.length, start + length);
        if (from < to)
            part.m_runs.push_back({from - start, to - from, run.attributes});
    }
    part.normalize();
    return part;
}

// Drawing -------------------------------------------------------------------------------------

void AttributedString::layOut(QTextLayout& layout, QFont const& font, qreal wrapWidth) const
{
    // A line separator breaks the line as a new line does and keeps the runs' offsets. An
    // attachment lays out as a space spaced out to the picture's width, which draw() paints over.
    QString text = QString(m_text).replace(u'\n', QChar::LineSeparator);
    QList<QTextLayout::FormatRange> formats;
    for (Run const& run : m_runs) {
        QTextCharFormat format = charFormat(run.attributes);
        if (!run.attributes.attachment.isNull()) {
            for (int at = run.start; at < run.start + run.length; ++at)
                if (text[at] == attachmentCharacter)
                    text[at] = u' ';
            QFontMetricsF const metrics(run.attributes.font.value_or(font));
            format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            // Absolute letter spacing is added to the character's own advance: for a picture 40
            // wide and a space of 4, the spacing is 36 and the position takes 40.
            format.setFontLetterSpacing(run.attributes.attachmentSize.width() - metrics.horizontalAdvance(u' '));
        }
        formats.append({run.start, run.length, format});
    }
    layout.setText(text);
    layout.setFont(font);
    layout.setFormats(formats);
    QTextOption option;
    // A width of zero or less means no wrapping. With wrapping, a word longer than the line is
    // broken inside.
    option.setWrapMode(wrapWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A line is laid out before its height is read: unwrapped, it runs to its line break.
        if (wrapWidth > 0)
            line.setLineWidth(wrapWidth);
        else
            line.setNumColumns(std::numeric_limits<int>::max());
        // Lines are stacked by hand, since QTextLayout does not place them: three lines of height
        // 14 get the tops 0, 14 and 28.
        line.setPosition({0, height});
        height += line.height();
    }
    layout.endLayout();
}

QSizeF AttributedString::size(QFont const& font, qreal wrapWidth) const
{
    QTextLayout layout;
    // Shares the layout code with draw(), so the size fits the painting when the font is the same
    // and the wrap width is that of the rectangle, or not positive for unwrapped text.
    layOut(layout, font, wrapWidth);
    return layout.boundingRect().size();
}

void AttributedString::draw(QPainter& painter, QRectF const& rect, QFont const& font, bool wrap) const
{
    QTextLayout layout;
    layOut(layout, font, wrap ? rect.width() : -1);
    painter.save();
    // Intersecting keeps a clip the caller has set; text and pictures beyond the rectangle are cut
    // off.
    painter.setClipRect(rect, Qt::IntersectClip);
    layout.draw(&painter, rect.topLeft());
    // The attachments' pictures, standing on the baseline raised by their offset.
    for (Run const& run : m_runs) {
        if (run.attributes.attachment.isNull())
            continue;
        for (int at = run.start; at < run.start + run.length; ++at) {
            QTextLine const line = layout.lineForTextPosition(at);
            if (!line.isValid())
                continue;
            QSizeF const size = run.attributes.attachmentSize.isEmpty() ? QSizeF(run.attributes.attachment.size())
                                                                        : QSizeF(run.attributes.attachmentSize);
            QPointF const baseline = rect.topLeft() + QPointF(line.cursorToX(at), line.y() + line.ascent());
            // The top is the baseline less height and offset. With the baseline at 12, a height of
            // 16 and an offset of 2, the picture runs from -6 to 10, its foot 2 above the
            // baseline.
            painter.drawImage(QRectF(baseline - QPointF(0, size.height() + run.attributes.baselineOffset), size),
                              run.attributes.attachment);
        }
    }
    painter.restore();
}

// Documents -----------------------------------------------------------------------------------

QTextCharFormat AttributedString::charFormat(TextAttributes const& attributes)
{
    QTextCharFormat format;
    if (!attributes.attachment.isNull()) {
        QTextImageFormat image;
        image.setWidth(attributes.attachmentSize.width());
        image.setHeight(attributes.attachmentSize.height());
        image.setProperty(attachmentProperty, attributes.attachment);
        // The assignment replaces the whole format, so it has to come before the font, the colours
        // and the rest are set.
        format = image;
    }
    if (attributes.font)
        format.setFont(*attributes.font, QTextCharFormat::FontPropertiesAll);
    if (attributes.color)
        format.setForeground(*attributes.color);
    if (attributes.backgroundColor)
        format.setBackground(*attributes.backgroundColor);
    // Follows the font because setting all font properties also writes the font's own underline.
    if (attributes.underline)
        format.setFontUnderline(true);
    if (attributes.link.isValid()) {
        format.setAnchor(true);
        format.setAnchorHref(attributes.link.toString());
    }
    if (attributes.baselineOffset != 0) {
        format.setProperty(baselineProperty, attributes.baselineOffset);
        QFontMetricsF const metrics(attributes.font.value_or(QFont()));
        // Qt takes a percentage of the font's height: an offset of 3 at height 15 gives 20. The
        // lower bound of 1 prevents a division by zero.
        format.setBaselineOffset(100.0 * attributes.baselineOffset / std::max(1.0, metrics.height()));
    }
    return format;
}

// Properties absent from the format leave their attributes unset, so the text still follows the
// font and colour given at drawing.
TextAttributes AttributedString::attributes(QTextCharFormat const& format)
{
    TextAttributes attributes;
    // Only a family or a point size counts as a font; a format that sets just the weight yields
    // none.
    if (format.hasProperty(QTextFormat::FontFamilies) || format.hasProperty(QTextFormat::FontPointSize))
        attributes.font = format.font();
    if (format.hasProperty(QTextFormat::ForegroundBrush))
        attributes.color = format.foreground().color();
    if (format.hasProperty(QTextFormat::BackgroundBrush))
        attributes.backgroundColor = format.background().color();
    attributes.underline = format.fontUnderline();
    if (format.isAnchor() && !format.anchorHref().isEmpty())
        attributes.link = QUrl(format.anchorHref());
    if (format.hasProperty(baselineProperty))
        attributes.baselineOffset = format.doubleProperty(baselineProperty);
    if (format.isImageFormat()) {
        QTextImageFormat const image = format.toImageFormat();
        // An image format without this property gives a null picture, and its character then
        // counts as having no attachment.
        attributes.attachment = qvariant_cast<QImage>(format.property(attachmentProperty));
        attributes.attachmentSize = QSize(qRound(image.width()), qRound(image.height()));
    }
    return attributes;
}

void AttributedString::insertAt(QTextCursor& cursor) const
{
    for (Run const& run : m_runs) {
        QTextCharFormat const format = charFormat(run.attributes);
        if (!run.attributes.attachment.isNull()) {
            // One image for each attachment character, named by the picture's key.
            QString const name = QStringLiteral("attachment:%1").arg(run.attributes.attachment.cacheKey());
            // Copies of a picture that share their data have the same cache key and so the same
            // resource name.
            cursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), run.attributes.attachment);
            QTextImageFormat image = format.toImageFormat();
            image.setName(name);
            for (int at = 0; at < run.length; ++at)
                cursor.insertImage(image);
            continue;
        }
        // Line breaks of the text become the document's block breaks.
        QStringList const lines = m_text.mid(run.start, run.length).split(u'\n');
        // "ab\ncd" inserts "ab", a block and "cd". A run ending in a line break yields an empty
        // last part, so that break is still inserted.
        for (int line = 0; line < lines.size(); ++line) {
            if (line > 0)
                cursor.insertBlock(QTextBlockFormat(), format);
            cursor.insertText(lines[line], format);
        }
    }
}

void AttributedString::toTextDocument(QTextDocument& document) const
{
    document.clear();
    QTextCursor cursor(&document);
    insertAt(cursor);
}

AttributedString AttributedString::fromTextDocument(QTextDocument const& document)
{
    AttributedString result;
    // The first block adds no break, so blocks "a" and "b" read back as "a\nb", and an empty block
    // adds only its break.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) {
            // The break before a block has the character format that the block keeps.
            result.m_text += u'\n';
            result.m_runs.push_back({0, 1, attributes(block.charFormat())});
        }
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            QTextFragment const part = fragment.fragment();
            if (!part.isValid())
                continue;
            result.m_text += part.text();
            // An image's fragment text is the object replacement character, so its length fits the
            // run. The start of 0 holds only until normalize() below.
            result.m_runs.push_back({0, part.length(), attributes(part.charFormat())});
        }
    }
    result.normalize();
    return result;
}

} // namespace appframe

#include "platform/appframe/AttributedString.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace appframe {

QTextCharFormat TextAttributes::format() const
{
    QTextCharFormat format;
    if (font)
        format.setFont(*font);
    if (foregroundColor)
        format.setForeground(*foregroundColor);
    if (backgroundColor)
        format.setBackground(*backgroundColor);
    if (underline || !link.isEmpty())
        format.setFontUnderline(true);
    return format;
}

AttributedString::AttributedString(QString text, TextAttributes const& attributes) : m_text(std::move(text))
{
    if (!m_text.isEmpty() && attributes != TextAttributes())
        m_runs.append({0, m_text.size(), attributes});
}

void AttributedString::append(QString const& text, TextAttributes const& attributes)
{
    qsizetype const start = m_text.size();
    m_text += text;
    if (!text.isEmpty() && attributes != TextAttributes())
        m_runs.append({start, text.size(), attributes});
}

void AttributedString::append(AttributedString const& other)
{
    qsizetype const offset = m_text.size();
    m_text += other.m_text;
    for (Run run : other.m_runs) {
        run.start += offset;
        m_runs.append(run);
    }
}

void AttributedString::setAttributes(TextAttributes const& attributes, qsizetype start, qsizetype length)
{
    qsizetype const end = std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), 0, m_text.size());
    start = std::clamp<qsizetype>(start, 0, end);
    QList<Run> runs;
    for (Run const& run : m_runs) {
        qsizetype const runEnd = run.start + run.length;
        if (run.start < start)
            runs.append({run.start, std::min(runEnd, start) - run.start, run.attributes});
        if (runEnd > end)
            runs.append({std::max(run.start, end), runEnd - std::max(run.start, end), run.attributes});
    }
    if (end > start)
        runs.append({start, end - start, attributes});
    std::ranges::sort(runs, {}, &Run::start);
    m_runs = std::move(runs);
}

void AttributedString::updateAttributes(std::function<void(TextAttributes&)> const& change)
{
    QList<Run> runs;
    qsizetype covered = 0;
    for (Run const& run : m_runs) {
        if (run.start > covered)
            runs.append({covered, run.start - covered, {}});
        runs.append(run);
        covered = run.start + run.length;
    }
    if (covered < m_text.size())
        runs.append({covered, m_text.size() - covered, {}});
    for (Run& run : runs)
        change(run.attributes);
    m_runs = std::move(runs);
}

TextAttributes AttributedString::attributesAt(qsizetype position) const
{
    for (Run const& run : m_runs) {
        if (position >= run.start && position < run.start + run.length)
            return run.attributes;
    }
    return {};
}

void AttributedString::layOut(QTextLayout& layout, QFont const& font, qreal wrapWidth) const
{
    // A line separator breaks the line as a new line does and keeps the runs' offsets.
    layout.setText(QString(m_text).replace(u'\n', QChar::LineSeparator));
    layout.setFont(font);
    QList<QTextLayout::FormatRange> formats;
    for (Run const& run : m_runs)
        formats.append({static_cast<int>(run.start), static_cast<int>(run.length), run.attributes.format()});
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(wrapWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (wrapWidth > 0)
            line.setLineWidth(wrapWidth);
        line.setPosition({0, height});
        height += line.height();
    }
    layout.endLayout();
}

QSizeF AttributedString::size(QFont const& font, qreal wrapWidth) const
{
    QTextLayout layout;
    layOut(layout, font, wrapWidth);
    return layout.boundingRect().size();
}

void AttributedString::draw(QPainter& painter, QRectF const& rect, QFont const& font, bool wrap) const
{
    QTextLayout layout;
    layOut(layout, font, wrap ? rect.width() : -1);
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    layout.draw(&painter, rect.topLeft());
    painter.restore();
}

bool AttributedString::operator==(AttributedString const& other) const
{
    if (m_text != other.m_text)
        return false;
    for (qsizetype position = 0; position < m_text.size(); ++position) {
        if (!(attributesAt(position) == other.attributesAt(position)))
            return false;
    }
    return true;
}

} // namespace appframe

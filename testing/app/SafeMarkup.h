#pragma once
// What the markup converter promises of its HTML (app/Conversations/Model/PrlLProcessor.h), for its
// tests and fuzz target: no tag but its own (a span whose style has only the formatting
// properties, with a font family of letters of any script, an anchor to an http, https or mailto
// address, their ends, a line break, a picture of the program's smileys whose texts are escaped),
// and text between tags that holds no "<", ">", quote or "&" other than an entity's, so that
// nothing opens an element or attribute.

#include <QRegularExpression>
#include <QString>

namespace safe_markup {

// Empty for HTML that keeps the promise; otherwise the first piece that breaks it.
inline QString breach(QString const& html)
{
    static QRegularExpression const tag(QStringLiteral("<[^>]*>"));
    static QRegularExpression const allowed(QStringLiteral(
        "^(?:<br />|</span>|</a>|"
        "<img src=\"x-orvaneicon://smiley/[a-z]+\" alt=\"(?:[^\"'<>&]|&(?:amp|lt|gt|quot|#39);)*\" "
        "title=\"(?:[^\"'<>&]|&(?:amp|lt|gt|quot|#39);)*\" width=\"18\" height=\"18\">|<a href=\"(?:https?://|mailto:)[^\"'<>]*\">|"
        "<span style=\"(?:(?:font-weight: bold|font-style: italic|text-decoration: underline|color: #[0-9a-f]{6}|"
        "font-family: '[\\p{L}\\p{N} ._,-]*'|font-size: \\d+pt);? ?)+\">)$"));
    static QRegularExpression const unsafeText(QStringLiteral("[<>\"']|&(?!(?:amp|lt|gt|quot|#39);)"));
    qsizetype textStart = 0;
    auto const text = [&](qsizetype end) {
        QString const run = html.mid(textStart, end - textStart);
        return run.contains(unsafeText) ? QStringLiteral("text ") + run : QString();
    };
    for (auto match = tag.globalMatch(html); match.hasNext();) {
        QRegularExpressionMatch const found = match.next();
        if (QString const wrong = text(found.capturedStart()); !wrong.isEmpty())
            return wrong;
        if (!allowed.match(found.captured()).hasMatch())
            return QStringLiteral("tag ") + found.captured();
        textStart = found.capturedEnd();
    }
    return text(html.size());
}

} // namespace safe_markup

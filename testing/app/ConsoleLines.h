#pragma once
// The lines of a run's standard error that the run may show: none of the program's (its
// diagnostics go to its log), only what a sanitizer build's runtime prints about itself.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

inline QStringList linesOutsideTheAllowedSet(QString const& errors)
{
    // LeakSanitizer's table of the suppressions it used, at the end of a sanitizer build's run.
    static QRegularExpression const allowed(QStringLiteral(
        "^(-{20,}|Suppressions used:|\\s+count\\s+bytes\\s+template|\\s+\\d+\\s+\\d+\\s+\\S+)$"));
    QStringList outside;
    for (QString const& line : errors.split(u'\n', Qt::SkipEmptyParts))
        if (!allowed.match(line).hasMatch())
            outside << line;
    return outside;
}

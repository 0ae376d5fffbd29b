/*
 * Reads and writes the main group of a .desktop file as a map of keys to plain values. Exec
 * carries two layers of quoting, which must be undone in the reverse order: execQuoted and then
 * escaped when writing, unescaped and then execArguments when reading. The argument a$b becomes
 * "a\$b" in the map and "a\\$b" in the file. Comments and other groups are dropped by parse, so
 * writing a parsed entry back loses them.
 */
#include "platform/desktop/DesktopEntry.h"

#include <QFile>

#include "platform/appframe/FileReplacement.h"

namespace platform::desktop {
namespace {

QString const group = QStringLiteral("[Desktop Entry]");
qint64 const largestFile = 1024 * 1024;

// One pass from left to right, so an escaped backslash followed by n stays a backslash and an n
// instead of turning into a line break. A lone backslash at the end is kept.
QString unescaped(QString const& value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        QChar const c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            text += c;
            continue;
        }
        QChar const next = value[++i];
        text += next == u's' ? QChar(u' ') : next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t')
              : next == u'r' ? QChar(u'\r') : next;  // "\\" and "\;" give the character itself
    }
    return text;
}

// Leading and trailing spaces are escaped too, since a reader trims white space.
QString escaped(QString const& value)
{
    QString text;
    // In a value of spaces only, first equals the size and the loop below stops at once, so every
    // space counts as leading and is escaped.
    qsizetype const first = std::find_if(value.begin(), value.end(), [](QChar c) { return !c.isSpace(); }) - value.begin();
    qsizetype last = value.size();
    while (last > first && value[last - 1].isSpace())
        --last;
    for (qsizetype i = 0; i < value.size(); ++i) {
        QChar const c = value[i];
        bool const edge = i < first || i >= last;
        text += c == u'\\' ? QStringLiteral("\\\\") : c == u'\n' ? QStringLiteral("\\n") : c == u'\t' ? QStringLiteral("\\t")
              : c == u'\r' ? QStringLiteral("\\r") : edge && c == u' ' ? QStringLiteral("\\s") : QString(c);
    }
    return text;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::read(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestFile)
        return std::nullopt;
    return parse(file.readAll());
}

std::optional<DesktopEntry> DesktopEntry::parse(QByteArray const& content)
{
    if (content.size() > largestFile)
        return std::nullopt;
    DesktopEntry entry;
    bool inGroup = false;
    bool found = false;
    for (QString const& raw : QString::fromUtf8(content).split(u'\n')) {
        QString const line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == group;
            found = found || inGroup;
            continue;
        }
        qsizetype const equals = line.indexOf(u'=');
        // An equals sign at 0 means an empty key and -1 none at all; both lines are skipped.
        if (!inGroup || line.startsWith(u'#') || equals <= 0)
            continue;
        QString const key = line.left(equals).trimmed();
        // The first of several lines with the same key wins.
        if (!key.isEmpty() && !entry.values.contains(key))
            entry.values.insert(key, unescaped(line.mid(equals + 1).trimmed()));
    }
    if (!found)
        return std::nullopt;
    return entry;
}

QString DesktopEntry::text() const
{
    QString text = group + u'\n';
    for (auto it = values.begin(); it != values.end(); ++it)
        text += it.key() + u'=' + escaped(it.value()) + u'\n';
    return text;
}

bool DesktopEntry::write(QString const& path) const
{
    std::optional<QString> const failure = appframe::replaceFile(path, text().toUtf8());
    if (failure)
        qWarning("%s", qPrintable(*failure));
    return !failure;
}

QStringList DesktopEntry::list(QString const& key) const
{
    // Empty parts are skipped, so the closing ';' of "a;b;" adds no third item.
    return values.value(key).split(u';', Qt::SkipEmptyParts);
}

QStringList DesktopEntry::execArguments() const
{
    QStringList arguments;
    QString current;
    bool quoted = false;
    // Tells an empty quoted argument from no argument: "" yields one empty string, while a run of
    // spaces yields nothing. Quoted and plain pieces that touch join into one argument, and an
    // unclosed quote runs to the end.
    bool started = false;
    QString const exec = values.value(QStringLiteral("Exec"));
    for (qsizetype i = 0; i < exec.size(); ++i) {
        QChar const c = exec[i];
        if (quoted && c == u'\\' && i + 1 < exec.size()) {
            current += exec[++i];
        } else if (c == u'"') {
            quoted = !quoted;
            started = true;
        } else if (!quoted && c.isSpace()) {
            if (started)
                arguments << current;
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        arguments << current;
    // Only the doubled percent sign is resolved; field codes such as %f stay in the arguments.
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

QString execQuoted(QString const& argument)
{
    static QString const reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString text = argument;
    // Doubled to match execArguments, which halves it again. A percent sign alone does not call
    // for quotes: 50% becomes 50%%.
    text.replace(u'%', QStringLiteral("%%"));
    // An empty argument needs the quotes too, or execArguments would not see it.
    bool const needsQuotes = text.isEmpty() || std::any_of(text.begin(), text.end(), [](QChar c) {
                                 return reserved.contains(c);
                             });
    if (!needsQuotes)
        return text;
    QString quoted = QStringLiteral("\"");
    for (QChar const c : text) {
        // Of the reserved characters only these four take a backslash inside the quotes; a space
        // or '&' is covered by the quotes themselves.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

} // namespace platform::desktop

#include "app/Conversations/Model/PrlLProcessor.h"

#include <QStringView>

#include <algorithm>

#include "app/Conversations/Model/PrlSmileys.h"

namespace {

QChar const esc(0x1B);
// A code longer than this (ESC, "[", up to the "m") is malformed.
constexpr qsizetype maximumCodeLength = 12;
// A tag longer than this is text.
constexpr qsizetype maximumTagLength = 256;

struct Style {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QString color;   // "#rrggbb" or empty
    QString face;    // checked family name or empty
    int size = 0;    // points, 0 for none
    bool operator==(Style const&) const = default;
    bool plain() const { return *this == Style{}; }
};

bool isHex(QStringView text)
{
    return std::ranges::all_of(text, [](QChar c) { return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f'); });
}

// "#rrggbb", or empty.
QString checkedColor(QStringView text)
{
    if (text.size() == 7 && text[0] == u'#' && isHex(text.mid(1)))
        return text.toString().toLower();
    return {};
}

// A family name of letters, digits, blanks and "-_.,", or empty.
QString checkedFace(QStringView text)
{
    bool const plain = text.size() <= 64 && std::ranges::all_of(text, [](QChar c) {
        return c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_' || c == u'.' || c == u',';
    });
    return plain ? text.trimmed().toString() : QString();
}

// What an address runs over, and what ends a sentence after one.
bool inAddress(QChar c)
{
    ushort const u = c.unicode();
    return u > 0x20 && u != '"' && u != '\'' && u != '<' && u != '>' && u != '`';
}

bool endsSentence(QChar c)
{
    ushort const u = c.unicode();
    return u == '.' || u == ',' || u == ';' || u == ':' || u == '!' || u == '?' || u == ')';
}

void appendEscaped(QString& out, QChar c)
{
    switch (c.unicode()) {
    case '&': out += QLatin1String("&amp;"); break;
    case '<': out += QLatin1String("&lt;"); break;
    case '>': out += QLatin1String("&gt;"); break;
    case '"': out += QLatin1String("&quot;"); break;
    case '\'': out += QLatin1String("&#39;"); break;
    case '\n': out += QLatin1String("<br />"); break;
    default:
        if (c.unicode() >= 0x20 || c == u'\t')
            out += c;
    }
}

bool needsEscape(QChar c)
{
    ushort const u = c.unicode();
    return u < 0x20 || u == '&' || u == '<' || u == '>' || u == '"' || u == '\'';
}

// Copies the clean stretches whole, escaping the characters between them.
void appendEscaped(QString& out, QStringView text)
{
    qsizetype clean = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (!needsEscape(text[at]))
            continue;
        out += text.mid(clean, at - clean);
        appendEscaped(out, text[at]);
        clean = at + 1;
    }
    out += text.mid(clean);
}

// Plain text keeps line ends and tabs of the control characters: the clean stretches go whole.
void appendPrintable(QString& out, QStringView text)
{
    qsizetype clean = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        char16_t const u = text[at].unicode();
        if (u >= 0x20 || u == '\n' || u == '\t')
            continue;
        out += text.mid(clean, at - clean);
        clean = at + 1;
    }
    out += text.mid(clean);
}

// The attributes of a tag's text after its name, name=value with the value quoted or not, in one
// pass; a value that is not closed ends the reading.
template <class Visit>
void forEachAttribute(QStringView tag, Visit visit)
{
    qsizetype at = 0;
    auto const skipBlanks = [&] {
        while (at < tag.size() && tag[at].isSpace())
            ++at;
    };
    while (at < tag.size() && !tag[at].isSpace())
        ++at;
    while (true) {
        skipBlanks();
        qsizetype const nameStart = at;
        while (at < tag.size() && !tag[at].isSpace() && tag[at] != u'=')
            ++at;
        QStringView const name = tag.mid(nameStart, at - nameStart);
        skipBlanks();
        if (name.isEmpty() || at >= tag.size() || tag[at] != u'=')
            return;
        ++at;
        skipBlanks();
        if (at < tag.size() && (tag[at] == u'"' || tag[at] == u'\'')) {
            qsizetype const end = tag.indexOf(tag[at], at + 1);
            if (end < 0)
                return;
            visit(name, tag.mid(at + 1, end - at - 1));
            at = end + 1;
        } else {
            qsizetype const start = at;
            while (at < tag.size() && !tag[at].isSpace())
                ++at;
            visit(name, tag.mid(start, at - start));
        }
    }
}

// One pass over the markup: codes and tags change the style, everything else is text.
class Converter {
public:
    Converter(QStringView markup, bool html, bool spans, bool links, bool smileys = false)
        : m_markup(markup), m_html(html), m_spans(spans), m_links(links), m_smileys(smileys)
    {
        m_out.reserve(markup.size() + markup.size() / 4);
    }

    QString run()
    {
        qsizetype textStart = 0;
        for (qsizetype at = nextCodeOrTag(0); at < m_markup.size(); at = nextCodeOrTag(at)) {
            // The text before goes out in the style it had.
            text(m_markup.mid(textStart, at - textStart));
            textStart = at;
            qsizetype const consumed = m_markup[at] == esc ? code(at) : tag(at);
            at += std::max<qsizetype>(consumed, 1);
            if (consumed > 0)
                textStart = at;
        }
        text(m_markup.mid(textStart));
        closeSpan();
        return m_out;
    }

private:
    // Where the next ESC or "<" is from the position on, the end when there is none; each is
    // searched for again only once passed.
    qsizetype nextCodeOrTag(qsizetype from)
    {
        auto const next = [&](QChar c, qsizetype& found) {
            if (found < from) {
                found = m_markup.indexOf(c, from);
                if (found < 0)
                    found = m_markup.size();
            }
            return found;
        };
        return std::min(next(esc, m_nextCode), next(u'<', m_nextTag));
    }

    // The length of the code at the position (a malformed one is the ESC alone, dropped).
    qsizetype code(qsizetype at)
    {
        qsizetype const end = m_markup.mid(at, maximumCodeLength).indexOf(u'm');
        if (at + 1 >= m_markup.size() || m_markup[at + 1] != u'[' || end < 0)
            return 1;
        QStringView const body = m_markup.mid(at + 2, end - 2);
        bool const off = body.startsWith(u'x');
        QStringView const which = off ? body.mid(1) : body;
        if (which == u"1")
            m_style.bold = !off;
        else if (which == u"2")
            m_style.italic = !off;
        else if (which == u"4")
            m_style.underline = !off;
        else if (!off && which.size() == 7 && which[0] == u'#')
            m_style.color = checkedColor(which);
        return end + 1;
    }

    // The length of a known tag at the position; 0 for anything else, which stays text.
    qsizetype tag(qsizetype at)
    {
        qsizetype const end = m_markup.mid(at, maximumTagLength).indexOf(u'>');
        if (end < 0)
            return 0;
        QStringView const body = m_markup.mid(at + 1, end - 1).trimmed();
        bool const closing = body.startsWith(u'/');
        QStringView const rest = (closing ? body.mid(1) : body).trimmed();
        qsizetype const blank = rest.indexOf(u' ');
        QStringView const name = blank < 0 ? rest : rest.left(blank);
        auto const is = [&](QLatin1String known) { return name.compare(known, Qt::CaseInsensitive) == 0; };
        if (is(QLatin1String("b")))
            m_style.bold = !closing;
        else if (is(QLatin1String("i")))
            m_style.italic = !closing;
        else if (is(QLatin1String("u")))
            m_style.underline = !closing;
        else if (is(QLatin1String("font")) && closing)
            m_style.face.clear(), m_style.size = 0, m_style.color.clear();
        else if (is(QLatin1String("font")))
            font(body);
        else
            return 0;
        return end + 1;
    }

    void font(QStringView body)
    {
        forEachAttribute(body, [this](QStringView name, QStringView value) {
            if (name.compare(QLatin1String("face"), Qt::CaseInsensitive) == 0) {
                m_style.face = checkedFace(value);
            } else if (name.compare(QLatin1String("size"), Qt::CaseInsensitive) == 0) {
                bool number = false;
                int const size = value.toInt(&number);
                // Clamped as a double: a size near int's limit would overflow the conversion.
                m_style.size = number && size > 0 ? static_cast<int>(std::clamp(size / 0.75 + 0.5, 4.0, 96.0)) : 0;
            } else if (name.compare(QLatin1String("color"), Qt::CaseInsensitive) == 0) {
                m_style.color = checkedColor(value);
            }
        });
    }

    void text(QStringView run)
    {
        if (run.isEmpty())
            return;
        if (!m_html)
            return appendPrintable(m_out, run);
        if (m_spans && !(m_style == m_open)) {
            closeSpan();
            openSpan();
        }
        if (m_links)
            linkedText(run);
        else
            appendText(run);
    }

    // Text outside addresses: escaped, with the smileys' pictures when asked for.
    void appendText(QStringView text)
    {
        if (!m_smileys)
            return appendEscaped(m_out, text);
        qsizetype done = 0;
        for (qsizetype at = 0; at < text.size(); ++at) {
            qsizetype const length = smileyAt(text, at);
            if (length == 0)
                continue;
            appendEscaped(m_out, text.mid(done, at - done));
            appendSmiley(text.mid(at, length));
            done = at + length;
            at = done - 1;
        }
        appendEscaped(m_out, text.mid(done));
    }

    // The length of the smiley's code at the position; 0 for none. A code that begins or ends
    // with a letter or digit stands apart on that side, so that "18-)" or ":Paris" stay text.
    static qsizetype smileyAt(QStringView text, qsizetype at)
    {
        qsizetype const length = PrlSmileys::codeLengthAt(text.mid(at));
        qsizetype const end = at + length;
        auto const word = [&](qsizetype index) { return index >= 0 && index < text.size() && text[index].isLetterOrNumber(); };
        if (length == 0 || (word(at) && word(at - 1)) || (word(end - 1) && word(end)))
            return 0;
        return length;
    }

    // The picture, with its code as the text that stands for it (what a copy of it yields).
    void appendSmiley(QStringView code)
    {
        m_out += QLatin1String("<img src=\"");
        m_out += PrlSmileys::pictureURL(PrlSmileys::pictureForCode(code)).toString();
        for (QLatin1String const attribute : {QLatin1String("\" alt=\""), QLatin1String("\" title=\"")}) {
            m_out += attribute;
            appendEscaped(m_out, code);
        }
        m_out += QLatin1String("\" width=\"18\" height=\"18\">");
    }

    // Where an address of a linked scheme (http, https, mailto) begins whose colon is at the
    // position, and the length of what makes it an address ("http://", "mailto:"); no length for none.
    static std::pair<qsizetype, qsizetype> schemeBefore(QStringView run, qsizetype colon)
    {
        static QLatin1String const schemes[] = {QLatin1String("http"), QLatin1String("https"), QLatin1String("mailto")};
        for (QLatin1String const scheme : schemes) {
            qsizetype const start = colon - scheme.size();
            bool const web = scheme[0] == 'h';
            if (start < 0 || (start > 0 && run[start - 1].isLetterOrNumber()) ||
                run.mid(start, scheme.size()).compare(scheme, Qt::CaseInsensitive) != 0 ||
                (web && !run.mid(colon + 1).startsWith(u"//")))
                continue;
            return {start, scheme.size() + (web ? 3 : 1)};
        }
        return {colon, 0};
    }

    void linkedText(QStringView run)
    {
        qsizetype done = 0;
        for (qsizetype colon = run.indexOf(u':'); colon >= 0; colon = run.indexOf(u':', colon + 1)) {
            auto const [start, prefix] = schemeBefore(run, colon);
            if (prefix == 0 || start < done)
                continue;
            qsizetype end = colon + 1;
            while (end < run.size() && inAddress(run[end]))
                ++end;
            while (end > colon && endsSentence(run[end - 1]))
                --end;
            if (end - start <= prefix)
                continue;
            QStringView const address = run.mid(start, end - start);
            appendText(run.mid(done, start - done));
            m_out += QLatin1String("<a href=\"");
            for (QChar const c : address.left(colon - start))
                m_out += c.toLower();
            appendEscaped(m_out, address.mid(colon - start));
            m_out += QLatin1String("\">");
            appendEscaped(m_out, address);
            m_out += QLatin1String("</a>");
            done = end;
            colon = end - 1;
        }
        appendText(run.mid(done));
    }

    void openSpan()
    {
        m_open = m_style;
        if (m_style.plain())
            return;
        m_out += QLatin1String("<span style=\"");
        if (m_style.bold)
            m_out += QLatin1String("font-weight: bold; ");
        if (m_style.italic)
            m_out += QLatin1String("font-style: italic; ");
        if (m_style.underline)
            m_out += QLatin1String("text-decoration: underline; ");
        if (!m_style.color.isEmpty()) {
            m_out += QLatin1String("color: ");
            m_out += m_style.color;
            m_out += QLatin1String("; ");
        }
        if (!m_style.face.isEmpty()) {
            m_out += QLatin1String("font-family: '");
            m_out += m_style.face;
            m_out += QLatin1String("'; ");
        }
        if (m_style.size > 0) {
            m_out += QLatin1String("font-size: ");
            if (m_style.size >= 10)
                m_out += QChar(u'0' + m_style.size / 10);
            m_out += QChar(u'0' + m_style.size % 10);
            m_out += QLatin1String("pt; ");
        }
        m_out.chop(1);
        m_out += QLatin1String("\">");
    }

    void closeSpan()
    {
        if (m_html && m_spans && !m_open.plain())
            m_out += QLatin1String("</span>");
        m_open = Style{};
    }

    QStringView const m_markup;
    bool const m_html;
    bool const m_spans;
    bool const m_links;
    bool const m_smileys;
    Style m_style;
    Style m_open;
    QString m_out;
    qsizetype m_nextCode = -1, m_nextTag = -1;
};

} // namespace

QString PrlLProcessor::plainText(QString const& markup) const
{
    // Text without codes, tags or control characters but line ends and tabs is its own plain text.
    // Printable characters, nearly all of them, are told apart first.
    bool const plain = std::ranges::all_of(markup, [](QChar c) {
        char16_t const u = c.unicode();
        return u >= 0x20 ? u != '<' : u == '\n' || u == '\t';
    });
    return plain ? markup : Converter(markup, false, false, false).run();
}

QString PrlLProcessor::HTMLize(QString const& markup) const
{
    return Converter(markup, true, m_flags & FormatSpans, m_flags & LinkAddresses, m_flags & SmileyPictures).run();
}

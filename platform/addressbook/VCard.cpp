/*
 * Turns records into vCard text and back. Reading cuts the text into cards by their BEGIN and END
 * marks, decodes and unfolds each one, parses its lines and applies them one by one to a new
 * record; a card that fails at any stage yields a reason and no record. Multi-valued entries are
 * collected on the side and handed over after the last line. Writing walks the record's properties
 * and folds each resulting line. Both directions look names up in the same tables, so a new row
 * there serves reader and writer alike.
 */
#include "platform/addressbook/VCard.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>

namespace platform::addressbook::vcard {

namespace {

struct Single {
    char const* name;
    QString const& property;
};
Single const singles[] = {{"NICKNAME", property::nickname}, {"ORG", property::organization},
                          {"TITLE", property::jobTitle},    {"NOTE", property::note}};

struct Multi {
    char const* name;
    QString const& property;
};
Multi const multis[] = {{"EMAIL", property::email}, {"TEL", property::phone}, {"ADR", property::address},
                        {"URL", property::urls}};

struct Instant {
    char const* scheme;
    char const* oldName;  // the vCard 3.0 line
    QString const& property;
};
// The scheme is used both ways, as the prefix of an IMPP value; the old names are matched in
// reading only, since write puts out IMPP for all of these.
Instant const instants[] = {{"parlane", "X-PARLANE", property::orvaneInstant}, {"msnim", "X-MSN", property::msnInstant},
                            {"aim", "X-AIM", property::aimInstant},            {"icq", "X-ICQ", property::icqInstant},
                            {"xmpp", "X-JABBER", property::jabberInstant}};

struct LabelType {
    QString const& label;
    char const* type;
};
// The order matters in reading: labelOf takes the first row whose type the line carries, not the
// line's first type. TYPE=cell,home therefore gives label::home, as that row comes before the one
// for "cell".
LabelType const labelTypes[] = {{label::home, "home"},       {label::work, "work"},   {label::other, "other"},
                                {label::mobile, "cell"},     {label::pager, "pager"}, {label::homeFax, "fax"},
                                {label::homePage, "homepage"}, {label::anniversary, "anniversary"}};

// In the order of the address components on an ADR line, after its first two. entryText and
// typedValue both rely on this order.
QString const* const addressKeys[] = {&addressKey::street, &addressKey::city, &addressKey::state, &addressKey::zip,
                                      &addressKey::country};

// ---- writing

QString escaped(QString text)
{
    // Backslashes must be doubled first; done later, this would also double the ones added by the
    // replacements below.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char(','), QLatin1String("\\,"));
    text.replace(QLatin1Char(';'), QLatin1String("\\;"));
    // The pair goes before the single characters, so that a CR LF becomes one "\n" escape and not
    // two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\n"));
    return text;
}

// A parameter's value as a card can hold it: no quotes and no line breaks (a break is a space).
QString parameterValue(QString value)
{
    return value.remove(QLatin1Char('"')).replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
}

QString parameter(char const* name, QString const& value)
{
    return QLatin1Char(';') + QLatin1String(name) + QLatin1String("=\"") + parameterValue(value) + QLatin1Char('"');
}

QString dateText(QDate date)
{
    return date.toString(QStringLiteral("yyyyMMdd"));
}

// One line, folded after 75 octets without splitting a UTF-8 sequence.
void appendLine(QByteArray& out, QString const& line)
{
    QByteArray const bytes = line.toUtf8();
    qsizetype start = 0;
    qsizetype width = 75;
    // The first line holds up to 75 octets, later ones 74 plus the leading space. A line of 200
    // ASCII octets is cut into 75, 74 and 51.
    while (bytes.size() - start > width) {
        qsizetype end = start + width;
        // Octets of the form 10xxxxxx continue a UTF-8 sequence, so the cut moves back to the
        // octet that starts it. With 74 ASCII octets before a two-octet character, the cut falls
        // at 74, not 75. Stopping at start + 1 keeps every piece non-empty, so the outer loop
        // advances.
        while (end > start + 1 && (uchar(bytes[end]) & 0xC0) == 0x80)
            --end;
        out += bytes.mid(start, end - start) + "\r\n ";
        start = end;
        width = 74;
    }
    out += bytes.mid(start) + "\r\n";
}

QString entryParameters(MultiValue const& multi, int index)
{
    QString params = parameter("X-ID", multi.identifierAt(index));
    QString const label = multi.labelAt(index);
    auto const known = std::find_if(std::begin(labelTypes), std::end(labelTypes),
                                    [&](LabelType const& type) { return type.label == label; });
    // A label with a row in the table travels as its standard type, which other programs can read;
    // a label of the user's own needs X-LABEL, which labelOf looks at first.
    if (known != std::end(labelTypes))
        params += QLatin1String(";TYPE=") + QLatin1String(known->type);
    else if (!label.isEmpty())
        params += parameter("X-LABEL", label);
    if (multi.identifierAt(index) == multi.primaryIdentifier())
        params += QLatin1String(";PREF=1");
    return params;
}

QString entryText(QVariant const& value)
{
    if (value.typeId() == QMetaType::QDate)
        return dateText(value.toDate());
    if (value.typeId() != QMetaType::QVariantMap)
        return escaped(value.toString());
    // An address always gives seven components, empty ones included, since the reader finds them
    // by position. A map with only the city "Bonn" becomes ";;;Bonn;;;".
    QVariantMap const map = value.toMap();
    QStringList parts = {QString(), QString()};  // post office box, extended address
    for (QString const* key : addressKeys)
        parts << escaped(map.value(*key).toString());
    return parts.join(QLatin1Char(';'));
}

void writeMulti(QByteArray& out, QString const& head, MultiValue const& multi, QString const& prefix = {})
{
    // The prefix stands before the escaped text and is not escaped itself; it carries the scheme
    // of an IMPP value, as in "aim:joe".
    for (int i = 0; i < multi.count(); ++i)
        appendLine(out, head + entryParameters(multi, i) + QLatin1Char(':') + prefix + entryText(multi.valueAt(i)));
}

QString fullName(Person const& person)
{
    QStringList parts;
    for (QString const* name : {&property::firstName, &property::middleName, &property::lastName})
        if (!person.text(*name).isEmpty())
            parts << person.text(*name);
    // A record without any personal name is shown under its organization. The result only feeds
    // the FN line, which applyLine does not read back: the name parts come from N.
    if (parts.isEmpty())
        parts << person.text(property::organization);
    return parts.join(QLatin1Char(' '));
}

// The media type of encoded image bytes, from their signature.
QLatin1String imageType(QByteArray const& data)
{
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return QLatin1String("image/png");
    if (data.startsWith("\xff\xd8\xff"))
        return QLatin1String("image/jpeg");
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return QLatin1String("image/gif");
    // Unknown bytes are still written as a picture. The reader does not depend on the media type,
    // as inlinePhoto looks only at the "data:" start and the ";base64" ending of the head.
    return QLatin1String("application/octet-stream");
}

// ---- reading

struct Line {
    QString name;                          // upper case, without group
    std::multimap<QString, QString> params;  // names upper case
    QString value;                         // raw

    QString param(char const* key) const
    {
        auto const found = params.find(QLatin1String(key));
        return found == params.end() ? QString() : found->second;
    }
    QStringList types() const
    {
        // Repeated parameters and comma lists are merged: TYPE=HOME;TYPE="cell,pref" gives home,
        // cell and pref. The lower case lets callers compare with the table directly.
        QStringList list;
        auto const [from, to] = params.equal_range(QStringLiteral("TYPE"));
        for (auto it = from; it != to; ++it)
            for (QString const& type : it->second.split(QLatin1Char(','), Qt::SkipEmptyParts))
                list << type.toLower();
        return list;
    }
};

QString unescaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        // Any escaped character but n or N stands for itself, and a lone backslash at the end is
        // kept. Going through the text once matters: two backslashes and an n give a backslash and
        // an n, not a line break.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            QChar const next = text[++i];
            c = (next == QLatin1Char('n') || next == QLatin1Char('N')) ? QLatin1Char('\n') : next;
        }
        out += c;
    }
    return out;
}

// The parts of a structured value, split at unescaped semicolons and unescaped.
QStringList components(QString const& value)
{
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= value.size(); ++i) {
        if (i == value.size() || value[i] == QLatin1Char(';')) {
            parts << unescaped(QStringView(value).mid(start, i - start));
            start = i + 1;
        } else if (value[i] == QLatin1Char('\\')) {
            // Steps over the escaped character, so that an escaped semicolon does not split:
            // "a\;b;c" gives "a;b" and "c". The escapes themselves are resolved only once the part
            // is cut out.
            ++i;
        }
    }
    return parts;
}

std::optional<Line> parseLine(QString const& text)
{
    // The first colon outside quotes ends the head, so a quoted parameter may contain colons.
    // Without such a colon, as after a quote that is never closed, the line is refused, and the
    // whole card with it.
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size() && colon < 0; ++i) {
        if (text[i] == QLatin1Char('"'))
            quoted = !quoted;
        else if (text[i] == QLatin1Char(':') && !quoted)
            colon = i;
    }
    if (colon <= 0)
        return std::nullopt;
    Line line;
    line.value = text.mid(colon + 1);
    QStringList head;
    QString part;
    quoted = false;
    // The head is split at unquoted semicolons and loses its quotes on the way. For
    // item1.EMAIL;TYPE=work;X-ID="a;b":u@h the parts are "item1.EMAIL", "TYPE=work" and
    // "X-ID=a;b"; the value "u@h" stays untouched, since how to unescape it depends on the
    // property.
    for (QChar c : QStringView(text).left(colon)) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(';') && !quoted)
            head << std::exchange(part, QString());
        else
            part += c;
    }
    head << part;
    // Only what follows the last dot is the name, so "item1.EMAIL" becomes "EMAIL". A name that
    // ends in a dot is left empty and refused below.
    line.name = head.takeFirst().section(QLatin1Char('.'), -1).toUpper();
    for (QString const& param : head) {
        qsizetype const equals = param.indexOf(QLatin1Char('='));
        if (equals < 0)
            line.params.emplace(QStringLiteral("TYPE"), param);  // vCard 2.1-style bare type
        else
            line.params.emplace(param.left(equals).toUpper(), param.mid(equals + 1));
    }
    if (line.name.isEmpty())
        return std::nullopt;
    return line;
}

QDate parseDate(QString text)
{
    // A time after the date is cut off: "1985-04-12T10:15:00" is read as "1985-04-12". Text in
    // neither form gives an invalid date, which the callers test for.
    text = text.section(QLatin1Char('T'), 0, 0);
    for (char const* form : {"yyyyMMdd", "yyyy-MM-dd"}) {
        QDate const date = QDate::fromString(text, QLatin1String(form));
        if (date.isValid())
            return date;
    }
    return {};
}

QString labelOf(Line const& line)
{
    // Read as it would be written, so that a card read and written again keeps its labels.
    QString const own = parameterValue(line.param("X-LABEL"));
    if (!own.isEmpty())
        return own;
    QStringList const types = line.types();
    for (LabelType const& type : labelTypes)
        if (types.contains(QLatin1String(type.type)))
            return type.label;
    return label::other;
}

bool isPreferred(Line const& line)
{
    // vCard 4.0 marks preference with PREF=1, version 3.0 with the type "pref". Other PREF ranks,
    // such as 2, do not count as preferred.
    return line.param("PREF") == u"1" || line.types().contains(QStringLiteral("pref"));
}

// The entries of a card's multi values, gathered line by line and given to the record once for
// each property when the card is read: a card of many lines costs no copy of a multi value, nor a
// look through its entries, for each line.
class Entries {
public:
    void add(QString const& property, Line const& line, QVariant value)
    {
        // An invalid value is how typedValue reports a date it could not read; the entry is left
        // out and the rest of the card is still used.
        if (!value.isValid())
            return;
        auto found = std::find_if(m_gathered.begin(), m_gathered.end(), [&](Gathered const& g) { return g.property == property; });
        if (found == m_gathered.end())
            found = m_gathered.insert(m_gathered.end(), Gathered{property, {}, -1});
        // Must run before the entry is appended, while the size is still the index the entry will
        // get: with two entries gathered, a preferred third one is recorded as 2. Later preferred
        // lines change nothing.
        if (found->preferred < 0 && isPreferred(line))
            found->preferred = int(found->entries.size());
        found->entries.push_back({line.param("X-ID"), labelOf(line), std::move(value)});
    }

    // The first entry marked preferred becomes the primary one.
    void giveTo(Person& person)
    {
        for (Gathered& gathered : m_gathered) {
            MultiValue multi = person.multiValue(gathered.property);
            // The identifiers are used by position, so the returned list has to follow the order
            // of the gathered entries for the preferred index to name the right one. A primary
            // entry that is already set is kept.
            QStringList const identifiers = multi.addAll(std::move(gathered.entries));
            if (gathered.preferred >= 0 && multi.primaryIdentifier().isEmpty())
                multi.setPrimaryIdentifier(identifiers[gathered.preferred]);
            person.setValue(gathered.property, std::move(multi));
        }
        m_gathered.clear();
    }

private:
    struct Gathered {
        QString property;
        std::vector<MultiValue::Entry> entries;
        int preferred;  // the index of the first entry marked preferred; -1 for none
    };
    std::vector<Gathered> m_gathered;  // a card's few multi-valued properties
};

// A picture given inline: vCard 4.0's data URI or vCard 3.0's "ENCODING=b". A picture named by
// an address is not fetched; bytes that are not base64 are no picture.
QByteArray inlinePhoto(Line const& line)
{
    QString const encoding = line.param("ENCODING").toLower();
    QString base64;
    if (encoding == u"b" || encoding == u"base64") {
        base64 = line.value;
    } else if (line.value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        qsizetype const comma = line.value.indexOf(QLatin1Char(','));
        if (comma < 0 || !QStringView(line.value).left(comma).endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
            return {};
        base64 = line.value.mid(comma + 1);
    } else {
        return {};
    }
    // Blanks can remain from folded lines and have to go first, because the strict decoding below
    // stops at any character outside the base64 alphabet.
    base64.remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
    QByteArray::FromBase64Result const decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

QVariant typedValue(PropertyType type, QString const& raw)
{
    switch (type) {
    case PropertyType::Date:
    case PropertyType::MultiDate: {
        QDate const date = parseDate(raw);
        // An invalid variant, rather than an empty date, lets Entries::add recognize and skip the
        // entry.
        return date.isValid() ? QVariant(date) : QVariant();
    }
    case PropertyType::MultiDictionary: {
        QStringList const parts = components(raw);
        QVariantMap map;
        // The first two components are passed over, so parts[2] is the street and parts[6] the
        // country. Missing or empty components leave their key out: ";;1 Main St;Bonn;;;DE" yields
        // street, city and country. An address with nothing in it still gives an empty map, which
        // is a valid value.
        for (int i = 0; i < 5; ++i)
            if (parts.size() > i + 2 && !parts[i + 2].isEmpty())
                map.insert(*addressKeys[i], parts[i + 2]);
        return map;
    }
    default:
        return unescaped(raw);
    }
}

void applyLine(Person& person, Entries& entries, Line const& line)
{
    if (line.name == u"N") {
        // The line holds the last name first. QStringList::value gives an empty string for an
        // index past the end, so a short N line such as "N:Smith" needs no check.
        QStringList const parts = components(line.value);
        person.setValue(property::lastName, parts.value(0));
        person.setValue(property::firstName, parts.value(1));
        person.setValue(property::middleName, parts.value(2));
        return;
    }
    if (line.name == u"PHOTO") {
        if (QByteArray const photo = inlinePhoto(line); !photo.isEmpty())
            person.setImageData(photo);
        return;
    }
    if (line.name == u"BDAY") {
        QDate const date = parseDate(line.value);
        if (date.isValid())
            person.setValue(property::birthday, date);
        return;
    }
    // Structured values are flattened, as the record holds one text: "ORG:Acme;Sales" becomes
    // "Acme Sales". An escaped semicolon does not split and stays in the text.
    for (Single const& single : singles)
        if (line.name == QLatin1String(single.name))
            person.setValue(single.property, components(line.value).join(QLatin1Char(' ')));
    for (Multi const& multi : multis)
        if (line.name == QLatin1String(multi.name))
            entries.add(multi.property, line, typedValue(propertyType(multi.property), line.value));
    // "IMPP:aim:joe" and "X-AIM:joe" both store "joe" under the same property. An IMPP line with a
    // scheme outside the table is ignored.
    for (Instant const& instant : instants) {
        QString const scheme = QLatin1String(instant.scheme) + QLatin1Char(':');
        if (line.name == u"IMPP" && line.value.startsWith(scheme, Qt::CaseInsensitive))
            entries.add(instant.property, line, unescaped(QStringView(line.value).mid(scheme.size())));
        else if (line.name == QLatin1String(instant.oldName))
            entries.add(instant.property, line, unescaped(line.value));
    }
    // The type comes from the property's name and not from the line, so the text is read back in
    // the form entryText gave it. A single value of an Invalid type is not set.
    if (line.name == u"X-PARLANE-PROPERTY") {
        QString const name = line.param("X-NAME");
        PropertyType const type = propertyType(name);
        if (isMultiType(type))
            entries.add(name, line, typedValue(type, line.value));
        else if (type != PropertyType::Invalid)
            person.setValue(name, typedValue(type, line.value));
    }
}

// The unfolded lines of one card's text; none when a line is not a content line.
std::optional<std::vector<Line>> contentLines(QString const& text)
{
    QStringList unfolded;
    for (QString const& raw : text.split(QLatin1Char('\n'))) {
        // A carriage return left inside a line is a line break of the value, as the writer's "\n"
        // escape reads back, so that a card read and written again keeps its values.
        QString physical = raw.endsWith(QLatin1Char('\r')) ? raw.chopped(1) : raw;
        physical.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // A leading blank marks a continuation; just that one character is dropped, so "EMA"
        // followed by " IL:u@h" gives "EMAIL:u@h". Joining has to finish before parseLine runs,
        // because a fold may fall inside a name or a quoted parameter. A continuation with nothing
        // before it refuses the card.
        if (physical.startsWith(QLatin1Char(' ')) || physical.startsWith(QLatin1Char('\t'))) {
            if (unfolded.isEmpty())
                return std::nullopt;
            unfolded.last() += physical.mid(1);
        } else if (!physical.isEmpty()) {
            unfolded << physical;
        }
    }
    std::vector<Line> lines;
    for (QString const& text : unfolded) {
        std::optional<Line> line = parseLine(text);
        if (!line)
            return std::nullopt;
        lines.push_back(std::move(*line));
    }
    return lines;
}

// One card from its bytes (BEGIN to END, both included); the reason in *error when refused.
PersonPtr readCard(QByteArray const& bytes, QString* error)
{
    // Checked before decoding, so an oversized card costs no conversion or parsing. The error
    // pointer is written without a test and must not be null.
    if (bytes.size() > largestCard) {
        *error = QStringLiteral("too large");
        return nullptr;
    }
    // Without the Stateless flag, a UTF-8 sequence cut off at the end would be held back for a
    // next call instead of counting as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder's call returns a lazy object; storing it as a QString does the decoding, which
    // has to happen before hasError is asked. The folds are still in place here, so a card folded
    // in the middle of a UTF-8 sequence is refused.
    QString const text = decoder(bytes);
    if (decoder.hasError()) {
        *error = QStringLiteral("not UTF-8");
        return nullptr;
    }
    std::optional<std::vector<Line>> const lines = contentLines(text);
    if (!lines || lines->size() < 2 || lines->front().name != u"BEGIN" || lines->back().name != u"END") {
        *error = QStringLiteral("malformed or wrongly folded lines");
        return nullptr;
    }
    auto const version = std::find_if(lines->begin(), lines->end(), [](Line const& l) { return l.name == u"VERSION"; });
    if (version == lines->end() || (version->value.trimmed() != u"4.0" && version->value.trimmed() != u"3.0")) {
        *error = QStringLiteral("unknown vCard version");
        return nullptr;
    }
    auto const uid = std::find_if(lines->begin(), lines->end(), [](Line const& l) { return l.name == u"UID"; });
    // The identifier is kept bare: "urn:uuid:1234" becomes "1234", and write puts it out without
    // the prefix. A card without a UID passes an empty string on.
    QString uniqueId = uid == lines->end() ? QString() : unescaped(uid->value).trimmed();
    static QRegularExpression const urn(QStringLiteral("^urn:uuid:"), QRegularExpression::CaseInsensitiveOption);
    uniqueId.remove(urn);
    PersonPtr person = Person::initSolitary(uniqueId);
    Entries entries;
    for (Line const& line : *lines)
        applyLine(*person, entries, line);
    // Comes after the last line, because until then the multi-valued entries exist only in the
    // collector and not in the record.
    entries.giveTo(*person);
    return person;
}

} // namespace

std::vector<Card> cards(QByteArray const& text, QStringList* errors)
{
    std::vector<Card> found;
    qsizetype from = 0;
    static QByteArray const begin = "BEGIN:VCARD";
    static QByteArray const end = "END:VCARD";
    // Called after the card has been added to the list, so the number in the message counts from
    // 1: a bad first card is reported as "card 1".
    auto const fail = [&](QString const& reason) {
        if (errors)
            *errors << QStringLiteral("card %1: %2").arg(found.size()).arg(reason);
    };
    while ((from = text.indexOf(begin, from)) >= 0) {
        qsizetype const next = text.indexOf(begin, from + begin.size());
        // The card's end is looked for before the next card only: each byte is looked at a few
        // times, however many cards lack their end.
        qsizetype const until = next < 0 ? text.size() : next;
        // The view starts at the beginning of the text, so the position found is valid in the
        // whole text as well. Only its end is limited, which keeps a truncated card from taking
        // the END of the card after it.
        qsizetype stop = QByteArrayView(text).first(until).indexOf(end, from);
        if (stop < 0) {
            // In a text of two BEGIN lines and one END line, each ended by CR LF, the first card
            // gets from 0 and size 13 and counts as truncated. The second gets from 13 and size
            // 24, its last line break included.
            found.push_back({from, until - from, nullptr});
            fail(QStringLiteral("truncated"));
            if (next < 0)
                break;
            from = next;
            continue;
        }
        stop += end.size();
        QString error;
        PersonPtr person = readCard(text.mid(from, stop - from), &error);
        // The line break belongs to the card's extent but not to the bytes that are parsed, and it
        // may be missing at the end of the text.
        qsizetype const lineEnd = text.mid(stop, 2) == "\r\n" ? 2 : text.mid(stop, 1) == "\n" ? 1 : 0;
        found.push_back({from, stop + lineEnd - from, person});
        if (!person)
            fail(error);
        from = stop;
    }
    return found;
}

std::vector<PersonPtr> read(QByteArray const& text, QStringList* errors)
{
    std::vector<PersonPtr> persons;
    for (Card& card : cards(text, errors))
        if (card.person)
            persons.push_back(std::move(card.person));
    return persons;
}

QByteArray write(Person const& person)
{
    QByteArray out;
    appendLine(out, QStringLiteral("BEGIN:VCARD"));
    appendLine(out, QStringLiteral("VERSION:4.0"));
    appendLine(out, QLatin1String("UID:") + escaped(person.uniqueId()));
    appendLine(out, QLatin1String("FN:") + escaped(fullName(person)));
    // N has five components; the record fills the first three and ";;" leaves the last two empty.
    // Each part is escaped by itself, so a semicolon within a name does not shift the others.
    appendLine(out, QLatin1String("N:") + escaped(person.text(property::lastName)) + QLatin1Char(';') +
                        escaped(person.text(property::firstName)) + QLatin1Char(';') +
                        escaped(person.text(property::middleName)) + QLatin1String(";;"));
    for (QString const& name : person.properties()) {
        PropertyType const type = propertyType(name);
        // These three have already gone out together on the N line.
        if (name == property::firstName || name == property::lastName || name == property::middleName)
            continue;
        if (name == property::birthday) {
            appendLine(out, QLatin1String("BDAY:") + dateText(person.value(name).toDate()));
            continue;
        }
        auto const single = std::find_if(std::begin(singles), std::end(singles), [&](Single const& s) { return s.property == name; });
        auto const multi = std::find_if(std::begin(multis), std::end(multis), [&](Multi const& m) { return m.property == name; });
        auto const instant = std::find_if(std::begin(instants), std::end(instants), [&](Instant const& i) { return i.property == name; });
        // Escaping keeps a semicolon in the text from being taken for a separator: "A;B" is
        // written as "A\;B", and applyLine gets it back as one component.
        if (single != std::end(singles))
            appendLine(out, QLatin1String(single->name) + QLatin1Char(':') + escaped(person.text(name)));
        else if (multi != std::end(multis))
            writeMulti(out, QLatin1String(multi->name), person.multiValue(name));
        else if (instant != std::end(instants))
            writeMulti(out, QStringLiteral("IMPP"), person.multiValue(name), QLatin1String(instant->scheme) + QLatin1Char(':'));
        else if (isMultiType(type))
            writeMulti(out, QStringLiteral("X-PARLANE-PROPERTY") + parameter("X-NAME", name), person.multiValue(name));
        else
            appendLine(out, QStringLiteral("X-PARLANE-PROPERTY") + parameter("X-NAME", name) + QLatin1Char(':') +
                                entryText(person.value(name)));
    }
    // The comma and semicolon here are the data URI's own syntax and stay unescaped; inlinePhoto
    // takes the value raw. appendLine folds the long base64 text like any other line.
    if (QByteArray const photo = person.imageData(); !photo.isEmpty())
        appendLine(out, QLatin1String("PHOTO:data:") + imageType(photo) + QLatin1String(";base64,") +
                            QLatin1String(photo.toBase64()));
    appendLine(out, QStringLiteral("END:VCARD"));
    return out;
}

QByteArray write(std::vector<PersonPtr> const& persons)
{
    // Null entries are skipped. Every card ends with its own line break, so the cards can simply
    // be joined.
    QByteArray out;
    for (PersonPtr const& person : persons)
        if (person)
            out += write(*person);
    return out;
}

} // namespace platform::addressbook::vcard

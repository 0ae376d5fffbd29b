/*
 * Translates between the codes typed in messages, the names of smiley pictures and the bundle's
 * images. One table holds the set; a second list, derived from it, serves the lookups by code,
 * while lookups by name go to the table itself. Both are built at first use and then stay
 * unchanged, so pointers into them remain valid.
 */
#include "app/Conversations/Model/PrlSmileys.h"

#include <QList>

#include <algorithm>

#include "platform/appframe/Bundle.h"
#include "platform/appframe/Drawing.h"

namespace {

struct Smiley {
    QString picture;
    QStringList codes;  // the first stands for the picture in text
};

// Every code of both chooser sets, with the usual variants (a nose, a lower-case letter).
QList<Smiley> const& smileys()
{
    // The order of codes within a row matters: codeForPicture() returns the first, so each row
    // needs at least one. Codes are compared with case, so ":p" has to be listed beside ":P".
    static QList<Smiley> const all{
        {QStringLiteral("smile"), {":)", ":-)"}},
        {QStringLiteral("sad"), {":(", ":-("}},
        {QStringLiteral("wink"), {";)", ";-)"}},
        {QStringLiteral("grin"), {":D", ":-D"}},
        {QStringLiteral("tongue"), {":P", ":-P", ":p", ":-p"}},
        {QStringLiteral("surprised"), {":O", ":-O", ":o", ":-o"}},
        {QStringLiteral("kiss"), {":-*", ":*"}},
        {QStringLiteral("cool"), {"8-)", "(H)"}},
        {QStringLiteral("cry"), {":'("}},
        {QStringLiteral("unsure"), {":-/"}},
        {QStringLiteral("confused"), {":S", ":-S", ":s"}},
        {QStringLiteral("angry"), {":@", ":-@"}},
        {QStringLiteral("angel"), {"O:-)", "O:)", "(A)"}},
        {QStringLiteral("devil"), {">:)", ">:-)"}},
        {QStringLiteral("thumbsup"), {"(Y)"}},
    };
    return all;
}

struct Code {
    QString text;
    QString picture;
};

// The codes, longest first, so that the first that matches is the longest.
QList<Code> const& codesLongestFirst()
{
    static QList<Code> const codes = [] {
        QList<Code> list;
        for (Smiley const& smiley : smileys())
            for (QString const& code : smiley.codes)
                list.append({code, smiley.picture});
        // No code of the present set begins another; the sort keeps the longest match right if
        // such a pair is added.
        std::ranges::stable_sort(list, [](Code const& a, Code const& b) { return a.text.size() > b.text.size(); });
        return list;
    }();
    return codes;
}

Smiley const* smileyNamed(QStringView name)
{
    auto const found = std::ranges::find_if(smileys(), [&](Smiley const& smiley) { return smiley.picture == name; });
    return found == smileys().end() ? nullptr : &*found;
}

} // namespace

QString PrlSmileys::pictureForCode(QStringView code)
{
    for (Code const& each : codesLongestFirst())
        if (each.text == code)
            return each.picture;
    return {};
}

qsizetype PrlSmileys::codeLengthAt(QStringView text)
{
    // A quick filter, as most text begins no smiley: a letter such as "a" is turned away without
    // trying the codes. It is derived from the list, so a new code needs no change here.
    static QString const firstCharacters = [] {
        QString characters;
        for (Code const& each : codesLongestFirst())
            if (!characters.contains(each.text[0]))
                characters += each.text[0];
        return characters;
    }();
    if (text.isEmpty() || !firstCharacters.contains(text[0]))
        return 0;
    // For ">:) hi" the result is 3. A caller has to step over all three characters, since a search
    // from the next one would find ":)" instead.
    for (Code const& each : codesLongestFirst())
        if (text.startsWith(each.text))
            return each.text.size();
    return 0;
}

bool PrlSmileys::isPicture(QStringView name)
{
    return smileyNamed(name) != nullptr;
}

QString PrlSmileys::codeForPicture(QStringView name)
{
    Smiley const* const smiley = smileyNamed(name);
    return smiley ? smiley->codes.first() : QString();
}

QString PrlSmileys::imageName(QStringView picture)
{
    return QStringLiteral("smiley_") + picture.toString();
}

QStringList PrlSmileys::imageNames()
{
    QStringList names;
    for (Smiley const& smiley : smileys())
        names << imageName(smiley.picture);
    return names;
}

QImage PrlSmileys::image(QStringView code)
{
    QString const picture = pictureForCode(code);
    // A code outside the set gives an empty name, which must not be made into "smiley_".
    return picture.isEmpty() ? QImage() : appframe::imageNamed(imageName(picture));
}

QString PrlSmileys::pictureFile(QStringView name)
{
    return isPicture(name) ? appframe::Bundle::main().pathForResource(imageName(name), QStringLiteral("svg")) : QString();
}

QUrl PrlSmileys::pictureURL(QStringView name)
{
    // Names are not checked here, unlike in pictureFile(). QUrl keeps the scheme in lower case, so
    // compare it without regard to case.
    return QUrl(QStringLiteral("x-orvaneIcon://smiley/") + name.toString());
}

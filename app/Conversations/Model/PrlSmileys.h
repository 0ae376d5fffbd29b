#pragma once
// The program's smiley set: the text codes that stand for each of its smiley pictures (images of
// the bundle named "smiley_<name>"). Messages always keep their codes as typed; the pictures are
// only what the windows show for them.

#include <QImage>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

class PrlSmileys {
public:
    // The picture's name ("smile") for the code (":-)"); empty when the code is none of the set.
    static QString pictureForCode(QStringView code);
    // The length of the longest code that begins the text; 0 when none does.
    static qsizetype codeLengthAt(QStringView text);
    // True for a name of the set's pictures.
    static bool isPicture(QStringView name);
    // The first code of the picture, the one that stands for it in text.
    static QString codeForPicture(QStringView name);

    // The bundle's image name of the picture ("smiley_smile"), and those of the whole set.
    static QString imageName(QStringView picture);
    static QStringList imageNames();
    // The picture of the code as the windows draw it; null for no code of the set.
    static QImage image(QStringView code);
    // The bundle's SVG file of the picture; empty for no picture of the set.
    static QString pictureFile(QStringView name);
    // The transcript's address of the picture: "x-orvaneIcon://smiley/<name>".
    static QUrl pictureURL(QStringView name);
};

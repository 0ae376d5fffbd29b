#pragma once
// The service's text markup as plain text or as HTML. The markup is the wire text of messages:
// formatting codes after ESC ("ESC[1m" bold, "ESC[2m" italic, "ESC[4m" underline, "ESC[x1m"
// and the like to end them, "ESC[#rrggbbm" a colour) and font tags ("<font face=… size=…
// color=…>", "</font>", "<b>", "<i>", "<u>" and their ends).
//
// The HTML is safe to put into a page: every character of the text is escaped; bold, italic,
// underline, colour, font face and size become spans with a style of only those properties, with
// values checked; "http:", "https:" and "mailto:" addresses become anchors; the codes of the
// program's smileys may become their pictures (the code kept as the picture's text); every other
// tag is shown as text and every other or malformed code is dropped.

#include <QString>

class PrlLProcessor {
public:
    enum Flag : unsigned {
        // Anchors for the addresses in the text.
        LinkAddresses = 0x40,
        // Spans for the formatting codes and tags (without it the formatting is dropped).
        FormatSpans = 0x80,
        // Pictures for the smileys' codes outside addresses.
        SmileyPictures = 0x100,
        // The plain-text conversion: codes and tags removed (what the archive sets).
        PlainOutput = 0x400,
    };

    unsigned flags() const { return m_flags; }
    void setFlags(unsigned flags) { m_flags = flags; }

    // The text without codes and tags.
    QString plainText(QString const& markup) const;
    // The markup as HTML, as the flags ask.
    QString HTMLize(QString const& markup) const;

private:
    unsigned m_flags = LinkAddresses | FormatSpans;
};

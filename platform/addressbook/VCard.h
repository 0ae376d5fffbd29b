#pragma once
// vCard text: records written as vCard 4.0; vCard 3.0 and 4.0 read. Properties without a vCard
// counterpart travel as "X-PARLANE-PROPERTY" lines named by "X-NAME"; entries keep their
// identifiers ("X-ID") and labels ("TYPE", or "X-LABEL" for labels of the user's own).

#include <QByteArray>
#include <QStringList>

#include <vector>

#include "platform/addressbook/PersonRecord.h"

namespace platform::addressbook::vcard {

// The cards of the text, in order. A card that is truncated, wrongly folded, not UTF-8 or of
// another version is skipped and a reason (without its content) joins *errors; the others stay.
std::vector<PersonPtr> read(QByteArray const& text, QStringList* errors = nullptr);
// A card of a text: where it lies (BEGIN to END and the line break after it; a truncated card
// up to the next BEGIN or the end) and its record, none when it was refused.
struct Card {
    qsizetype from = 0;
    qsizetype size = 0;
    PersonPtr person;
};
// Every card of the text, refused ones included, in order; the reasons as read gives them.
std::vector<Card> cards(QByteArray const& text, QStringList* errors = nullptr);
QByteArray write(Person const& person);
QByteArray write(std::vector<PersonPtr> const& persons);

// Cards larger than this are refused whole.
inline constexpr qsizetype largestCard = 1024 * 1024;

} // namespace platform::addressbook::vcard

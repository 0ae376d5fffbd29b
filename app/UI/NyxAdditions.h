#pragma once
// Text between the application (QString) and the foundation and protocol libraries (NyxString),
// both ways as UTF-8.

#include <QString>

#include "nyx/Common/NyxString.h"

namespace NyxAdditions {

// The text's UTF-8 form as a new foundation string; an embedded NUL ends it.
NyxSharedPtr<NyxString> NyxString(QString const& text);
// The text of a foundation string; empty for an empty reference, a failed conversion or bytes
// that are no valid UTF-8.
QString stringWithNyxString(NyxSharedPtr<::NyxString const> const& string);
// A usable foundation string in every case: an empty one for an absent text.
NyxSharedPtr<::NyxString> NyxStringWithString(std::optional<QString> const& text);

} // namespace NyxAdditions

#pragma once
// How long one typed message may be, in bytes of its UTF-8 form, by the recipient: 800 on the
// service's own network (and with no recipient), 400 on a partner network, 139 to a phone number
// or a contact signed in from a mobile device.

#include <QString>

#include "app/Users/PrlUser.h"

namespace PrlMessageLimit {

constexpr qsizetype defaultLimit = 800;
constexpr qsizetype partnerNetworkLimit = 400;
constexpr qsizetype mobileLimit = 139;
// The device type of a contact signed in from a mobile device.
constexpr int mobileDeviceType = 1;

qsizetype bytesForRecipient(PrlUserPtr const& recipient);
inline qsizetype byteLength(QString const& text) { return text.toUtf8().size(); }

// The longest start of the text of whole characters (a surrogate pair, a base with its
// combining marks) whose UTF-8 form takes at most `bytes` bytes.
QString fittingPrefix(QString const& text, qsizetype bytes);

} // namespace PrlMessageLimit

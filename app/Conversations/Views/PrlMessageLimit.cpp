/*
 * Picks a byte limit from the recipient's network and device, and cuts a text to a byte limit
 * between whole characters.
 */
#include "app/Conversations/Views/PrlMessageLimit.h"

#include <QTextBoundaryFinder>

namespace PrlMessageLimit {

qsizetype bytesForRecipient(PrlUserPtr const& recipient)
{
    if (!recipient)
        return defaultLimit;
    if (recipient->cloudType() != 0)
        return partnerNetworkLimit;
    if (recipient->isSMS() || recipient->deviceType() == mobileDeviceType)
        return mobileLimit;
    return defaultLimit;
}

QString fittingPrefix(QString const& text, qsizetype bytes)
{
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    qsizetype used = 0;
    // With 4 bytes allowed, "é€" counts 2, then 5, so end stays at 1 and "é" is returned.
    for (qsizetype next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary()) {
        used += QStringView(text).sliced(end, next - end).toUtf8().size();
        if (used > bytes)
            break;
        end = next;
    }
    return text.left(end);
}

} // namespace PrlMessageLimit

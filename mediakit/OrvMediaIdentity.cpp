/*
 * Wraps one variant and chooses the display text, the handle and the description by the type
 * stored in it, text or void pointer.
 */
#include "mediakit/OrvMediaIdentity.h"

OrvMediaIdentity OrvMediaIdentity::identityWithCallHandle(void* handle)
{
    return OrvMediaIdentity(QVariant::fromValue(handle));
}

QString OrvMediaIdentity::displayID() const
{
    return m_rawID.typeId() == QMetaType::QString ? m_rawID.toString() : QStringLiteral("An Id");
}

void* OrvMediaIdentity::callHandle() const
{
    return m_rawID.metaType() == QMetaType::fromType<void*>() ? m_rawID.value<void*>() : nullptr;
}

QString OrvMediaIdentity::description() const
{
    QString const raw = m_rawID.metaType() == QMetaType::fromType<void*>()
                            ? QStringLiteral("0x%1").arg(quintptr(callHandle()), 0, 16)
                            : m_rawID.toString();
    return QStringLiteral("<OrvMediaIdentity:%1 %2>").arg(quintptr(this), 0, 16).arg(raw);
}

bool OrvMediaIdentity::operator==(OrvMediaIdentity const& other) const
{
    // Two invalid variants would compare equal, so without the validity check all null identities
    // would match; as it is, a null identity does not even equal itself.
    return m_rawID.isValid() && m_rawID == other.m_rawID;
}

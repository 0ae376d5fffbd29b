/*
 * Converts between QString and the SDK's length-and-bytes record, refusing bytes or texts that do
 * not fit the encoding. Failure shows as a null text one way and as a zero-length record without a
 * pointer the other.
 */
#include "mediakit/OrvPODString.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

QStringConverter::Encoding converterEncoding(OrvPODEncoding encoding)
{
    return encoding == OrvPODEncoding::ISOLatin1 ? QStringConverter::Latin1 : QStringConverter::Utf8;
}

} // namespace

QString stringWithOrvPODString(tag_pod_string const& record, OrvPODEncoding encoding)
{
    // Without a pointer, length 0 is an empty text; a longer length is a failure.
    if (record.data == nullptr)
        return record.length == 0 ? QStringLiteral("") : QString();
    QStringDecoder decoder(converterEncoding(encoding), QStringConverter::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(record.data, qsizetype(record.length)));
    return decoder.hasError() ? QString() : text;
}

OrvPODString::OrvPODString(QString const& text, OrvPODEncoding encoding)
{
    if (encoding == OrvPODEncoding::ISOLatin1) {
        // Checked first, because toLatin1 replaces characters above 0xff instead of failing.
        for (QChar const c : text)
            if (c.unicode() > 0xff)
                return;
        m_bytes = text.toLatin1();
    } else {
        QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        m_bytes = encoder.encode(text);
        if (encoder.hasError())
            return;
    }
    // Set last, since the pointer must refer to the final bytes; the early returns leave the
    // record empty.
    m_record = {uint32_t(m_bytes.size()), m_bytes.constData()};
}

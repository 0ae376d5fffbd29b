#pragma once
// Texts to and from the media SDK's string record (a length and that many bytes, not terminated).
// The framework hands names, paths, identifiers and documents over in UTF-8, and the login cookies,
// the crumb, the cookie text, the challenge and the release text in ISO Latin 1.

#include "orvcl/pod.h"

#include <QByteArray>
#include <QString>

enum class OrvPODEncoding { UTF8 = 4, ISOLatin1 = 5 };

// The record's bytes as a text; a null text when they are not valid in the encoding.
QString stringWithOrvPODString(tag_pod_string const& record, OrvPODEncoding encoding = OrvPODEncoding::UTF8);

// A text in a record's form: the bytes live as long as this object, and the SDK copies them before
// its export returns. A text that the encoding cannot hold gives length 0 and no pointer.
class OrvPODString {
public:
    explicit OrvPODString(QString const& text, OrvPODEncoding encoding = OrvPODEncoding::UTF8);
    tag_pod_string const& record() const { return m_record; }
    operator tag_pod_string const&() const { return m_record; }

private:
    QByteArray m_bytes;
    tag_pod_string m_record{0, nullptr};
};

/*
 * Carries text between QString and the foundation's string through UTF-8 bytes, an absent optional
 * text becoming an empty string.
 */
#include "app/UI/NyxAdditions.h"

#include <QStringDecoder>

#include <string_view>

namespace NyxAdditions {

NyxSharedPtr<::NyxString> NyxString(QString const& text)
{
    QByteArray const utf8 = text.toUtf8();
    return ::NyxString::make(utf8.constData());  // the zero-terminated form: a NUL ends the text
}

QString stringWithNyxString(NyxSharedPtr<::NyxString const> const& string)
{
    if (!string)
        return {};
    std::string_view const utf8 = string->utf8View();
    // Stateless, so a sequence cut off at the end counts as an error instead of waiting for more
    // bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
    return decoder.hasError() ? QString() : text;
}

NyxSharedPtr<::NyxString> NyxStringWithString(std::optional<QString> const& text)
{
    return text ? NyxString(*text) : ::NyxString::make("");
}

} // namespace NyxAdditions

// The voice account's document from any bytes: it parses or is refused without reading past the
// bytes, fetching anything or expanding entities, and an account it yields has dial-in numbers
// without the trimmed characters at their ends.

#include "mediakit/OrvMediaAccount.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::optional<OrvMediaAccount> const account =
        OrvMediaAccount::fromDocument(QByteArray(reinterpret_cast<char const*>(data), qsizetype(size)));
    if (!account)
        return 0;
    for (QString const& number : account->phoneNumbers())
        if (!number.isEmpty() && (QStringLiteral(" ()-").contains(number.front()) || QStringLiteral(" ()-").contains(number.back())))
            std::abort();
    return 0;
}

#include "kalo/Util/KALOStringConversions.h"

#include <cerrno>
#include <cstdlib>

namespace {

// strtoll for the signed range, strtoull beyond it, so that every unsigned 64-bit text reads back;
// texts beyond both saturate as the C library does.
unsigned long long leadingDecimal(NyxSharedPtr<NyxString const> const& text)
{
    if (!text.get())
        return 0;
    NyxSharedPtr<NyxBuffer<char> const> ascii = text->toAscii();
    if (!ascii.get() || !ascii->data())
        return 0;
    char const* digits = ascii->data();
    errno = 0;
    long long value = std::strtoll(digits, nullptr, 10);
    if (errno == ERANGE && value > 0)
        return std::strtoull(digits, nullptr, 10);
    return static_cast<unsigned long long>(value);
}

} // namespace

int StrToIntegerValue(NyxSharedPtr<NyxString const> const& text)
{
    return static_cast<int>(leadingDecimal(text));
}

unsigned long long StrTo64BitValue(NyxSharedPtr<NyxString const> const& text)
{
    return leadingDecimal(text);
}

int StrToBooleanValue(NyxSharedPtr<NyxString const> const& text)
{
    return static_cast<long long>(leadingDecimal(text)) > 0 ? 1 : 0;
}

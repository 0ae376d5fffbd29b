// Outside bytes taken as text: the first byte picks the code page, the rest is the text. Every
// conversion and edit must stay inside its buffers, and UTF-8 that the string writes must read back
// as the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "nyx/Common/NyxString.h"

namespace {

char const* const s_codepages[] = {"UTF-8", "ISO-8859-1", "Shift_JIS", "UTF-16LE", "UTF-32", "Big5", "windows-1252", "no-such-codepage"};

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0 || size > 1 << 16)
        return 0;
    char const* codepage = s_codepages[data[0] % std::size(s_codepages)];
    char const* text = reinterpret_cast<char const*>(data + 1);
    int length = static_cast<int>(size - 1);

    NyxSharedPtr<NyxString> string = NyxString::make(text, codepage, length);
    if (!string)
        return 0;
    auto utf8 = string->toUTF8();
    NyxSharedPtr<NyxString> reread = NyxString::make(utf8->data(), utf8->length());
    require(reread->compare(*string) == 0 || (reread->isEmpty() && string->isEmpty()));
    require(string->toUTF32()->length() / 4 == static_cast<unsigned>(string->lengthInCodePoints()));

    string->toAscii();
    string->toCodepage(codepage);
    NyxSharedPtr<NyxString> half = string->substring(length / 3, length / 2);
    string->find(NyxString::ConstPtr(half));
    string->findLast(NyxString::ConstPtr(half), length / 2);
    string->findAndReplace(*half, *NyxString::make("<>"));
    string->trim().toUppercase().reverse().toLowercase();
    string->replace(-3, 2, *reread);
    require(std::strlen(string->toUTF8()->data()) <= string->toUTF8()->length());
    return 0;
}

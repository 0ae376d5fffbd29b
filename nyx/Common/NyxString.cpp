#include "nyx/Common/NyxString.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "nyx/Errors/NyxError.h"

namespace {

using Units = NyxBuffer<unsigned short>;
using Bytes = NyxBuffer<char>;

constexpr UChar32 s_replacementCharacter = 0xFFFD;

UChar const* asUChars(unsigned short const* units)
{
    return reinterpret_cast<UChar const*>(units);
}

UChar* asUChars(unsigned short* units)
{
    return reinterpret_cast<UChar*>(units);
}

// The converter library measures texts in signed 32-bit counts.
std::int32_t checkedCount(std::size_t count)
{
    if (count > std::size_t(std::numeric_limits<std::int32_t>::max()) / 4)
        throw std::bad_alloc();
    return static_cast<std::int32_t>(count);
}

// Runs one conversion of the converter library into a new buffer. `convert(out, capacity, status)`
// writes at most `capacity` units and answers the full length, so a result that does not fit is
// converted once more into storage of the size it reported.
template <typename Unit, typename Convert>
NyxSharedPtr<NyxBuffer<Unit>> convertInto(std::int32_t expectedUnits, Convert convert)
{
    NyxSharedPtr<NyxBuffer<Unit>> out =
        NyxBuffer<Unit>::makeShort(static_cast<std::uint32_t>(checkedCount(std::size_t(expectedUnits) + 1)) * sizeof(Unit));
    std::int32_t wanted = expectedUnits;
    for (;;) {
        out->allocate(static_cast<std::uint32_t>(checkedCount(std::size_t(wanted) + 1)) * sizeof(Unit));
        std::int32_t capacity = static_cast<std::int32_t>(out->maxLength() / sizeof(Unit)) - 1;
        UErrorCode status = U_ZERO_ERROR;
        std::int32_t produced = convert(out->data(), capacity, status);
        if (status == U_BUFFER_OVERFLOW_ERROR && produced > capacity) {
            wanted = produced;
            continue;
        }
        out->setLength(U_FAILURE(status) ? 0 : static_cast<std::uint32_t>(produced) * sizeof(Unit));
        return out;
    }
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(char const* name)
{
    if (!name)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status));
    return U_FAILURE(status) ? nullptr : std::move(converter);
}

std::int32_t unitCount(unsigned short const* units)
{
    return units ? u_strlen(asUChars(units)) : 0;
}

// The byte count of an input: a negative length means the bytes end at their terminator, and no
// bytes at all are an empty input.
std::int32_t byteCount(char const* bytes, std::int32_t length)
{
    if (!bytes)
        return 0;
    return length < 0 ? checkedCount(std::strlen(bytes)) : length;
}

// UTF-8 goes straight through the converter library's UTF-8 functions; malformed input becomes
// U+FFFD exactly as its UTF-8 converter substitutes it.
NyxSharedPtr<Units> utf8ToUnits(char const* bytes, std::int32_t length)
{
    std::int32_t count = byteCount(bytes, length);
    return convertInto<unsigned short>(count, [&](unsigned short* out, std::int32_t capacity, UErrorCode& status) {
        std::int32_t produced = 0;
        u_strFromUTF8WithSub(asUChars(out), capacity, &produced, bytes, count, s_replacementCharacter, nullptr, &status);
        return produced;
    });
}

NyxSharedPtr<Bytes> unitsToUTF8(unsigned short const* units)
{
    std::int32_t count = unitCount(units);
    return convertInto<char>(checkedCount(std::size_t(count) * 3), [&](char* out, std::int32_t capacity, UErrorCode& status) {
        std::int32_t produced = 0;
        u_strToUTF8WithSub(out, capacity, &produced, asUChars(units), count, s_replacementCharacter, nullptr, &status);
        return produced;
    });
}

NyxSharedPtr<Bytes> unitsToCodepage(unsigned short const* units, UConverter* converter)
{
    std::int32_t count = unitCount(units);
    std::int32_t expected = checkedCount(UCNV_GET_MAX_BYTES_FOR_STRING(std::size_t(count), ucnv_getMaxCharSize(converter)));
    return convertInto<char>(expected, [&](char* out, std::int32_t capacity, UErrorCode& status) {
        ucnv_reset(converter);
        return ucnv_fromUChars(converter, out, capacity, asUChars(units), count, &status);
    });
}

NyxSharedPtr<Units> codepageToUnits(char const* bytes, std::int32_t length, UConverter* converter)
{
    std::int32_t count = byteCount(bytes, length);
    return convertInto<unsigned short>(count, [&](unsigned short* out, std::int32_t capacity, UErrorCode& status) {
        ucnv_reset(converter);
        return ucnv_toUChars(converter, asUChars(out), capacity, bytes, count, &status);
    });
}

// The 32-bit units of a buffer's bytes, read without assuming their alignment.
unsigned int unitAt(Bytes const& bytes, std::uint32_t index)
{
    unsigned int unit;
    std::memcpy(&unit, bytes.data() + index * sizeof unit, sizeof unit);
    return unit;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

// The order of two non-empty well-formed UTF-8 texts in UTF-16 units, where their bytes decide it:
// one is the other or begins it, or they first differ where one holds an ASCII character. Beyond
// that the two orders can part (a character above U+FFFF against one from U+E000 on), and 0 is
// returned for the caller to compare the units.
int asciiDecidedOrder(std::string_view mine, std::string_view theirs, bool& decided)
{
    auto const [at, theirsAt] = std::mismatch(mine.begin(), mine.end(), theirs.begin(), theirs.end());
    decided = true;
    if (at == mine.end())
        return theirsAt == theirs.end() ? 0 : -1;
    if (theirsAt == theirs.end())
        return 1;
    auto const left = static_cast<unsigned char>(*at);
    auto const right = static_cast<unsigned char>(*theirsAt);
    decided = left < 0x80 || right < 0x80;
    return decided ? (left < right ? -1 : 1) : 0;
}

bool lessThan(NyxString const* left, NyxString const* right)
{
    if (!right)
        return false;
    if (!left)
        return true;
    return left->compare(*right) < 0;
}

NyxSharedPtr<NyxString> concatenated(NyxSharedPtr<NyxString const> const& left, NyxSharedPtr<NyxString const> const& right)
{
    NyxSharedPtr<NyxString> result = NyxString::make(left);
    if (right)
        result->append(*right);
    return result;
}

// The number of leading bytes, at most `limit`, that are ASCII characters other than NUL: such
// text is its own UTF-8 and ASCII form.
std::size_t asciiPrefix(char const* bytes, std::size_t limit)
{
    std::size_t count = 0;
    while (count < limit && static_cast<unsigned char>(bytes[count] - 1) < 0x7F)
        ++count;
    return count;
}

// The number of leading bytes, at most `limit`, that are well-formed UTF-8 without NUL, ending on
// a whole character. Such text is kept as its UTF-8 bytes (converting it would give the same code
// points back); other text is converted at once, so that malformed input is mended before anyone
// reads it.
std::size_t wellFormedPrefix(char const* text, std::size_t limit)
{
    auto const* bytes = reinterpret_cast<unsigned char const*>(text);
    auto const continuation = [&](std::size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at < limit && bytes[at] >= low && bytes[at] <= high;
    };
    std::size_t count = asciiPrefix(text, limit);
    while (count < limit) {
        unsigned char const lead = bytes[count];
        std::size_t size = 0;
        if (lead >= 0x01 && lead <= 0x7F)
            size = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            size = continuation(count + 1) ? 2 : 0;
        else if (lead >= 0xE0 && lead <= 0xEF)
            size = continuation(count + 1, lead == 0xE0 ? 0xA0 : 0x80, lead == 0xED ? 0x9F : 0xBF) && continuation(count + 2) ? 3 : 0;
        else if (lead >= 0xF0 && lead <= 0xF4)
            size = continuation(count + 1, lead == 0xF0 ? 0x90 : 0x80, lead == 0xF4 ? 0x8F : 0xBF) && continuation(count + 2) &&
                           continuation(count + 3)
                       ? 4
                       : 0;
        if (size == 0)
            break;
        count += size;
    }
    return count;
}

// The UTF-8 form that every empty string shares, with storage, so its data is text. A string
// changes a form in place only while it holds the form alone (see unshared), and this one is
// always held here as well, so it stays empty. It is never destroyed: strings that outlive this
// file's statics may still hold it at exit.
NyxSharedPtr<Bytes> const& emptyUTF8()
{
    static NyxSharedPtr<Bytes> const& empty = *new NyxSharedPtr<Bytes>(newEmptyBuffer<char>());
    return empty;
}

// A buffer holding a copy of `count` bytes.
NyxSharedPtr<Bytes> utf8Buffer(char const* bytes, std::size_t count)
{
    if (count == 0)
        return emptyUTF8();
    NyxSharedPtr<Bytes> buffer = Bytes::makeShort(static_cast<std::uint32_t>(count));
    buffer->append(bytes, static_cast<std::uint32_t>(count));
    return buffer;
}

// Collects the units of an edited text before it replaces the old one.
class UnitsBuilder {
public:
    void add(unsigned short const* units, std::size_t count) { m_units.insert(m_units.end(), units, units + count); }
    void add(Units const& buffer) { add(buffer.data(), buffer.length() / sizeof(unsigned short)); }
    NyxSharedPtr<Units> build() const
    {
        NyxSharedPtr<Units> buffer = newEmptyBuffer<unsigned short>();
        buffer->append(m_units.data(), static_cast<std::uint32_t>(m_units.size() * sizeof(unsigned short)));
        return buffer;
    }

private:
    std::vector<unsigned short> m_units;
};

} // namespace

// The converter library's names are its own constant texts; the few a thread asks for are kept,
// as looking a name up among the aliases costs more than most conversions.
char const* getStandardCodepageName(char const* name)
{
    if (!name)
        return nullptr;
    struct Known {
        std::string name;
        char const* standard;
    };
    thread_local std::array<Known, 4> known;
    thread_local std::size_t next = 0;
    for (Known const& entry : known)
        if (entry.standard && entry.name == name)
            return entry.standard;
    UErrorCode status = U_ZERO_ERROR;
    char const* standard = ucnv_getStandardName(name, "IANA", &status);
    if (U_FAILURE(status) || !standard)
        return nullptr;
    known[next] = Known{name, standard};
    next = (next + 1) % known.size();
    return standard;
}

int numUTF32Chars(unsigned int const* text)
{
    int count = 0;
    while (text && text[count] != 0)
        ++count;
    return count;
}

NyxSharedPtr<NyxBuffer<unsigned int>> addUTF32Marker(unsigned int const* text)
{
    NyxSharedPtr<NyxBuffer<unsigned int>> marked(new NyxBuffer<unsigned int>());
    if (!text || text[0] != utf32Marker)
        marked->append(&utf32Marker, sizeof utf32Marker);
    marked->append(text, static_cast<std::uint32_t>(numUTF32Chars(text)) * sizeof(unsigned int));
    if (!marked->data())
        marked->allocate(0);
    marked->nullTerminate();
    return marked;
}

// Static conversions of bare texts.

NyxSharedPtr<NyxBuffer<char>> NyxString::toCodepage(unsigned short const* utf16, char const* codepage)
{
    Converter converter = openConverter(codepage);
    return converter ? unitsToCodepage(utf16, converter.get()) : nullptr;
}

NyxSharedPtr<NyxBuffer<char>> NyxString::toUTF8(unsigned short const* utf16)
{
    return unitsToUTF8(utf16);
}

NyxSharedPtr<NyxBuffer<char>> NyxString::toAscii(unsigned short const* utf16)
{
    return toCodepage(utf16, "ASCII");
}

// Through the "UTF-32" converter, which leads its output with a marker in the machine's byte order.
NyxSharedPtr<NyxBuffer<unsigned int>> NyxString::toUTF32(unsigned short const* utf16)
{
    NyxSharedPtr<NyxBuffer<unsigned int>> codePoints(new NyxBuffer<unsigned int>());
    codePoints->allocate(0);
    codePoints->nullTerminate();
    NyxSharedPtr<Bytes> bytes = toCodepage(utf16, "UTF-32");
    if (!bytes)
        return codePoints;
    std::uint32_t count = bytes->length() / sizeof(unsigned int);
    std::uint32_t first = count > 0 && unitAt(*bytes, 0) == utf32Marker ? 1 : 0;
    std::uint32_t end = first;
    while (end < count && unitAt(*bytes, end) != 0)
        ++end;
    codePoints->append(reinterpret_cast<unsigned int const*>(bytes->data() + first * sizeof(unsigned int)),
        (end - first) * sizeof(unsigned int));
    return codePoints;
}

NyxSharedPtr<NyxBuffer<unsigned short>> NyxString::toUnicode(char const* bytes, char const* codepage, int length)
{
    char const* standard = getStandardCodepageName(codepage);
    if (!standard)
        return nullptr;
    if (std::strcmp(standard, "UTF-8") == 0)
        return utf8ToUnits(bytes, length);
    Converter converter = openConverter(standard);
    if (!converter)
        return nullptr;
    // UTF-32 text ends at a zero 32-bit unit, not at the first zero byte.
    if (length < 0 && bytes && std::strncmp(standard, "UTF-32", 6) == 0)
        length = checkedCount(std::size_t(numUTF32Chars(reinterpret_cast<unsigned int const*>(bytes))) * 4);
    return codepageToUnits(bytes, length, converter.get());
}

NyxSharedPtr<NyxBuffer<unsigned short>> NyxString::toUnicode(char const* bytes, char const* codepage)
{
    return toUnicode(bytes, codepage, -1);
}

NyxSharedPtr<NyxBuffer<unsigned short>> NyxString::toUnicode(char const* utf8)
{
    return utf8ToUnits(utf8, -1);
}

// Construction.

NyxString::NyxString() : m_utf8(emptyUTF8())
{
}

NyxString::NyxString(char const* utf8)
{
    setUTF8(utf8, utf8 ? std::strlen(utf8) : 0);
}

// Given none or an empty text, the constructors make the empty UTF-8 string.
NyxString::NyxString(unsigned short const* utf16)
{
    if (unitCount(utf16) == 0)
        m_utf8 = emptyUTF8();
    else
        *this = utf16;
}

NyxString::NyxString(unsigned int const* utf32)
{
    if (!utf32)
        m_utf8 = emptyUTF8();
    else
        *this = utf32;
}

NyxString::NyxString(NyxString const& other) : NyxObject(other)
{
    copyFormsOf(other);
}

NyxString::NyxString(ConstPtr const& other)
{
    if (other)
        copyFormsOf(*other);
    else
        m_utf8 = emptyUTF8();
}

NyxString::NyxString(NyxSharedPtr<Units> units) : m_unicode(std::move(units))
{
}

NyxString::NyxString(NyxSharedPtr<Bytes> utf8) : m_utf8(std::move(utf8))
{
}

NyxString::~NyxString() = default;

NyxSharedPtr<NyxString> NyxString::make(char const* bytes, char const* codepage, int length)
{
    if (!bytes)
        return NyxSharedPtr<NyxString>(new NyxString());
    NyxSharedPtr<Units> units = toUnicode(bytes, codepage, length);
    return units ? NyxSharedPtr<NyxString>(new NyxString(units)) : nullptr;
}

NyxSharedPtr<NyxString> NyxString::make(char const* bytes, char const* codepage)
{
    return make(bytes, codepage, -1);
}

NyxSharedPtr<NyxString> NyxString::make(char const* utf8, unsigned int length)
{
    if (length > unsigned(std::numeric_limits<int>::max()))
        throw std::bad_alloc();
    if (!utf8)
        return NyxSharedPtr<NyxString>(new NyxString());
    if (wellFormedPrefix(utf8, length) == length)
        return NyxSharedPtr<NyxString>(new NyxString(utf8Buffer(utf8, length)));
    return NyxSharedPtr<NyxString>(new NyxString(utf8ToUnits(utf8, static_cast<int>(length))));
}

NyxSharedPtr<NyxString> NyxString::make(char const* utf8)
{
    if (!utf8 || !*utf8)
        return NyxSharedPtr<NyxString>(new NyxString());
    std::size_t const wellFormed = wellFormedPrefix(utf8, std::numeric_limits<std::size_t>::max());
    if (utf8[wellFormed] == 0)
        return NyxSharedPtr<NyxString>(new NyxString(utf8Buffer(utf8, checkedCount(wellFormed))));
    return NyxSharedPtr<NyxString>(new NyxString(utf8ToUnits(utf8, -1)));
}

NyxSharedPtr<NyxString> NyxString::make(unsigned short const* utf16)
{
    return NyxSharedPtr<NyxString>(new NyxString(utf16));
}

NyxSharedPtr<NyxString> NyxString::make(unsigned int const* utf32)
{
    return NyxSharedPtr<NyxString>(new NyxString(utf32));
}

NyxSharedPtr<NyxString> NyxString::make(NyxString const& other)
{
    return NyxSharedPtr<NyxString>(new NyxString(other));
}

NyxSharedPtr<NyxString> NyxString::make(ConstPtr const& other)
{
    return NyxSharedPtr<NyxString>(new NyxString(other));
}

NyxSharedPtr<NyxString> NyxString::make(char byte)
{
    char const text[] = {byte, 0};
    return NyxSharedPtr<NyxString>(new NyxString(text));
}

NyxSharedPtr<NyxString> NyxString::make(NyxError const& error)
{
    return make(error.error());
}

// Numbers are formatted into the UTF-8 form directly: 64 bytes hold every decimal text below.
NyxSharedPtr<NyxString> NyxString::makeNumber(char const* format, ...)
{
    NyxSharedPtr<Bytes> text = Bytes::makeShort(64, 64);
    text->grow(1);
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text->data(), text->maxLength(), format, arguments);
    va_end(arguments);
    text->setLength(static_cast<std::uint32_t>(std::strlen(text->data())));
    return NyxSharedPtr<NyxString>(new NyxString(text));
}

NyxSharedPtr<NyxString> NyxString::make(int value) { return makeNumber("%d", value); }
NyxSharedPtr<NyxString> NyxString::make(unsigned int value) { return makeNumber("%u", value); }
NyxSharedPtr<NyxString> NyxString::make(short value) { return makeNumber("%d", int(value)); }
NyxSharedPtr<NyxString> NyxString::make(unsigned short value) { return makeNumber("%u", unsigned(value)); }
NyxSharedPtr<NyxString> NyxString::make(signed char value) { return makeNumber("%d", int(value)); }
NyxSharedPtr<NyxString> NyxString::make(unsigned char value) { return makeNumber("%u", unsigned(value)); }
NyxSharedPtr<NyxString> NyxString::make(long long value) { return makeNumber("%lld", value); }
NyxSharedPtr<NyxString> NyxString::make(unsigned long long value) { return makeNumber("%llu", value); }
NyxSharedPtr<NyxString> NyxString::make(double value) { return makeNumber("%g", value); }

// Assignment. Stored forms are replaced by new buffers, never refilled, so a buffer handed out
// earlier keeps the text it had.

NyxString& NyxString::operator=(NyxString const& other)
{
    if (this != &other) {
        NyxObject::operator=(other);
        copyFormsOf(other);
        setBufferDirty(1);
    }
    return *this;
}

NyxString& NyxString::operator=(char const* utf8)
{
    return assignUTF8(utf8, utf8 ? std::strlen(utf8) : 0);
}

NyxString& NyxString::assignUTF8(char const* utf8, std::size_t count)
{
    setUTF8(utf8, count);
    setBufferDirty(1);
    return *this;
}

NyxString& NyxString::operator=(unsigned short const* utf16)
{
    std::int32_t count = unitCount(utf16);
    if (count == 0)
        m_unicode = newEmptyBuffer<unsigned short>();
    else
        setUnits(utf16, count);
    m_utf8.reset();
    setBufferDirty(1);
    return *this;
}

NyxString& NyxString::operator=(unsigned int const* utf32)
{
    if (!utf32) {
        m_unicode = newEmptyBuffer<unsigned short>();
    } else {
        NyxSharedPtr<NyxBuffer<unsigned int>> marked = addUTF32Marker(utf32);
        m_unicode = toUnicode(reinterpret_cast<char const*>(marked->data()), "UTF-32", -1);
        if (!m_unicode)
            m_unicode = newEmptyBuffer<unsigned short>();
    }
    m_utf8.reset();
    setBufferDirty(1);
    return *this;
}

void NyxString::setUTF8(char const* bytes, std::size_t count)
{
    m_utf8 = utf8Buffer(bytes, checkedCount(count));
    m_unicode.reset();
}

void NyxString::setUnits(unsigned short const* units, int count)
{
    NyxSharedPtr<Units> buffer(new Units());
    buffer->append(units, static_cast<std::uint32_t>(count) * sizeof(unsigned short));
    m_unicode = buffer;
    m_utf8.reset();
}

// Copies the other's stored forms that hold something; with none, the text is empty UTF-8.
void NyxString::copyFormsOf(NyxString const& other)
{
    auto copyOf = [](auto const& form) {
        using Form = typename std::remove_cvref_t<decltype(form)>::element_type;
        return form && form->length() > 0 ? Form::copyOf(*form) : NyxSharedPtr<Form>();
    };
    NyxSharedPtr<Bytes> utf8 = copyOf(other.m_utf8);
    NyxSharedPtr<Units> units = copyOf(other.m_unicode);
    m_utf8 = utf8;
    m_unicode = units;
    if (!m_utf8 && !m_unicode)
        m_utf8 = emptyUTF8();
}

// Forms and caches.

void NyxString::ensureWorkBufferAvailable() const
{
    if (!m_unicode)
        m_unicode = utf8ToUnits(m_utf8->data(), -1);
}

void NyxString::setBufferDirty(int changed) const
{
    m_changed = changed;
    if (changed) {
        m_codepages.clear();
        m_utf32.reset();
    }
}

unsigned short const* NyxString::units() const
{
    ensureWorkBufferAvailable();
    return m_unicode->data();
}

NyxSharedPtr<NyxBuffer<char> const> NyxString::toUTF8() const
{
    utf8View();
    return m_utf8;
}

std::string_view NyxString::utf8View() const
{
    if (!m_utf8)
        m_utf8 = unitsToUTF8(m_unicode->data());
    return std::string_view(m_utf8->data(), m_utf8->length());
}

NyxSharedPtr<NyxBuffer<unsigned short> const> NyxString::toUnicode() const
{
    ensureWorkBufferAvailable();
    return m_unicode;
}

NyxSharedPtr<NyxBuffer<char> const> NyxString::toCodepage(char const* codepage) const
{
    char const* standard = getStandardCodepageName(codepage);
    if (!standard)
        return nullptr;
    // ASCII text is its own ASCII form: its UTF-8 bytes are that form already.
    static char const* const ascii = getStandardCodepageName("US-ASCII");
    bool const asciiText = m_utf8 && asciiPrefix(m_utf8->data(), m_utf8->length()) == m_utf8->length();
    if (std::strcmp(standard, "UTF-8") == 0 || (asciiText && ascii && std::strcmp(standard, ascii) == 0))
        return toUTF8();
    auto cached = m_codepages.find(standard);
    if (cached != m_codepages.end())
        return cached->second;
    // An unknown converter is remembered as none until the text changes.
    NyxSharedPtr<Bytes> converted = toCodepage(units(), standard);
    m_codepages.emplace(standard, converted);
    return converted;
}

NyxSharedPtr<NyxBuffer<char> const> NyxString::toAscii() const
{
    return toCodepage("ASCII");
}

NyxSharedPtr<NyxBuffer<unsigned int> const> NyxString::toUTF32() const
{
    if (!m_utf32)
        m_utf32 = toUTF32(units());
    return m_utf32;
}

// Measures.

int NyxString::length() const
{
    ensureWorkBufferAvailable();
    return m_unicode->length() == 0 ? 0 : unitCount(m_unicode->data());
}

int NyxString::lengthInCodePoints() const
{
    ensureWorkBufferAvailable();
    return m_unicode->length() == 0 ? 0 : u_countChar32(asUChars(m_unicode->data()), -1);
}

bool NyxString::isEmpty() const
{
    if (m_utf8)
        return m_utf8->length() == 0 || m_utf8->data()[0] == 0;
    return m_unicode->length() == 0 || m_unicode->data()[0] == 0;
}

// Object model.

NyxSharedPtr<NyxObject> NyxString::clone() const
{
    return NyxSharedPtr<NyxObject>(new NyxString(*this));
}

char const* NyxString::toString(int detailed) const
{
    if (detailed == 0)
        return NyxObject::toString(0);
    std::string text = NyxObject::toString(detailed);
    text += ": ";
    text += toUTF8()->data();
    setStringRepresentation(text.c_str());
    return stringRepresentation();
}

// Comparison, searching and editing. Every position and count is in UTF-16 units.

bool isSpace(int codePoint)
{
    switch (codePoint) {
    case 0x0085: case 0x1680: case 0x180E: case 0x2028: case 0x2029: case 0x205F: case 0x3000:
        return true;
    default:
        return (codePoint >= 0x0009 && codePoint <= 0x000D) || (codePoint >= 0x001C && codePoint <= 0x0020)
            || (codePoint >= 0x2000 && codePoint <= 0x2006) || (codePoint >= 0x2008 && codePoint <= 0x200A);
    }
}

// Comparison.

int NyxString::compare(NyxString const& other, int caseSensitive) const
{
    // Texts held as UTF-8 alone are mostly ordered by their bytes, without building their units.
    if (caseSensitive && !m_unicode && !other.m_unicode && m_utf8->length() && other.m_utf8->length()) {
        bool decided;
        int const order = asciiDecidedOrder(utf8View(), other.utf8View(), decided);
        if (decided)
            return order;
    }
    ensureWorkBufferAvailable();
    other.ensureWorkBufferAvailable();
    bool mineEmpty = m_unicode->length() == 0;
    bool theirsEmpty = other.m_unicode->length() == 0;
    if (mineEmpty)
        return theirsEmpty ? 0 : -2;
    if (theirsEmpty)
        return 2;
    UChar const* mine = asUChars(m_unicode->data());
    UChar const* theirs = asUChars(other.m_unicode->data());
    return sign(caseSensitive ? u_strcmp(mine, theirs) : u_strcasecmp(mine, theirs, U_FOLD_CASE_DEFAULT));
}

int NyxString::compare(NyxString const& other) const
{
    return compare(other, 1);
}

int NyxString::compareNoCase(NyxString const& other) const
{
    return compare(other, 0);
}

int NyxString::compare(ConstPtr const& other) const
{
    return other ? compare(*other, 1) : 2;
}

int NyxString::compareNoCase(ConstPtr const& other) const
{
    return other ? compare(*other, 0) : 2;
}

bool NyxString::operator==(NyxString const& other) const
{
    return this == &other || compare(other) == 0;
}

bool NyxString::operator!=(NyxString const& other) const
{
    return this != &other && compare(other) != 0;
}

bool NyxString::less::operator()(ConstPtr const& left, ConstPtr const& right) const
{
    return lessThan(left.get(), right.get());
}

bool NyxString::less_ci::operator()(ConstPtr const& left, ConstPtr const& right) const
{
    if (!right)
        return false;
    return !left || left->compareNoCase(*right) < 0;
}

bool operator<(NyxSharedPtr<NyxString> const& left, NyxSharedPtr<NyxString> const& right)
{
    return lessThan(left.get(), right.get());
}

bool operator<(NyxSharedPtr<NyxString> const& left, NyxSharedPtr<NyxString const> const& right)
{
    return lessThan(left.get(), right.get());
}

bool operator<(NyxSharedPtr<NyxString const> const& left, NyxSharedPtr<NyxString> const& right)
{
    return lessThan(left.get(), right.get());
}

bool operator<(NyxSharedPtr<NyxString const> const& left, NyxSharedPtr<NyxString const> const& right)
{
    return lessThan(left.get(), right.get());
}

// Prefix and suffix.

bool NyxString::startsWith(NyxString const& prefix) const
{
    ensureWorkBufferAvailable();
    prefix.ensureWorkBufferAvailable();
    if (m_unicode->length() == 0 || prefix.m_unicode->length() == 0)
        return false;
    return u_strncmp(asUChars(units()), asUChars(prefix.units()), prefix.length()) == 0;
}

bool NyxString::startsWith(ConstPtr const& prefix) const
{
    return prefix && startsWith(*prefix);
}

bool NyxString::endsWith(NyxString const& suffix) const
{
    ensureWorkBufferAvailable();
    suffix.ensureWorkBufferAvailable();
    if (m_unicode->length() == 0 || suffix.m_unicode->length() == 0)
        return false;
    int mine = length();
    int theirs = suffix.length();
    if (mine < theirs)
        return false;
    return u_strncmp(asUChars(units()) + (mine - theirs), asUChars(suffix.units()), theirs) == 0;
}

bool NyxString::endsWith(ConstPtr const& suffix) const
{
    return suffix && endsWith(*suffix);
}

// Searching.

int NyxString::findUnits(unsigned short const* needle, int needleLength, int start) const
{
    ensureWorkBufferAvailable();
    int len = length();
    if (m_unicode->length() == 0 || needleLength == 0 || start > len)
        return -1;
    start = std::max(start, 0);
    if (start == len)
        return -1;
    UChar const* text = asUChars(units());
    UChar const* hit = u_strFindFirst(text + start, len - start, asUChars(needle), needleLength);
    return hit ? static_cast<int>(hit - text) : -1;
}

// With a start inside the text, the match must end at or before the unit at the start index.
int NyxString::findLastUnits(unsigned short const* needle, int needleLength, int start) const
{
    ensureWorkBufferAvailable();
    int len = length();
    if (m_unicode->length() == 0 || needleLength == 0 || start > len)
        return -1;
    int searched = start < 0 || start >= len ? len : start + 1;
    UChar const* text = asUChars(units());
    UChar const* hit = u_strFindLast(text, searched, asUChars(needle), needleLength);
    return hit ? static_cast<int>(hit - text) : -1;
}

int NyxString::find(ConstPtr const& needle, int start) const
{
    if (!needle || needle->toUnicode()->length() == 0)
        return -1;
    return findUnits(needle->units(), needle->length(), start);
}

int NyxString::findLast(ConstPtr const& needle, int start) const
{
    if (!needle || needle->toUnicode()->length() == 0)
        return -1;
    return findLastUnits(needle->units(), needle->length(), start);
}

int NyxString::find(ConstPtr const& needle) const { return find(needle, -1); }
int NyxString::findLast(ConstPtr const& needle) const { return findLast(needle, -1); }

// A byte is taken as UTF-8 text.
int NyxString::find(char byte, int start) const { return find(make(byte), start); }
int NyxString::find(char byte) const { return find(byte, -1); }
int NyxString::findLast(char byte, int start) const { return findLast(make(byte), start); }
int NyxString::findLast(char byte) const { return findLast(byte, -1); }

int NyxString::find(unsigned short unit, int start) const { return findUnits(&unit, unit ? 1 : 0, start); }
int NyxString::find(unsigned short unit) const { return find(unit, -1); }
int NyxString::findLast(unsigned short unit, int start) const { return findLastUnits(&unit, unit ? 1 : 0, start); }
int NyxString::findLast(unsigned short unit) const { return findLast(unit, -1); }

// A code point is converted through UTF-32 into one or two units.
int NyxString::find(unsigned int codePoint, int start) const
{
    unsigned int const text[] = {codePoint, 0};
    return codePoint ? find(make(text), start) : -1;
}

int NyxString::find(unsigned int codePoint) const { return find(codePoint, -1); }

int NyxString::findLast(unsigned int codePoint, int start) const
{
    unsigned int const text[] = {codePoint, 0};
    return codePoint ? findLast(make(text), start) : -1;
}

int NyxString::findLast(unsigned int codePoint) const { return findLast(codePoint, -1); }

// Substrings.

// A negative start counts from the end; a start before the beginning shortens the count by the
// shortfall; a negative count counts from the end (-1: up to the end); the result is clipped.
void NyxString::adjustSubstringRange(int& start, int& count) const
{
    long long len = length();
    long long s = start;
    long long c = count;
    long long correction = 0;
    if (s < 0) {
        s += len;
        if (s < 0) {
            correction = s;
            s = 0;
        }
    }
    if (s > len) {
        correction += len - s;
        s = len;
    }
    if (c < 0)
        c = (len - s) + c + 1;
    c = std::max(c + correction, 0LL);
    c = std::min(c, len - s);
    start = static_cast<int>(s);
    count = static_cast<int>(c);
}

NyxSharedPtr<NyxString> NyxString::substring(int start, int count) const
{
    NyxSharedPtr<NyxString> result(new NyxString());
    ensureWorkBufferAvailable();
    if (m_unicode->length() == 0)
        return result;
    adjustSubstringRange(start, count);
    if (count > 0)
        result->setUnits(units() + start, count);
    return result;
}

// Editing.

void NyxString::beginEdit()
{
    ensureWorkBufferAvailable();
    m_utf8.reset();
}

// A form that a caller still holds (a buffer handed out by a conversion) is copied before it is
// changed in place, so the caller's buffer keeps the old text.
template <typename Buffer>
static Buffer& unshared(NyxSharedPtr<Buffer>& form)
{
    if (form->strongReferenceCount() > 1)
        form = Buffer::copyOf(*form);
    return *form;
}

// When both strings hold UTF-8 the bytes are appended and the UTF-16 form kept in step (or dropped);
// otherwise the units are appended and the UTF-8 form dropped. The other's form goes in whole.
NyxString& NyxString::append(NyxString const& other)
{
    if (m_utf8 && other.m_utf8) {
        unshared(m_utf8).append(other.m_utf8->data(), other.m_utf8->length());
        if (m_unicode && other.m_unicode)
            unshared(m_unicode).append(other.m_unicode->data(), other.m_unicode->length());
        else
            m_unicode.reset();
    } else {
        ensureWorkBufferAvailable();
        other.ensureWorkBufferAvailable();
        unshared(m_unicode).append(other.m_unicode->data(), other.m_unicode->length());
        m_utf8.reset();
    }
    setBufferDirty(1);
    return *this;
}

NyxString& NyxString::append(ConstPtr const& other)
{
    return other ? append(*other) : *this;
}

NyxString& NyxString::operator+(NyxString const& other)
{
    return &other == this ? *this : append(other);
}

NyxString& NyxString::replace(int start, int count, NyxString const& text)
{
    beginEdit();
    text.ensureWorkBufferAvailable();
    if (isEmpty()) {
        unshared(m_unicode).append(text.m_unicode->data(), text.m_unicode->length());
    } else {
        adjustSubstringRange(start, count);
        UnitsBuilder edited;
        edited.add(units(), start);
        edited.add(*text.m_unicode);
        edited.add(units() + start + count, length() - start - count);
        m_unicode = edited.build();
    }
    setBufferDirty(1);
    return *this;
}

NyxString& NyxString::replace(int start, int count, ConstPtr const& text)
{
    return text ? replace(start, count, *text) : *this;
}

// Occurrences do not overlap and replacements are not searched again; the first occurrence that
// ends beyond the range stops the replacement.
NyxString& NyxString::findAndReplace(int start, int count, NyxString const& needle, NyxString const& replacement)
{
    if (isEmpty() || needle.isEmpty())
        return *this;
    beginEdit();
    needle.ensureWorkBufferAvailable();
    replacement.ensureWorkBufferAvailable();
    int len = length();
    if (start >= len)
        return *this;
    adjustSubstringRange(start, count);
    UChar const* text = asUChars(units());
    UChar const* pattern = asUChars(needle.units());
    int patternLength = needle.length();
    UnitsBuilder edited;
    edited.add(units(), start);
    int cursor = start;
    while (UChar const* hit = u_strstr(text + cursor, pattern)) {
        int index = static_cast<int>(hit - text);
        if ((index - start) + patternLength > count)
            break;
        edited.add(units() + cursor, index - cursor);
        edited.add(*replacement.m_unicode);
        cursor = index + patternLength;
    }
    edited.add(units() + cursor, len - cursor);
    m_unicode = edited.build();
    setBufferDirty(1);
    return *this;
}

NyxString& NyxString::findAndReplace(NyxString const& needle, NyxString const& replacement)
{
    return isEmpty() ? *this : findAndReplace(0, length(), needle, replacement);
}

NyxString& NyxString::findAndReplace(int start, int count, ConstPtr const& needle, ConstPtr const& replacement)
{
    return needle && replacement ? findAndReplace(start, count, *needle, *replacement) : *this;
}

NyxString& NyxString::findAndReplace(ConstPtr const& needle, ConstPtr const& replacement)
{
    return needle && replacement ? findAndReplace(*needle, *replacement) : *this;
}

// Every white-space code point lies in the Basic Multilingual Plane, so no surrogate is white space.
NyxString& NyxString::trim()
{
    if (isEmpty())
        return *this;
    beginEdit();
    unsigned short const* text = units();
    int end = length();
    int begin = 0;
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    UnitsBuilder trimmed;
    trimmed.add(text + begin, end - begin);
    m_unicode = trimmed.build();
    setBufferDirty(1);
    return *this;
}

// The full mapping in the default locale: the length may change.
NyxString& NyxString::changeCase(bool upper)
{
    if (isEmpty())
        return *this;
    beginEdit();
    UChar const* text = asUChars(units());
    m_unicode = convertInto<unsigned short>(length(), [&](unsigned short* out, std::int32_t capacity, UErrorCode& status) {
        return upper ? u_strToUpper(asUChars(out), capacity, text, -1, nullptr, &status)
                     : u_strToLower(asUChars(out), capacity, text, -1, nullptr, &status);
    });
    setBufferDirty(1);
    return *this;
}

NyxString& NyxString::toUppercase()
{
    return changeCase(true);
}

NyxString& NyxString::toLowercase()
{
    return changeCase(false);
}

// Reverses the units, then turns every surrogate pair that came out trail-first back round.
NyxString& NyxString::reverse()
{
    if (isEmpty())
        return *this;
    beginEdit();
    int len = length();
    if (len >= 2) {
        unsigned short* text = unshared(m_unicode).data();
        std::reverse(text, text + len);
        for (int i = 0; i + 1 < len; ++i) {
            if (U16_IS_TRAIL(text[i]) && U16_IS_LEAD(text[i + 1])) {
                std::swap(text[i], text[i + 1]);
                ++i;
            }
        }
    }
    setBufferDirty(1);
    return *this;
}

NyxString& NyxString::pad(unsigned int count, unsigned short unit, bool atStart)
{
    beginEdit();
    if (count == 0)
        return *this;
    std::vector<unsigned short> padding(count, unit);
    std::uint32_t position = atStart ? 0 : static_cast<std::uint32_t>(length()) * sizeof(unsigned short);
    unshared(m_unicode).insert(position, padding.data(), static_cast<std::uint32_t>(padding.size() * sizeof(unsigned short)));
    setBufferDirty(1);
    return *this;
}

NyxString& NyxString::padStart(unsigned int count, unsigned short unit) { return pad(count, unit, true); }
NyxString& NyxString::padStart(unsigned int count) { return padStart(count, 0x20); }
NyxString& NyxString::padEnd(unsigned int count, unsigned short unit) { return pad(count, unit, false); }
NyxString& NyxString::padEnd(unsigned int count) { return padEnd(count, 0x20); }

NyxSharedPtr<NyxString> operator+(NyxSharedPtr<NyxString> const& left, NyxSharedPtr<NyxString> const& right)
{
    return concatenated(left, right);
}

NyxSharedPtr<NyxString> operator+(NyxSharedPtr<NyxString> const& left, NyxSharedPtr<NyxString const> const& right)
{
    return concatenated(left, right);
}

NyxSharedPtr<NyxString> operator+(NyxSharedPtr<NyxString const> const& left, NyxSharedPtr<NyxString> const& right)
{
    return concatenated(left, right);
}

NyxSharedPtr<NyxString> operator+(NyxSharedPtr<NyxString const> const& left, NyxSharedPtr<NyxString const> const& right)
{
    return concatenated(left, right);
}

#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Common/NyxObject.h"
#include "nyx/Common/NyxSharedPtr.h"

class NyxError;

// The byte-order marker that leads UTF-32 text handed to the converter.
inline constexpr unsigned int utf32Marker = 0xFEFF;

// The converter library's IANA name for a code page (text it owns for the life of the process), or
// null when it does not know the name.
char const* getStandardCodepageName(char const* name);
// The number of 32-bit units before the first zero unit.
int numUTF32Chars(unsigned int const* text);
// The text led by one byte-order marker (added unless the text already starts with one).
NyxSharedPtr<NyxBuffer<unsigned int>> addUTF32Marker(unsigned int const* text);
// Whether a code point is white space for trimming (the no-break spaces are not).
bool isSpace(int codePoint);

// A reference-counted Unicode string. It keeps its text as UTF-16 units and/or UTF-8 bytes, builds
// the missing form on first use and caches further conversions until the text changes. Positions,
// indexes and counts are in UTF-16 units. One string is used by one thread at a time, even through
// its constant operations, since they fill the caches.
class NyxString : public virtual NyxObject {
public:
    using ConstPtr = NyxSharedPtr<NyxString const>;

    // Orders strong references as operator< does (case matters).
    struct less {
        bool operator()(ConstPtr const& left, ConstPtr const& right) const;
    };
    // Orders strong references without regard to letter case.
    struct less_ci {
        bool operator()(ConstPtr const& left, ConstPtr const& right) const;
    };

    NyxString();
    NyxString(char const* utf8);
    NyxString(unsigned short const* utf16);
    NyxString(unsigned int const* utf32);
    NyxString(NyxString const& other);
    explicit NyxString(ConstPtr const& other);
    ~NyxString() override;

    // Factories. Those given a code page answer null when the converter library does not know it.
    static NyxSharedPtr<NyxString> make(char const* bytes, char const* codepage, int length);
    static NyxSharedPtr<NyxString> make(char const* bytes, char const* codepage);
    static NyxSharedPtr<NyxString> make(char const* utf8, unsigned int length);
    static NyxSharedPtr<NyxString> make(char const* utf8);
    static NyxSharedPtr<NyxString> make(unsigned short const* utf16);
    static NyxSharedPtr<NyxString> make(unsigned int const* utf32);
    static NyxSharedPtr<NyxString> make(NyxString const& other);
    static NyxSharedPtr<NyxString> make(ConstPtr const& other);
    static NyxSharedPtr<NyxString> make(char byte);
    static NyxSharedPtr<NyxString> make(NyxError const& error);
    // Decimal texts of numbers; signed char and unsigned char are numbers here, not characters.
    static NyxSharedPtr<NyxString> make(int value);
    static NyxSharedPtr<NyxString> make(unsigned int value);
    static NyxSharedPtr<NyxString> make(short value);
    static NyxSharedPtr<NyxString> make(unsigned short value);
    static NyxSharedPtr<NyxString> make(signed char value);
    static NyxSharedPtr<NyxString> make(unsigned char value);
    static NyxSharedPtr<NyxString> make(long long value);
    static NyxSharedPtr<NyxString> make(unsigned long long value);
    static NyxSharedPtr<NyxString> make(double value);

    NyxString& operator=(NyxString const& other);
    NyxString& operator=(char const* utf8);
    NyxString& operator=(unsigned short const* utf16);
    NyxString& operator=(unsigned int const* utf32);
    // Makes the count bytes of UTF-8 at utf8 the text, as operator= does with zero-terminated ones.
    NyxString& assignUTF8(char const* utf8, std::size_t count);

    // Conversions of the text. The buffers are the string's own cached forms: read them, don't change them.
    NyxSharedPtr<NyxBuffer<char> const> toUTF8() const;
    // The UTF-8 form without taking a reference to it: valid until the text changes.
    std::string_view utf8View() const;
    NyxSharedPtr<NyxBuffer<unsigned short> const> toUnicode() const;
    NyxSharedPtr<NyxBuffer<char> const> toCodepage(char const* codepage) const;
    NyxSharedPtr<NyxBuffer<char> const> toAscii() const;
    NyxSharedPtr<NyxBuffer<unsigned int> const> toUTF32() const;

    // Conversions of bare zero-terminated texts into new buffers; null for an unknown code page.
    static NyxSharedPtr<NyxBuffer<char>> toCodepage(unsigned short const* utf16, char const* codepage);
    static NyxSharedPtr<NyxBuffer<char>> toUTF8(unsigned short const* utf16);
    static NyxSharedPtr<NyxBuffer<char>> toAscii(unsigned short const* utf16);
    static NyxSharedPtr<NyxBuffer<unsigned int>> toUTF32(unsigned short const* utf16);
    // A negative length means terminated input (UTF-32 input ends at a zero 32-bit unit).
    static NyxSharedPtr<NyxBuffer<unsigned short>> toUnicode(char const* bytes, char const* codepage, int length);
    static NyxSharedPtr<NyxBuffer<unsigned short>> toUnicode(char const* bytes, char const* codepage);
    static NyxSharedPtr<NyxBuffer<unsigned short>> toUnicode(char const* utf8);

    int length() const;
    int lengthInCodePoints() const;
    bool isEmpty() const;

    virtual NyxSharedPtr<NyxObject> clone() const;
    char const* toString(int detailed) const override;
    using NyxObject::toString;

    // Comparison: -1, 0 or 1 from the converter library; an empty text against a non-empty one gives
    // -2 (or 2 the other way round), and a null reference gives 2.
    int compare(NyxString const& other, int caseSensitive) const;
    int compare(NyxString const& other) const;
    int compareNoCase(NyxString const& other) const;
    int compare(ConstPtr const& other) const;
    int compareNoCase(ConstPtr const& other) const;
    bool operator==(NyxString const& other) const;
    bool operator!=(NyxString const& other) const;

    bool startsWith(NyxString const& prefix) const;
    bool startsWith(ConstPtr const& prefix) const;
    bool endsWith(NyxString const& suffix) const;
    bool endsWith(ConstPtr const& suffix) const;

    // Searches answer the index of the first unit of the match, or -1. A start of -1 means the whole text.
    int find(ConstPtr const& needle, int start) const;
    int find(ConstPtr const& needle) const;
    int findLast(ConstPtr const& needle, int start) const;
    int findLast(ConstPtr const& needle) const;
    int find(char byte, int start) const;
    int find(char byte) const;
    int findLast(char byte, int start) const;
    int findLast(char byte) const;
    int find(unsigned short unit, int start) const;
    int find(unsigned short unit) const;
    int findLast(unsigned short unit, int start) const;
    int findLast(unsigned short unit) const;
    int find(unsigned int codePoint, int start) const;
    int find(unsigned int codePoint) const;
    int findLast(unsigned int codePoint, int start) const;
    int findLast(unsigned int codePoint) const;

    // The lenient range rule: negative values count from the end, and the range is clipped to the text.
    void adjustSubstringRange(int& start, int& count) const;
    NyxSharedPtr<NyxString> substring(int start, int count) const;

    // Editing in place; each returns this string.
    NyxString& append(NyxString const& other);
    NyxString& append(ConstPtr const& other);
    // Appends, except that appending the string to itself does nothing.
    NyxString& operator+(NyxString const& other);
    NyxString& replace(int start, int count, NyxString const& text);
    NyxString& replace(int start, int count, ConstPtr const& text);
    NyxString& findAndReplace(int start, int count, NyxString const& needle, NyxString const& replacement);
    NyxString& findAndReplace(NyxString const& needle, NyxString const& replacement);
    NyxString& findAndReplace(int start, int count, ConstPtr const& needle, ConstPtr const& replacement);
    NyxString& findAndReplace(ConstPtr const& needle, ConstPtr const& replacement);
    NyxString& trim();
    NyxString& toUppercase();
    NyxString& toLowercase();
    NyxString& reverse();
    // Adds `count` units (not a width to reach).
    NyxString& padStart(unsigned int count, unsigned short unit);
    NyxString& padStart(unsigned int count);
    NyxString& padEnd(unsigned int count, unsigned short unit);
    NyxString& padEnd(unsigned int count);

    // Builds the UTF-16 form from the UTF-8 form when it is missing.
    void ensureWorkBufferAvailable() const;
    // Non-zero: the text changed, so the code-page cache and the UTF-32 form are dropped.
    void setBufferDirty(int changed) const;
    int getBufferDirty() const { return m_changed; }

private:
    struct CodepageNameLess {
        bool operator()(char const* left, char const* right) const { return std::strcmp(left, right) < 0; }
    };
    using Units = NyxBuffer<unsigned short>;
    using Bytes = NyxBuffer<char>;

    // A string whose only form is the given buffer.
    explicit NyxString(NyxSharedPtr<Units> units);
    explicit NyxString(NyxSharedPtr<Bytes> utf8);
    static NyxSharedPtr<NyxString> makeNumber(char const* format, ...);

    // The UTF-16 units up to the first zero unit (the work buffer is built first).
    unsigned short const* units() const;
    unsigned short* mutableUnits();
    // Makes `units` (a count of UTF-16 units) the whole text, dropping the UTF-8 form.
    void setUnits(unsigned short const* units, int count);
    void setUTF8(char const* bytes, std::size_t count);
    void beginEdit();
    void endEdit() { setBufferDirty(1); }
    void copyFormsOf(NyxString const& other);
    int findUnits(unsigned short const* needle, int needleLength, int start) const;
    int findLastUnits(unsigned short const* needle, int needleLength, int start) const;
    NyxString& changeCase(bool upper);
    NyxString& pad(unsigned int count, unsigned short unit, bool atStart);

    mutable NyxSharedPtr<Units> m_unicode;
    mutable NyxSharedPtr<Bytes> m_utf8;
    mutable int m_changed = 1;
    mutable std::map<char const*, NyxSharedPtr<Bytes>, CodepageNameLess> m_codepages;
    mutable NyxSharedPtr<NyxBuffer<unsigned int>> m_utf32;
};

bool operator<(NyxSharedPtr<NyxString> const& left, NyxSharedPtr<NyxString> const& right);
bool operator<(NyxSharedPtr<NyxString> const& left, NyxSharedPtr<NyxString const> const& right);
bool operator<(NyxSharedPtr<NyxString const> const& left, NyxSharedPtr<NyxString> const& right);
bool operator<(NyxSharedPtr<NyxString const> const& left, NyxSharedPtr<NyxString const> const& right);

// A new string: a copy of the left operand (empty for null) with the right one appended.
NyxSharedPtr<NyxString> operator+(NyxSharedPtr<NyxString> const& left, NyxSharedPtr<NyxString> const& right);
NyxSharedPtr<NyxString> operator+(NyxSharedPtr<NyxString> const& left, NyxSharedPtr<NyxString const> const& right);
NyxSharedPtr<NyxString> operator+(NyxSharedPtr<NyxString const> const& left, NyxSharedPtr<NyxString> const& right);
NyxSharedPtr<NyxString> operator+(NyxSharedPtr<NyxString const> const& left, NyxSharedPtr<NyxString const> const& right);

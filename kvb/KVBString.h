#pragma once

#include "kvb/KVBObject.h"

#include "nyx/Common/NyxString.h"

#include <memory>
#include <string>
#include <string_view>

// A text value. It is held as plain UTF-8 until someone asks for it as a foundation string; from
// then on that string is the value. Parsing and writing JSON thus never build foundation strings.
// As with foundation strings, one thread at a time uses a value, even through constant operations.
class KVBString : public KVBObject {
public:
    // From NUL-terminated UTF-8; null gives the empty string, ill-formed bytes are replaced.
    explicit KVBString(char const* text);
    // From UTF-8 text of a known length, likewise; NUL bytes are kept (the foundation string that
    // value() makes ends at the first).
    explicit KVBString(std::string_view text);
    // Holds a copy of `text`; a null reference stays null.
    explicit KVBString(NyxSharedPtr<NyxString> const& text);
    // Copies the other value's text.
    KVBString(KVBString const& other);
    ~KVBString() override = default;
    NyxSharedPtr<NyxObject> clone() const override;

    // The held string itself: changing it changes this value. May be null.
    NyxSharedPtr<NyxString> const& value() const;

    // The value's UTF-8 text; `keep` holds the bytes alive when they belong to the string.
    std::string_view utf8(NyxSharedPtr<NyxBuffer<char> const>& keep) const;

    // A value of well-formed UTF-8 text, with the text in the same allocation.
    static NyxSharedPtr<KVBObject> make(std::string_view text);
    // The same value made in storage of sizeFor(text.size()) bytes that KVBBlock handed out.
    static KVBString* makeAt(void* memory, std::string_view text);
    static constexpr std::size_t sizeFor(std::size_t length);

private:
    struct TextAfter {};
    explicit KVBString(TextAfter) : KVBObject(String) {}
    // Holds a copy of well-formed text.
    void own(std::string_view text);

    // The value is held as m_value (which may be null) once m_text has no data.
    bool held() const { return m_text.data() == nullptr; }

    mutable NyxSharedPtr<NyxString> m_value;
    mutable std::string_view m_text;         // the value until it is held, NUL-terminated
    mutable std::unique_ptr<char[]> m_copy;  // where m_text lies, unless it lies right after the value
};

constexpr std::size_t KVBString::sizeFor(std::size_t length)
{
    return sizeof(KVBString) + length + 1;
}

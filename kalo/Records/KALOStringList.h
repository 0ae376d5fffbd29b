#pragma once
// An ordered list of strings (the login cookies) with a comma-separated text form.

#include "kalo/Records/KALOIdentity.h"

#include <vector>

class KALOStringList : public NyxObject {
public:
    int numStrings() const { return static_cast<int>(m_strings.size()); }
    NyxSharedPtr<NyxString> const& getString(unsigned int index) const { return m_strings[index]; }
    void pushBack(NyxSharedPtr<NyxString> const& text) { m_strings.push_back(text); }
    // Replaces the list by the comma-separated pieces, untrimmed, empty ones kept; the new count.
    int loadCommaString(NyxSharedPtr<NyxString> const& text)
    {
        m_strings = splitAtCommas(text);
        return numStrings();
    }
    NyxSharedPtr<NyxString> createCommaString() const
    {
        return joinWithCommas(std::vector<NyxSharedPtr<NyxString const>>(m_strings.begin(), m_strings.end()));
    }

private:
    std::vector<NyxSharedPtr<NyxString>> m_strings;
};

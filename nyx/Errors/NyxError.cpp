#include "nyx/Errors/NyxError.h"

#include <cstring>

#include "nyx/Errors/NyxCommonErrors.h"

NyxError::NyxError() : m_error(NyxCommonErrors::FND_none)
{
}

NyxError& NyxError::operator=(NyxError const& other)
{
    if (m_error != other.m_error) {
        m_error = other.m_error;
        m_resourceName.reset();
        m_errorName.reset();
    }
    return *this;
}

// A code text without a "." is all error name and no resource name.
NyxSharedPtr<NyxString> NyxError::errorName() const
{
    if (!m_errorName) {
        char const* dot = std::strchr(m_error, '.');
        m_errorName = NyxString::make(dot ? dot + 1 : m_error);
    }
    return m_errorName;
}

NyxSharedPtr<NyxString> NyxError::resourceName() const
{
    if (!m_resourceName) {
        char const* dot = std::strchr(m_error, '.');
        m_resourceName = NyxString::make(m_error, dot ? static_cast<unsigned int>(dot - m_error) : 0u);
    }
    return m_resourceName;
}

std::ostream& operator<<(std::ostream& stream, NyxError const& error)
{
    return stream << error.error();
}

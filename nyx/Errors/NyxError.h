#pragma once

#include <ostream>

#include "nyx/Common/NyxSharedPtr.h"
#include "nyx/Common/NyxString.h"

// An error value naming one exported error-code constant ("FND.0202"). Errors are equal exactly
// when they name the same constant: the code text's address is the identity, not its characters.
class NyxError {
public:
    // FND.0000, the no-error value.
    NyxError();
    // `code` is the value of an error-code constant, such as NyxCommonErrors::FND_netConnectionClosed.
    NyxError(void const* code) : m_error(static_cast<char const*>(code)) {}
    NyxError(NyxError const& other) : m_error(other.m_error) {}
    NyxError& operator=(NyxError const& other);
    virtual ~NyxError() = default;

    char const* error() const { return m_error; }
    char const* nonLocalizedError() const { return m_error; }
    // The code after its first "." ("0213"), and the domain before it ("FND"); built once each.
    NyxSharedPtr<NyxString> errorName() const;
    NyxSharedPtr<NyxString> resourceName() const;

private:
    char const* m_error;
    mutable NyxSharedPtr<NyxString> m_resourceName;
    mutable NyxSharedPtr<NyxString> m_errorName;
};

inline bool operator==(NyxError const& left, NyxError const& right)
{
    return left.error() == right.error();
}

inline bool operator!=(NyxError const& left, NyxError const& right)
{
    return left.error() != right.error();
}

std::ostream& operator<<(std::ostream& stream, NyxError const& error);

#pragma once

#include <prerr.h>

#include "nyx/Errors/NyxError.h"

// An error value that also carries the operating-system and NSPR error numbers of the failed call.
class NyxErrorEx : public NyxError {
public:
    // NSPR's PR_UNKNOWN_ERROR, the NSPR code until a failed call sets one.
    static constexpr int s_unknownNsprError = PR_UNKNOWN_ERROR;

    NyxErrorEx() = default;
    NyxErrorEx(void const* code) : NyxError(code) {}

    int nativeErrorCode() const { return m_nativeErrorCode; }
    void setNativeErrorCode(int code) { m_nativeErrorCode = code; }
    int nsprErrorCode() const { return m_nsprErrorCode; }
    void setNsprErrorCode(int code) { m_nsprErrorCode = code; }

private:
    int m_nativeErrorCode = 0;
    int m_nsprErrorCode = s_unknownNsprError;
};

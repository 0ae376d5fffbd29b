#pragma once

#include "nyx/Common/NyxObject.h"
#include "nyx/Common/NyxSharedPtr.h"
#include "nyx/Common/NyxString.h"

struct _CONTEXT;
struct _EXCEPTION_RECORD;

// Call-stack texts; no stack trace is captured on this platform, so every text is empty.
class NyxStack {
public:
    static NyxSharedPtr<NyxString> getStackTrace();
    static NyxSharedPtr<NyxString> getStackTrace(_CONTEXT* context, _EXCEPTION_RECORD* record);
};

// Holds a stack-trace text of its own.
class NyxStackTraceHelper : public virtual NyxObject {
public:
    NyxStackTraceHelper();
    explicit NyxStackTraceHelper(NyxSharedPtr<NyxString> const& trace);
    NyxStackTraceHelper(NyxStackTraceHelper const& other);
    NyxStackTraceHelper& operator=(NyxStackTraceHelper const& other);

    NyxSharedPtr<NyxString> const& trace() const { return m_trace; }

private:
    NyxSharedPtr<NyxString> m_trace;
};

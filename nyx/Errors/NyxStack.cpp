#include "nyx/Errors/NyxStack.h"

NyxSharedPtr<NyxString> NyxStack::getStackTrace()
{
    return NyxString::make("");
}

NyxSharedPtr<NyxString> NyxStack::getStackTrace(_CONTEXT*, _EXCEPTION_RECORD*)
{
    return getStackTrace();
}

NyxStackTraceHelper::NyxStackTraceHelper() : m_trace(NyxString::make(""))
{
}

NyxStackTraceHelper::NyxStackTraceHelper(NyxSharedPtr<NyxString> const& trace) : m_trace(NyxString::make(trace))
{
}

NyxStackTraceHelper::NyxStackTraceHelper(NyxStackTraceHelper const& other)
    : NyxObject(other), m_trace(NyxString::make(other.m_trace))
{
}

NyxStackTraceHelper& NyxStackTraceHelper::operator=(NyxStackTraceHelper const& other)
{
    m_trace = NyxString::make(other.m_trace);
    return *this;
}

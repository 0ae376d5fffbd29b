#include "nyx/Errors/NyxException.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

char const* const s_unknownError = "Unknown error occurred";

NyxSharedPtr<NyxString> joined(std::initializer_list<NyxSharedPtr<NyxString>> parts)
{
    NyxSharedPtr<NyxString> text = NyxString::make("");
    for (auto const& part : parts)
        text->append(part);
    return text;
}

} // namespace

void throwBadWeakPtrException()
{
    throw NyxBadWeakPtrException();
}

NyxException::NyxException() = default;

NyxException::NyxException(NyxSharedPtr<NyxString> const& message)
{
    setStr(message);
}

void NyxException::storeAscii(MessageField& field, NyxSharedPtr<NyxString> const& message)
{
    std::memset(field, 0, sizeof field);
    if (!message)
        return;
    auto ascii = message->toAscii();
    if (ascii && ascii->data())
        std::strncpy(field, ascii->data(), sizeof field - 1);
}

NyxSharedPtr<NyxString> NyxException::namedSystemMessage(char const* name) const
{
    return joined({NyxString::make(name), userMessage(), stackTrace()});
}

void NyxException::setStr(NyxSharedPtr<NyxString> const& message)
{
    storeAscii(m_str, message);
}

NyxSharedPtr<NyxString> NyxException::what() const
{
    return str();
}

NyxSharedPtr<NyxString> NyxException::str() const
{
    return NyxString::make(m_str);
}

NyxSharedPtr<NyxString> NyxException::stackTrace() const
{
    return NyxString::make(m_stackTrace);
}

NyxSharedPtr<NyxString> NyxException::userMessage() const
{
    return NyxString::make(s_unknownError);
}

NyxSharedPtr<NyxString> NyxException::systemMessage() const
{
    return joined({NyxString::make("Exception: "), stackTrace()});
}

NyxSharedPtr<NyxString> NyxException::formulateLogMessage() const
{
    return joined({userMessage(), NyxString::make("\n"), systemMessage()});
}

NyxSharedPtr<NyxString> NyxUnwindException::systemMessage() const
{
    return namedSystemMessage("NyxUnwindException:");
}

NyxSharedPtr<NyxString> NyxAbortException::systemMessage() const
{
    return namedSystemMessage("NyxAbortException:");
}

NyxSharedPtr<NyxString> NyxFatalException::systemMessage() const
{
    return namedSystemMessage("NyxFatalException:");
}

NyxCheckException::NyxCheckException(char const* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list measuring;
    va_copy(measuring, arguments);
    int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length > 0 && length < s_messageSize)
        std::vsnprintf(m_message, sizeof m_message, format, arguments);
    va_end(arguments);
}

NyxSharedPtr<NyxString> NyxCheckException::userMessage() const
{
    return NyxString::make(m_message);
}

NyxSharedPtr<NyxString> NyxCheckException::systemMessage() const
{
    return joined({NyxString::make(m_message), NyxString::make("\n"), stackTrace()});
}

NyxSharedPtr<NyxString> NyxOutOfMemoryException::userMessage() const
{
    return NyxString::make("No more memory available");
}

NyxSharedPtr<NyxString> NyxOutOfMemoryException::systemMessage() const
{
    return namedSystemMessage("NyxOutOfMemoryException:");
}

NyxSharedPtr<NyxString> NyxFaultException::userMessage() const
{
    return NyxString::make(s_unknownError);
}

NyxSharedPtr<NyxString> NyxFaultException::systemMessage() const
{
    return NyxString::make(s_unknownError);
}

NyxThreadLocalFailedException::NyxThreadLocalFailedException(NyxSharedPtr<NyxString> const& message)
{
    storeAscii(m_message, message);
}

NyxSharedPtr<NyxString> NyxThreadLocalFailedException::userMessage() const
{
    return NyxString::make(m_message);
}

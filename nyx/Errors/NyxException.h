#pragma once

#include "nyx/Common/NyxObject.h"
#include "nyx/Common/NyxSharedPtr.h"
#include "nyx/Common/NyxString.h"

// The root of the foundation's exceptions, thrown for programming errors, exhausted resources and
// conditions that end a thread. Texts live in fixed fields, so throwing and copying allocate
// nothing more; a longer message is cut to fit. No stack trace is captured on this platform.
class NyxException : public virtual NyxObject {
public:
    static constexpr int s_messageSize = 1024;
    static constexpr int s_stackTraceSize = 10240;

    NyxException();
    // The message is the ASCII form of the text, cut to 1023 characters.
    explicit NyxException(NyxSharedPtr<NyxString> const& message);
    NyxException(NyxException const&) = default;
    NyxException& operator=(NyxException const&) = default;
    ~NyxException() override = default;

    virtual NyxSharedPtr<NyxString> what() const;
    virtual NyxSharedPtr<NyxString> userMessage() const;
    virtual NyxSharedPtr<NyxString> systemMessage() const;

    NyxSharedPtr<NyxString> str() const;
    NyxSharedPtr<NyxString> stackTrace() const;
    // The user message, a line break, then the system message.
    NyxSharedPtr<NyxString> formulateLogMessage() const;
    void setStr(NyxSharedPtr<NyxString> const& message);

protected:
    using MessageField = char[s_messageSize];
    static void storeAscii(MessageField& field, NyxSharedPtr<NyxString> const& message);
    // "<name>" followed by the (virtual) user message and the stack trace.
    NyxSharedPtr<NyxString> namedSystemMessage(char const* name) const;

private:
    char m_stackTrace[s_stackTraceSize] = {};
    MessageField m_str = {};
};

class NyxUnwindException : public virtual NyxException {
public:
    NyxUnwindException() = default;
    NyxSharedPtr<NyxString> systemMessage() const override;
};

class NyxAbortException : public virtual NyxUnwindException {
public:
    NyxAbortException() = default;
    NyxSharedPtr<NyxString> systemMessage() const override;
};

class NyxFatalException : public virtual NyxException {
public:
    NyxFatalException() = default;
    explicit NyxFatalException(NyxSharedPtr<NyxString> const& message) : NyxException(message) {}
    NyxSharedPtr<NyxString> systemMessage() const override;
};

// A failed precondition. The formatted message is its user message; a message that does not fit
// (1024 characters or more) is dropped rather than cut.
class NyxCheckException : public virtual NyxFatalException {
public:
    NyxCheckException() = default;
    explicit NyxCheckException(char const* format, ...);
    NyxSharedPtr<NyxString> userMessage() const override;
    NyxSharedPtr<NyxString> systemMessage() const override;

private:
    MessageField m_message = {};
};

// Its message is not used: the user message is always the fixed text.
class NyxOutOfMemoryException : public virtual NyxFatalException {
public:
    NyxOutOfMemoryException() = default;
    explicit NyxOutOfMemoryException(NyxSharedPtr<NyxString> const&) {}
    NyxSharedPtr<NyxString> userMessage() const override;
    NyxSharedPtr<NyxString> systemMessage() const override;
};

class NyxFaultException : public virtual NyxException {
public:
    NyxFaultException() = default;
    explicit NyxFaultException(int shutdownProgram) : m_shutdownProgram(shutdownProgram) {}
    explicit NyxFaultException(NyxSharedPtr<NyxString> const& message) : NyxException(message) {}
    int shutdownProgram() const { return m_shutdownProgram; }
    NyxSharedPtr<NyxString> userMessage() const override;
    NyxSharedPtr<NyxString> systemMessage() const override;

private:
    int m_shutdownProgram = 0;
};

class NyxBadWeakPtrException : public virtual NyxException {
public:
    NyxBadWeakPtrException() = default;
};

class NyxCommandLineParserException : public virtual NyxException {
public:
    NyxCommandLineParserException() = default;
    explicit NyxCommandLineParserException(NyxSharedPtr<NyxString> const& message) : NyxException(message) {}
};

class NyxThreadInterruptedException : public virtual NyxException {
public:
    NyxThreadInterruptedException() = default;
};

// Keeps its message as its user message; its what() stays empty.
class NyxThreadLocalFailedException : public virtual NyxException {
public:
    NyxThreadLocalFailedException() = default;
    explicit NyxThreadLocalFailedException(NyxSharedPtr<NyxString> const& message);
    NyxSharedPtr<NyxString> userMessage() const override;

private:
    MessageField m_message = {};
};

class NyxThreadMaxLocalExceededException : public virtual NyxThreadLocalFailedException {
public:
    NyxThreadMaxLocalExceededException() = default;
};

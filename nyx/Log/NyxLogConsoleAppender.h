#pragma once

#include "nyx/Log/NyxLogAppender.h"
#include "nyx/Log/NyxLogAppenderFactory.h"

// Writes each line to standard error at once, as a zero-terminated text: output stops at the first
// zero byte inside the line (a blob may hold one).
class NyxLogConsoleAppender : public virtual NyxLogAppender,
                              public NyxLogAppenderRegistration<NyxLogConsoleAppender> {
public:
    static constexpr char kClassName[] = "NyxLogConsoleAppender";

    NyxLogConsoleAppender();
    explicit NyxLogConsoleAppender(NyxSharedPtr<NyxString> name);
    ~NyxLogConsoleAppender() override;

    void close() override;
    void append(NyxSharedPtr<NyxBuffer<char> const> bytes) override;
};

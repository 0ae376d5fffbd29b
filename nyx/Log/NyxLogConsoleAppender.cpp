#include "nyx/Log/NyxLogConsoleAppender.h"

#include <cstdio>

NyxLogConsoleAppender::NyxLogConsoleAppender() = default;

NyxLogConsoleAppender::NyxLogConsoleAppender(NyxSharedPtr<NyxString> name) : NyxLogAppender(name) {}

NyxLogConsoleAppender::~NyxLogConsoleAppender() = default;

void NyxLogConsoleAppender::close() {}

void NyxLogConsoleAppender::append(NyxSharedPtr<NyxBuffer<char> const> bytes) {
    if (bytes.get() && bytes->data())
        std::fputs(bytes->data(), stderr);
}

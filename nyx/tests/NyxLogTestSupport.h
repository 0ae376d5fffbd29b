#pragma once

// Fixtures shared by the logging framework's tests.

#include "nyx/Log/NyxLog.h"
#include "nyx/Log/NyxLogAppender.h"
#include "nyx/Log/NyxLogAppenderFactory.h"
#include "nyx/Log/NyxLogConsoleAppender.h"
#include "nyx/Log/NyxLogDetailedLayout.h"
#include "nyx/Log/NyxLogEvent.h"
#include "nyx/Log/NyxLogLayoutFactory.h"
#include "nyx/Log/NyxLogSimpleLayout.h"
#include "nyx/Log/NyxLogStandardLayout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace nyxlogtest {

inline std::string text(NyxSharedPtr<NyxString const> const& s) {
    if (!s.get())
        return "<none>";
    auto utf8 = s->toUTF8();
    return std::string(utf8->data(), utf8->length());
}

inline NyxSharedPtr<NyxString> str(char const* s) { return NyxString::make(s); }

// Runs the logging framework's start-up hooks once, in the library's order.
inline void startLogging() {
    static std::once_flag once;
    std::call_once(once, [] {
        NyxLog::nyxInternalInit();
        NyxLogAppenderFactory::nyxInternalInit();
        NyxLogConsoleAppender::nyxInternalInit();
        NyxLogLayoutFactory::nyxInternalInit();
        NyxLogDetailedLayout::nyxInternalInit();
        NyxLogSimpleLayout::nyxInternalInit();
        NyxLogStandardLayout::nyxInternalInit();
    });
}

// Keeps every line it is given, and counts flushes and closes; safe to share between threads.
class RecordingAppender : public NyxLogAppender {
public:
    RecordingAppender() { setLayout(new NyxLogSimpleLayout()); }

    void append(NyxSharedPtr<NyxBuffer<char> const> bytes) override {
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(bytes->data(), bytes->length());
    }
    void flush() override {
        std::lock_guard lock(m_mutex);
        ++m_flushes;
    }
    void close() override {
        std::lock_guard lock(m_mutex);
        ++m_closes;
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    int flushes() const {
        std::lock_guard lock(m_mutex);
        return m_flushes;
    }
    int closes() const {
        std::lock_guard lock(m_mutex);
        return m_closes;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    int m_flushes = 0;
    int m_closes = 0;
};

// Each test starts with a fresh registry (root and performance logger, no named loggers).
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        startLogging();
        NyxLog::reset(new NyxLog());
    }
    void TearDown() override { NyxLog::reset(new NyxLog()); }

    static NyxSharedPtr<RecordingAppender> recorder() { return new RecordingAppender(); }
};

// Sends what is written to standard error into a temporary file until finish() is called.
class StderrCapture {
public:
    StderrCapture() : m_file(std::tmpfile()), m_saved(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture() { finish(); }

    std::string finish() {
        if (m_saved < 0)
            return m_output;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
        std::rewind(m_file);
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, m_file)) > 0;)
            m_output.append(chunk, n);
        std::fclose(m_file);
        return m_output;
    }

private:
    std::FILE* m_file;
    int m_saved;
    std::string m_output;
};

}  // namespace nyxlogtest

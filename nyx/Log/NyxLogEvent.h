#pragma once

#include "nyx/Common/NyxString.h"
#include "nyx/Log/NyxLogLevel.h"

class NyxLogLogger;

// One log record, made by a logger for a message that passed its threshold and shared by every
// appender that receives it. The thread id and the time stamp are taken at construction.
class NyxLogEvent : public virtual NyxObject {
public:
    NyxLogEvent();
    // The blob is borrowed, not copied: it is valid only while the logging call runs. A null file
    // gives the empty file name.
    NyxLogEvent(NyxLogLogger const* logger, NyxLogLevel level, NyxSharedPtr<NyxString> message,
                char const* blobData = nullptr, int blobLength = 0, char const* file = nullptr,
                int line = 0);
    NyxLogEvent(NyxLogEvent const& other) = default;
    NyxLogEvent& operator=(NyxLogEvent const& other) = default;
    ~NyxLogEvent() override;

    NyxLogLevel level() const { return m_level; }
    NyxSharedPtr<NyxString> message() const { return m_message; }
    char const* blobData() const { return m_blobData; }
    int blobLength() const { return m_blobLength; }
    NyxSharedPtr<NyxString> file() const { return m_file; }
    int line() const { return m_line; }
    long long threadID() const { return m_threadID; }
    long long timeStamp() const { return m_timeStamp; }
    // The name of the logger the message was logged on, or the file name without a logger.
    NyxSharedPtr<NyxString> name() const;

private:
    NyxLogLogger const* m_logger = nullptr;
    NyxLogLevel m_level = NyxLogLevel::All;
    NyxSharedPtr<NyxString> m_message;
    char const* m_blobData = nullptr;
    int m_blobLength = 0;
    NyxSharedPtr<NyxString> m_file;
    int m_line = 0;
    long long m_threadID;
    long long m_timeStamp;
};

#include "nyx/Log/NyxLogEvent.h"

#include "nyx/Common/NyxTime.h"
#include "nyx/Log/NyxLogLogger.h"
#include "nyx/Threads/NyxThread.h"

NyxLogEvent::NyxLogEvent() : NyxLogEvent(nullptr, NyxLogLevel::All, NyxString::make("")) {}

NyxLogEvent::NyxLogEvent(NyxLogLogger const* logger, NyxLogLevel level,
                         NyxSharedPtr<NyxString> message, char const* blobData, int blobLength,
                         char const* file, int line)
    : m_logger(logger),
      m_level(level),
      m_message(message),
      m_blobData(blobData),
      m_blobLength(blobData ? blobLength : 0),
      m_file(NyxString::make(file)),
      m_line(line),
      m_threadID(NyxThread::getCurrentThreadId()),
      m_timeStamp(NyxTime::now()) {}

NyxLogEvent::~NyxLogEvent() = default;

NyxSharedPtr<NyxString> NyxLogEvent::name() const { return m_logger ? m_logger->name() : m_file; }

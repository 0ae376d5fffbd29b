#include "nyx/Log/NyxLogAppender.h"

#include "nyx/Errors/NyxException.h"
#include "nyx/Log/NyxLogEvent.h"
#include "nyx/Log/NyxLogLayoutFactory.h"
#include "nyx/Log/NyxLogLevelConverter.h"
#include "nyx/Log/NyxLogStandardLayout.h"

NyxLogAppender::NyxLogAppender() : NyxLogAppender(NyxString::make("")) {}

NyxLogAppender::NyxLogAppender(NyxSharedPtr<NyxString> name)
    : m_name(name), m_layout(new NyxLogStandardLayout()) {}

NyxLogAppender::~NyxLogAppender() = default;

void NyxLogAppender::flush() {}

void NyxLogAppender::doAppend(NyxSharedPtr<NyxLogEvent const> event) {
    if (!event.get() || !nyxLogLevelAtLeast(event->level(), m_level))
        return;
    if (m_layout.get()) {
        NyxSharedPtr<NyxBuffer<char>> bytes(new NyxBuffer<char>());
        m_layout->format(bytes, event);
        append(bytes);
    } else if (event->message().get()) {
        append(event->message()->toUTF8());
    }
}

NyxSharedPtr<NyxString> NyxLogAppender::name() const { return m_name; }

void NyxLogAppender::setName(NyxSharedPtr<NyxString> name) { m_name = name; }

NyxSharedPtr<NyxLogLayout> NyxLogAppender::layout() const { return m_layout; }

void NyxLogAppender::setLayout(NyxSharedPtr<NyxLogLayout> layout) { m_layout = layout; }

void NyxLogAppender::setLevel(NyxLogLevel level) { m_level = level; }

NyxLogLevel NyxLogAppender::level() const { return m_level; }

bool NyxLogAppender::isOption(NyxSharedPtr<NyxString> const& key, char const* option) {
    return key.get() && key->compareNoCase(NyxString::make(option)) == 0;
}

void NyxLogAppender::setOption(NyxSharedPtr<NyxString> key, NyxSharedPtr<NyxString> value) {
    if (isOption(key, "name")) {
        setName(value);
    } else if (isOption(key, "layout")) {
        setLayout(value.get() ? NyxLogLayoutFactory::createLayout(value->toAscii()->data())
                              : NyxSharedPtr<NyxLogLayout>());
    } else if (isOption(key, "level")) {
        setLevel(NyxLogLevelConverter::fromString(value));
    } else {
        NyxSharedPtr<NyxString> message = NyxString::make("Unable to set appender option ");
        message->append(key);
        throw NyxFatalException(message);
    }
}

#pragma once

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Common/NyxString.h"
#include "nyx/Log/NyxLogLevel.h"

class NyxLogEvent;
class NyxLogLayout;

// A log destination. doAppend drops events below the appender's own threshold, lets the layout
// turn the event into bytes and hands them to append. Subclasses handle their own option keys in
// setOption and pass every other key on to this base.
//
// A logger calls doAppend, flush and close while holding its mutex, and the registry flushes
// under its own lock; so an appender never logs through a logger nor looks loggers up.
class NyxLogAppender : public virtual NyxObject {
public:
    // An empty name, a standard layout of its own and the threshold All.
    NyxLogAppender();
    explicit NyxLogAppender(NyxSharedPtr<NyxString> name);
    // A copy shares the layout object.
    NyxLogAppender(NyxLogAppender const& other) = default;
    NyxLogAppender& operator=(NyxLogAppender const& other) = default;
    ~NyxLogAppender() override;

    virtual void close() = 0;
    virtual void append(NyxSharedPtr<NyxBuffer<char> const> bytes) = 0;
    virtual void flush();
    // Without a layout the bare message is written: no date, no line feed, no blob.
    virtual void doAppend(NyxSharedPtr<NyxLogEvent const> event);
    virtual NyxSharedPtr<NyxString> name() const;
    virtual void setName(NyxSharedPtr<NyxString> name);
    virtual NyxSharedPtr<NyxLogLayout> layout() const;
    virtual void setLayout(NyxSharedPtr<NyxLogLayout> layout);
    virtual void setLevel(NyxLogLevel level);
    // Keys compared ignoring case: "name", "layout" (a class name for the layout factory; an
    // unknown one leaves no layout), "level" (a level name). Any other key throws
    // NyxFatalException "Unable to set appender option " followed by the key.
    virtual void setOption(NyxSharedPtr<NyxString> key, NyxSharedPtr<NyxString> value);
    NyxLogLevel level() const;

protected:
    // Whether an option key names the option, ignoring case.
    static bool isOption(NyxSharedPtr<NyxString> const& key, char const* option);

private:
    NyxSharedPtr<NyxString> m_name;
    NyxSharedPtr<NyxLogLayout> m_layout;
    NyxLogLevel m_level = NyxLogLevel::All;
};

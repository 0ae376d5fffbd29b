#pragma once

#include <deque>
#include <vector>

#include "nyx/Log/NyxLogAppender.h"
#include "nyx/Log/NyxLogAppenderFactory.h"

class NyxMutex;

// Writes nothing itself: formats each event with its own threshold and layout, and hands the
// line, unchanged, to the appender behind it only when the line contains one of the inclusion
// texts (when there are any) and none of the exclusion texts. Texts are matched exactly, case
// and all, over the whole line (blob data after a zero byte included); an empty text is never
// found. One recursive mutex guards the lists, the appender
// behind the filter and the handing on of a line. Flushing does not reach the appender behind.
class NyxLogFilterAppender : public virtual NyxLogAppender,
                             public NyxLogAppenderRegistration<NyxLogFilterAppender> {
public:
    static constexpr char kClassName[] = "NyxLogFilterAppender";

    NyxLogFilterAppender();
    NyxLogFilterAppender(NyxLogFilterAppender const&) = delete;
    NyxLogFilterAppender& operator=(NyxLogFilterAppender const&) = delete;
    ~NyxLogFilterAppender() override;

    // Closes the appender behind the filter, which stays set.
    void close() override;
    void append(NyxSharedPtr<NyxBuffer<char> const> bytes) override;
    void doAppend(NyxSharedPtr<NyxLogEvent const> event) override;
    // Keys "inclusionPattern" and "exclusionPattern" (ignoring case) each add one text; any
    // other goes to NyxLogAppender.
    void setOption(NyxSharedPtr<NyxString> key, NyxSharedPtr<NyxString> value) override;

    // An empty reference makes the filter drop every line.
    void setAppender(NyxSharedPtr<NyxLogAppender> appender);
    void addInclusionPattern(NyxSharedPtr<NyxString> pattern);
    void addExclusionPattern(NyxSharedPtr<NyxString> pattern);

private:
    using Patterns = std::deque<NyxSharedPtr<NyxString>>;
    using Pieces = std::vector<NyxSharedPtr<NyxString>>;

    static Pieces piecesOf(NyxBuffer<char> const& bytes);
    static bool containsAny(Pieces const& line, Patterns const& patterns);
    bool passes(Pieces const& line) const;

    NyxSharedPtr<NyxMutex> m_mutex;
    NyxSharedPtr<NyxLogAppender> m_appender;
    Patterns m_inclusionPatterns;
    Patterns m_exclusionPatterns;
};

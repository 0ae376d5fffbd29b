#pragma once

#include <functional>
#include <memory>
#include <string>

#include "nyx/Log/NyxLogPropertyParseActor.h"

// Recognises one line of a logging property file and reports the property to its actor. A line
// is empty or blank, a comment ("#" as its first non-blank character), or one property whose key
// begins with the prefix; the prefix and the keywords are matched ignoring case, white space
// before any token is skipped, and the whole line must be used up. The actor hears of a property
// only once the whole line has been recognised, so a line with trailing text changes nothing.
class NyxLogPropertyParser {
public:
    // Keeps the actor alive while the parser lives.
    NyxLogPropertyParser(NyxSharedPtr<NyxString> prefix,
                         NyxSharedPtr<NyxLogPropertyParseActor> actor);
    // The caller keeps the actor alive.
    NyxLogPropertyParser(NyxSharedPtr<NyxString> prefix, NyxLogPropertyParseActor& actor);
    NyxLogPropertyParser(NyxLogPropertyParser const&) = delete;
    NyxLogPropertyParser& operator=(NyxLogPropertyParser const&) = delete;
    ~NyxLogPropertyParser();

    // One line without its line end. True when the line is empty, a comment or one property.
    // Level words are converted as NyxLogLevelConverter does ("inherited" also gives Inherit),
    // so a root logger line without a level throws its NyxFatalException.
    bool parseLine(std::string const& line);

private:
    struct Grammar;

    void reset();

    NyxSharedPtr<NyxString> m_prefix;
    NyxSharedPtr<NyxLogPropertyParseActor> m_keptActor;
    NyxLogPropertyParseActor& m_actor;
    // What the line being parsed has named so far.
    NyxSharedPtr<NyxString> m_currLogger;
    NyxSharedPtr<NyxString> m_currAppender;
    NyxSharedPtr<NyxString> m_currOption;
    NyxSharedPtr<NyxString> m_currLevel;
    NyxLogPropertyParseActor::Names m_appenderNames;
    // The boolean, level, class name or value of the line.
    NyxSharedPtr<NyxString> m_value;
    // The report of the property recognised, made once the whole line has matched.
    std::function<void()> m_report;
    std::unique_ptr<Grammar> m_grammar;
};

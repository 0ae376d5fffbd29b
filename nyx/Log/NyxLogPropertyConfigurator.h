#pragma once

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "nyx/Files/NyxPath.h"
#include "nyx/Log/NyxLogPropertyParseActor.h"

class NyxLogAppender;

// Configures the logging framework from a property file with the prefix "nyxlog": the levels,
// additivity and appenders of the root and named loggers, and each appender's class, options and
// layout. A file is applied whole or not at all: any error (a line of no known form, an unknown
// appender or layout class, a bad level, an unknown option, an appender that was never defined)
// throws before any logger or any appender of an earlier file is changed, and the configurator
// keeps only what earlier files defined. Appenders and attachments of earlier files stay: a redefined appender name keeps the
// first appender, and every attachment is carried out again (an appender a logger has already
// is not added twice). Runs on the caller's thread.
class NyxLogPropertyConfigurator : public NyxLogPropertyParseActor {
public:
    NyxLogPropertyConfigurator();
    ~NyxLogPropertyConfigurator() override;

    // Throws NyxException "Couldn't find <path>" when the file cannot be read, "Parsing error at
    // line <n> of <path>" for a line of no known form, and the errors of the callbacks below.
    void configure(NyxSharedPtr<NyxPath> path);
    // Throws NyxException "Unable to find appender <name>" when none was defined.
    NyxSharedPtr<NyxLogAppender> getAppender(NyxSharedPtr<NyxString> name);
    void scheduleAppenderAttachment(NyxSharedPtr<NyxString> logger, Names const& appenders);
    // Adds every scheduled appender to its logger ("root" is the root logger), once all of them
    // have been found.
    void performAppenderAttachments();

    void handleInternalDebug(int debug) override;
    void handleHierarchyThresh(NyxLogLevel level) override;
    void handleRootLoggerConfig(NyxLogLevel level, Names const& appenders) override;
    void handleLoggerConfig(NyxSharedPtr<NyxString> logger, NyxLogLevel const* level,
                            Names const& appenders) override;
    void handleLoggerAdditivity(NyxSharedPtr<NyxString> logger, int additive) override;
    // Throws NyxException "Unable to create appender <class>" for a class the factory lacks.
    void handleAppenderConfig(NyxSharedPtr<NyxString> appender,
                              NyxSharedPtr<NyxString> className) override;
    void handleAppenderOption(NyxSharedPtr<NyxString> appender, NyxSharedPtr<NyxString> option,
                              NyxSharedPtr<NyxString> value) override;
    // Throws NyxException "Unable to create layout <class>" for a class the factory lacks.
    void handleLayoutConfig(NyxSharedPtr<NyxString> appender,
                            NyxSharedPtr<NyxString> className) override;
    void handleLayoutOption(NyxSharedPtr<NyxString> appender, NyxSharedPtr<NyxString> option,
                            NyxSharedPtr<NyxString> value) override;

private:
    struct ByContent {
        bool operator()(NyxSharedPtr<NyxString> const& a, NyxSharedPtr<NyxString> const& b) const {
            return a->compare(*b) < 0;
        }
    };
    using Appenders = std::map<NyxSharedPtr<NyxString>, NyxSharedPtr<NyxLogAppender>, ByContent>;
    using Attachment = std::pair<NyxSharedPtr<NyxString>, Names>;

    void readFile(NyxSharedPtr<NyxString> const& path);
    // Whether an earlier file defined the appender, which loggers may therefore be using.
    bool isInUse(NyxSharedPtr<NyxLogAppender> const& appender) const;

    Appenders m_appenders;
    // The appenders of earlier files, kept again when the file being read fails.
    Appenders m_appendersInUse;
    std::vector<Attachment> m_attachments;
    // The changes of the file being read to loggers and to appenders in use, made once all of it
    // is good.
    std::vector<std::function<void()>> m_pendingChanges;
};

/*
 * Interface between the property parser and whatever applies the settings: for a line the parser
 * has fully recognised, it calls the one method that fits the line's form. Booleans arrive as 1 or
 * 0, and level words already converted. The name list and the level pointer belong to the parser
 * and hold good just for the length of the call, so an implementation that defers its work must
 * copy them.
 */
#pragma once

#include <vector>

#include "nyx/Common/NyxString.h"
#include "nyx/Log/NyxLogLevel.h"

// What the property parser reports for each property line it recognises.
class NyxLogPropertyParseActor : public virtual NyxObject {
public:
    using Names = std::vector<NyxSharedPtr<NyxString>>;

    // A parser may be the last owner of its actor through a pointer to this type, so destruction
    // has to reach the derived class.
    ~NyxLogPropertyParseActor() override = default;

    // <prefix>.debug=<boolean>
    virtual void handleInternalDebug(int debug) = 0;
    // <prefix>.threshold=<level>
    virtual void handleHierarchyThresh(NyxLogLevel level) = 0;
    // <prefix>.rootlogger=<level>, <appender>, ...
    virtual void handleRootLoggerConfig(NyxLogLevel level, Names const& appenders) = 0;
    // <prefix>.logger.<name>=[<level>], <appender>, ...; level is null when the line has none.
    virtual void handleLoggerConfig(NyxSharedPtr<NyxString> logger, NyxLogLevel const* level,
                                    Names const& appenders) = 0;
    // <prefix>.additivity.<name>=<boolean>
    virtual void handleLoggerAdditivity(NyxSharedPtr<NyxString> logger, int additive) = 0;
    // <prefix>.appender.<name>=<class name>
    virtual void handleAppenderConfig(NyxSharedPtr<NyxString> appender,
                                      NyxSharedPtr<NyxString> className) = 0;
    // <prefix>.appender.<name>.<option>=<value>
    virtual void handleAppenderOption(NyxSharedPtr<NyxString> appender,
                                      NyxSharedPtr<NyxString> option,
                                      NyxSharedPtr<NyxString> value) = 0;
    // <prefix>.appender.<name>.layout=<class name>
    virtual void handleLayoutConfig(NyxSharedPtr<NyxString> appender,
                                    NyxSharedPtr<NyxString> className) = 0;
    // <prefix>.appender.<name>.layout.<option>=<value>
    virtual void handleLayoutOption(NyxSharedPtr<NyxString> appender,
                                    NyxSharedPtr<NyxString> option,
                                    NyxSharedPtr<NyxString> value) = 0;
};

#pragma once

#include "nyx/Log/NyxLogStandardLayout.h"

// The date and time, "[ThreadId:<id>] ", "[<logger name>] ", the level padded to 13 characters,
// " - ", the message, " : <file>" and " : <line>" when given, "\n", then the blob part.
class NyxLogDetailedLayout : public virtual NyxLogStandardLayout,
                             public NyxLogLayoutRegistration<NyxLogDetailedLayout> {
    using Registration = NyxLogLayoutRegistration<NyxLogDetailedLayout>;

public:
    static constexpr char kClassName[] = "NyxLogDetailedLayout";
    // The standard layout's registration is a base as well; these name this class's own.
    using Registration::createLogLayout;
    using Registration::nyxInternalDestroy;
    using Registration::nyxInternalInit;
    using Registration::NyxLogLayoutCreator;
    using Registration::registerLogLayoutCreator;
    using Registration::unregisterLogLayoutCreator;

    ~NyxLogDetailedLayout() override;
    void format(NyxSharedPtr<NyxBuffer<char>> buffer,
                NyxSharedPtr<NyxLogEvent const> event) override;
};

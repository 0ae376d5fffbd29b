#pragma once

#include "nyx/Log/NyxLogLayout.h"
#include "nyx/Log/NyxLogLayoutFactory.h"

// The date and time, " - ", the message, "\n", then the blob part.
class NyxLogStandardLayout : public virtual NyxLogLayout,
                             public NyxLogLayoutRegistration<NyxLogStandardLayout> {
public:
    static constexpr char kClassName[] = "NyxLogStandardLayout";

    ~NyxLogStandardLayout() override;
    void format(NyxSharedPtr<NyxBuffer<char>> buffer,
                NyxSharedPtr<NyxLogEvent const> event) override;
};

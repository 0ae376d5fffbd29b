#pragma once

#include "nyx/Log/NyxLogLayout.h"
#include "nyx/Log/NyxLogLayoutFactory.h"

// The message, "\n", then the blob part.
class NyxLogSimpleLayout : public virtual NyxLogLayout,
                           public NyxLogLayoutRegistration<NyxLogSimpleLayout> {
public:
    static constexpr char kClassName[] = "NyxLogSimpleLayout";

    ~NyxLogSimpleLayout() override;
    void format(NyxSharedPtr<NyxBuffer<char>> buffer,
                NyxSharedPtr<NyxLogEvent const> event) override;
};

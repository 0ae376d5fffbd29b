#include "nyx/Log/NyxLogErrorEx.h"

#include "nyx/Errors/NyxException.h"

void NyxLogErrorEx::logException(NyxException const& exception, NyxSharedPtr<NyxLogLogger> logger,
                                 NyxLogLevel level) {
    if (!logger.get() || !logger->isEnabledFor(level))
        return;
    NyxSharedPtr<NyxString> text = exception.what();
    if (!text.get() || text->isEmpty())
        text = exception.userMessage();
    logger->log(level, text);
}

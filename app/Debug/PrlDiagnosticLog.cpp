/*
 * Writes one text, as UTF-8, to the root logger at Debug level.
 */
#include "app/Debug/PrlDiagnosticLog.h"

#include "nyx/Log/NyxLog.h"
#include "nyx/Log/NyxLogLogger.h"

void PrlDiagnosticLog_(QString const& text)
{
    NyxLog::rootLogger()->logFormat(NyxLogLevel::Debug, "%s", text.toUtf8().constData());
}

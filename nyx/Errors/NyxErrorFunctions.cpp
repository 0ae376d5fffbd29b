#include "nyx/Errors/NyxErrorFunctions.h"

#include "nyx/Errors/NyxException.h"

NyxErrorFunctions::ShutdownHandler NyxErrorFunctions::g_onShutdown = nullptr;

void NyxErrorFunctions::onShutdown(ShutdownHandler handler)
{
    g_onShutdown = handler;
}

void NyxErrorFunctions::shutDown(NyxSharedPtr<NyxString> const& message)
{
    if (g_onShutdown)
        g_onShutdown(0, message);
}

void NyxErrorFunctions::shutDown(NyxSharedPtr<NyxString> const& message, NyxSharedPtr<NyxString> const&)
{
    NyxSharedPtr<NyxString> text = NyxString::make(message);
    if (text->isEmpty())
        text->append(NyxString("An internal error occured."));
    text->append(NyxString(" Nyx will shut down."));
    if (g_onShutdown)
        g_onShutdown(1, text);
}

void NyxErrorFunctions::globallyHandle(NyxException const&, NyxDisposition disposition)
{
    throw NyxFaultException(disposition == NyxDispositionShutDown ? 1 : 0);
}

void NyxErrorFunctions::logError(char const*, NyxSharedPtr<NyxLogLogger> const&)
{
}

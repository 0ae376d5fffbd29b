#pragma once

#include "nyx/Common/NyxSharedPtr.h"
#include "nyx/Common/NyxString.h"

class NyxException;
class NyxLogLogger;

// The process-wide shut-down hook that a thread ended by an exception calls, and the hooks that
// failure points report through.
class NyxErrorFunctions {
public:
    enum NyxDisposition : int { NyxDispositionNone = 0, NyxDispositionShutDown = 1 };
    // Receives 1 when the program should shut down, and the text to show.
    using ShutdownHandler = void (*)(int shutDownProgram, NyxSharedPtr<NyxString> message);

    // Set before other threads run: the hook is not synchronised.
    static void onShutdown(ShutdownHandler handler);
    static void shutDown(NyxSharedPtr<NyxString> const& message);
    // Asks the handler to shut the program down, with the message or a general one.
    static void shutDown(NyxSharedPtr<NyxString> const& message, NyxSharedPtr<NyxString> const& details);
    // Throws a NyxFaultException that asks for shut-down when the disposition does.
    [[noreturn]] static void globallyHandle(NyxException const& exception, NyxDisposition disposition);
    // Failure points of the socket and thread code report here; nothing is done with the report.
    static void logError(char const* report, NyxSharedPtr<NyxLogLogger> const& logger);

    static ShutdownHandler g_onShutdown;
};

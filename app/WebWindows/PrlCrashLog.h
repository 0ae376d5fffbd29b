#pragma once
// The crash log of the program: a fatal-signal handler (segmentation fault, bus error, illegal
// instruction, floating-point error, abort) writes "<name>_<start date>_<host>.crash" into the
// folder, holding the running version text "<short version> (<build>)", the signal and a
// backtrace, then lets the signal end the process as it would have. The handler only writes
// what was prepared at installation, with async-signal-safe calls.

#include <QString>

namespace PrlCrashLog {

// Installs the handler for the run; the folder is made when missing. False when it cannot be.
bool install(QString const& folder, QString const& name, QString const& versionText);

// "<short version> (<build>)", the text a crash log must hold to be offered for this version.
QString versionText(QString const& shortVersion, QString const& build);

// "CrashReporter" in the program's logs folder.
QString folder();

// Installs the handler for the program: its folder, the bundle's name and version.
bool installForProgram();

} // namespace PrlCrashLog

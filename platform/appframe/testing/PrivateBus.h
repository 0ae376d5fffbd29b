#pragma once
// Private message buses for a test program: a dbus-daemon of its own as the session bus, and a
// second one as the system bus where a test asks for it. Each starts at its first use, points
// the environment at itself (so that QtDBus, GIO and the programs a test starts find it, never
// the user's own buses), and is stopped by its process id when the program ends. Ask for the
// buses before anything in the process opens a bus connection: Qt keeps the first one it opens.

#include <QString>

namespace appframe::test {

enum class BusKind { Session, System };

// The bus's address; empty (with the reason on stderr) when dbus-daemon could not be started.
QString privateBus(BusKind kind = BusKind::Session);

} // namespace appframe::test

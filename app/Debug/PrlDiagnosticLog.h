#pragma once
// One line of the application's own progress in the network log, at Debug level, written as it
// stands (a percent sign in it is no format directive).

#include <QString>

void PrlDiagnosticLog_(QString const& text);

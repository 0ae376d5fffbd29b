#pragma once
// A private X server (Xvfb) for a test, on a display number it picks and tells on its output;
// stopped by its process when the test ends.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace appframe::test {

class PrivateDisplay {
public:
    // False when Xvfb is missing or did not start.
    bool start();
    ~PrivateDisplay();

    // Runs an X client against the display, bounded; its output.
    QString run(QString const& program, QStringList const& arguments) const;
    // The environment of the test's own with DISPLAY naming this display.
    QProcessEnvironment environment() const;

    QString name;  // ":<number>"

private:
    QProcess m_server;
};

} // namespace appframe::test

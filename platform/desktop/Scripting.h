#pragma once
// Scripting and Services requests of the desktop: the application's objects on the session bus
// under the bundle identifier, each under the interface its class names with
// Q_CLASSINFO("D-Bus Interface", ...). Only what an object marks Q_SCRIPTABLE (slots, signals and
// properties) is exported; calls arrive on the main thread.

#include <QObject>
#include <QString>

namespace platform::desktop {

class Scripting {
public:
    explicit Scripting(QString service = QStringLiteral("net.parlane.Parlane"));
    ~Scripting();
    Scripting(Scripting const&) = delete;
    Scripting& operator=(Scripting const&) = delete;

    // Whether the name is ours on the session bus (false without a bus, or when another
    // process holds it).
    bool isServing() const { return m_serving; }

    // Exports the object at the path; false when the path is taken.
    bool exportObject(QString const& path, QObject* object);
    void unexportObject(QString const& path);

private:
    QString m_service;
    bool m_serving = false;
};

} // namespace platform::desktop

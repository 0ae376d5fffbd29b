#pragma once
// One running instance per user: a second start hands its arguments (URLs, files) to the
// running program and ends. The channel is a local socket in a 0700 folder "Parlane" under
// $XDG_RUNTIME_DIR; the running instance takes connections of its own user only, and messages
// of bounded size and count: a 4-byte big-endian length, then a JSON array of texts.

#include <QList>
#include <QLocalSocket>
#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace platform::desktop {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 largestMessage = 64 * 1024;
    static constexpr int largestArgumentCount = 256;
    static constexpr int largestConnectionCount = 8;

    enum class Role {
        Running,     // this process is the instance; argumentsReceived() reports later starts
        HandedOver,  // the running instance has the arguments: end this process
        Failed,      // no channel (the program runs on without one)
    };

    explicit SingleInstance(QString name = QStringLiteral("net.parlane.Parlane"), QObject* parent = nullptr);

    // Waits at most the bound for a running instance to take the arguments.
    Role start(QStringList const& arguments, int boundMs = 5000);
    QString socketPath() const;

signals:
    void argumentsReceived(QStringList const& arguments);

private:
    static bool handOver(QLocalSocket& socket, QStringList const& arguments, int boundMs);
    void accept();

    QString m_name;
    int m_connections = 0;  // before the server, whose connections count down as they go
    QLocalServer m_server;
};

} // namespace platform::desktop

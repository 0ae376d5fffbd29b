/*
 * Lets the first start of a user's program listen on a local socket and later starts deliver their
 * arguments there. start() first tries to connect: an answer makes this process the sender, which
 * blocks in handOver() until one byte of acknowledgement comes back; no answer makes it the
 * listener. On the listening side accept() runs from the event loop, checks each peer, gathers the
 * message as it arrives and emits argumentsReceived(). Both sides share the message form and the
 * size and count limits.
 */
#include "platform/desktop/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTimer>
#include <QtEndian>

namespace platform::desktop {
namespace {

Q_LOGGING_CATEGORY(lcInstance, "parlane.instance")

char const acknowledgement = 'K';
int const connectionBound = 5000;  // ms for a connection to deliver its message

// The folder of the channel, made private; empty when there is none or it is not private.
QString privateFolder()
{
    QString const runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    QString const folder = runtime + QStringLiteral("/Parlane");
    QByteArray const path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    struct stat status {};
    // lstat() does not follow a symbolic link, so a link at this path fails the S_ISDIR test
    // instead of leading to another folder.
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        return {};
    // Rights of group or others are taken away from an existing folder: mode 0755 & 077 is 055, so
    // it is set to 0700. A folder that cannot be narrowed counts as none.
    if ((status.st_mode & 077) && ::chmod(path.constData(), 0700) != 0)
        return {};
    return folder;
}

// Asks the kernel who is at the other end instead of trusting the message; a failed query counts
// as a foreign user.
bool isOwnUser(QLocalSocket const& socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
}

QByteArray messageOf(QStringList const& arguments)
{
    // Compact JSON keeps the body short: the single argument "a" becomes the 5 bytes ["a"], sent
    // after the header 00 00 00 05, 9 bytes in all.
    QByteArray const body = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    QByteArray message(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), message.data());
    return message + body;
}

// The arguments of a whole message body; nullopt when it is not an array of at most the largest
// count of texts.
std::optional<QStringList> argumentsOf(QByteArray const& body)
{
    QJsonParseError parsed{};
    QJsonDocument const document = QJsonDocument::fromJson(body, &parsed);
    // An empty array passes, so a start without arguments still reaches the running instance as an
    // empty list.
    if (parsed.error != QJsonParseError::NoError || !document.isArray() ||
        document.array().size() > SingleInstance::largestArgumentCount)
        return std::nullopt;
    QStringList arguments;
    for (QJsonValue const value : document.array()) {
        // toString() turns a number or null into an empty text, so other types are refused before
        // it.
        if (!value.isString())
            return std::nullopt;
        arguments << value.toString();
    }
    return arguments;
}

} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), m_name(std::move(name))
{
    // Has to be set before listen(), which creates the socket with these access rights.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.setMaxPendingConnections(largestConnectionCount);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

QString SingleInstance::socketPath() const
{
    // Asking for the path also creates the folder or narrows its rights, through privateFolder().
    QString const folder = privateFolder();
    return folder.isEmpty() ? QString() : folder + u'/' + m_name + QStringLiteral(".socket");
}

SingleInstance::Role SingleInstance::start(QStringList const& arguments, int boundMs)
{
    QString const path = socketPath();
    if (path.isEmpty()) {
        qCInfo(lcInstance) << "No private runtime folder: other starts of the program run on their own";
        return Role::Failed;
    }
    // The receiver's own limits, checked before sending; the 4 is the length header, which
    // largestMessage does not count.
    if (messageOf(arguments).size() > largestMessage + 4 || arguments.size() > largestArgumentCount)
        return Role::Failed;
    QLocalSocket socket;
    socket.connectToServer(path);
    // Once connected, this process never becomes the listener, even if the hand-over fails.
    if (socket.waitForConnected(boundMs))
        return handOver(socket, arguments, boundMs) ? Role::HandedOver : Role::Failed;
    // Nobody answers: whatever is left at the path is stale.
    QLocalServer::removeServer(path);
    if (!m_server.listen(path)) {
        qCInfo(lcInstance) << "The instance channel cannot listen:" << m_server.errorString();
        return Role::Failed;
    }
    return Role::Running;
}

bool SingleInstance::handOver(QLocalSocket& socket, QStringList const& arguments, int boundMs)
{
    socket.write(messageOf(arguments));
    if (!socket.waitForBytesWritten(boundMs))
        return false;
    // The answer may already have arrived while the bytes were being written, so the buffer is
    // checked before waiting. A peer that closes without answering ends the wait with false.
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(boundMs))
            return false;
    return socket.read(1) == QByteArray(1, acknowledgement);
}

void SingleInstance::accept()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied
    // each time.
    while (QLocalSocket* const socket = m_server.nextPendingConnection()) {
        if (m_connections >= largestConnectionCount || !isOwnUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Counted only after the checks, together with the destroyed handler that counts down;
        // refused sockets touch neither, which keeps the count balanced.
        ++m_connections;
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
        // The socket is the timer's context, so the call is dropped when the socket is gone
        // earlier.
        QTimer::singleShot(connectionBound, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (socket->bytesAvailable() < 4)
                return;
            char header[4];
            // Peeked, not read: the header stays in the buffer, so a message that comes in pieces
            // is measured afresh on each readyRead. With a length of 5 nothing is consumed until 9
            // bytes are there.
            socket->peek(header, 4);
            qint64 const length = qFromBigEndian<quint32>(header);
            if (length > largestMessage) {
                qCInfo(lcInstance) << "A message of" << length << "bytes to the running instance was refused";
                return socket->abort();
            }
            if (socket->bytesAvailable() < 4 + length)
                return;
            socket->read(4);
            auto const arguments = argumentsOf(socket->read(length));
            if (!arguments) {
                qCInfo(lcInstance) << "A malformed message to the running instance was refused";
                return socket->abort();
            }
            socket->write(QByteArray(1, acknowledgement));
            // Closes only after the pending acknowledgement is written. It tells the sender that
            // the arguments were understood, not that the receivers of the signal have acted on
            // them.
            socket->disconnectFromServer();
            emit argumentsReceived(*arguments);
        });
    }
}

} // namespace platform::desktop

#pragma once
// A login-manager stand-in on the test program's private system bus: it answers Inhibit with the
// write end of a pipe whose read end it keeps (the read end hangs up once the caller has let go of
// the inhibitor) and sends PrepareForSleep when the test asks. A silent stand-in never answers.

#include <poll.h>
#include <unistd.h>

#include <QDBusUnixFileDescriptor>

#include <vector>

#include "platform/appframe/testing/PrivateBus.h"

namespace session_test {

class Logind {
public:
    explicit Logind(bool answers = true)
        : m_service(appframe::test::BusKind::System, QStringLiteral("org.freedesktop.login1"),
                    QStringLiteral("/org/freedesktop/login1"),
                    [this, answers](QDBusMessage const& call, QDBusConnection& connection) {
                        if (call.member() != QStringLiteral("Inhibit"))
                            return;
                        inhibits.append(call.arguments());
                        int ends[2];
                        if (!answers || ::pipe(ends) != 0)
                            return;
                        m_readEnds.push_back(ends[0]);
                        connection.send(call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
                        ::close(ends[1]);
                    })
    {
    }
    ~Logind()
    {
        for (int const fd : m_readEnds)
            ::close(fd);
    }
    Logind(Logind const&) = delete;
    Logind& operator=(Logind const&) = delete;

    bool isServing() const { return m_service.isServing(); }
    void prepareForSleep(bool sleeping)
    {
        m_service.emitSignal(QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                             {sleeping});
    }
    // Whether the caller still holds the inhibitor it was given as the n-th.
    bool inhibitorHeld(std::size_t index) const
    {
        pollfd entry{m_readEnds.at(index), POLLIN, 0};
        return ::poll(&entry, 1, 0) == 0;
    }
    std::size_t given() const { return m_readEnds.size(); }

    QList<QVariantList> inhibits;

private:
    appframe::test::BusStandIn m_service;
    std::vector<int> m_readEnds;
};

} // namespace session_test

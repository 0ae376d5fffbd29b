#include "prlsdk/p2p/P2PCEConnection.h"

#include "orvlog/orvlog.h"

P2PCEConnection::~P2PCEConnection()
{
    m_channelMgr.reset();
    m_listener = nullptr;
}

void P2PCEConnection::setListener(IP2PCEConnectionCB* listener)
{
    m_listener = listener;
    if (m_channelMgr)
        m_channelMgr->setListener(listener);
}

void P2PCEConnection::initConnection(const P2PCEChannelList* channels, bool& ok)
{
    if (!ok)
        return;
    // A second channel manager would leave the first one's poll thread and channels running.
    if (m_channelMgr) {
        P2P_ERROR("%s", "connection already initialized");
        ok = false;
        return;
    }
    m_channelMgr = std::make_unique<P2PCEChannelMgr>(m_listener);
    m_channelMgr->setContentType(m_contentType);
    m_channelMgr->setChannelInfo(channels);
}

void P2PCEConnection::setContentType(const int& type)
{
    m_contentType = type;
    if (m_channelMgr)
        m_channelMgr->setContentType(type);
}

void P2PCEConnection::localConnectInfo(unsigned timeout, bool& ok)
{
    if (!m_channelMgr) {
        ok = false;
        return;
    }
    m_channelMgr->startLocalConnectInfo(timeout);
}

const P2PCEConnectInfoList* P2PCEConnection::getLocalConnectInfo() const
{
    return m_channelMgr ? m_channelMgr->connectionInfo() : nullptr;
}

void P2PCEConnection::getChannelConnectInfo(P2PCEChannelType_ type, P2PCEConnectInfo_& out, bool& ok)
{
    if (!m_channelMgr) {
        ok = false;
        return;
    }
    m_channelMgr->channelConnectionInfo(type, out, ok);
}

void P2PCEConnection::connect(P2PCEConnectInfoList* remotes, unsigned timeout, bool useIce, P2PCEIceVersion_ version,
                              bool& ok)
{
    if (!m_channelMgr) {
        ok = false;
        return;
    }
    m_channelMgr->connect(remotes, timeout, useIce, version);
}

int P2PCEConnection::write(const char* data, const int& length)
{
    return m_channelMgr ? m_channelMgr->sendData(data, length) : -1;
}

int P2PCEConnection::write(const char* data, const int& length, const unsigned& /*timeout*/)
{
    return write(data, length);
}

void P2PCEConnection::sendKeepAlive(const char* data, const int& length)
{
    if (m_channelMgr)
        m_channelMgr->sendKeepAlive(data, length);
}

void P2PCEConnection::close()
{
    if (m_channelMgr)
        m_channelMgr->close();
}

#pragma once
// The tuning of reliable messaging: whether it is on, its time-outs, retry counts, receive-queue
// bounds and the switches for the warnings the user sees. A setting's getter and setter share its
// name; the setters store any value.

#include "nyx/Common/NyxObject.h"

class KALOReliableMessagingSettings : public NyxObject {
public:
    int enable() const { return m_enable; }
    void enable(int value) { m_enable = value; }
    unsigned int sendTimeOut() const { return m_sendTimeOut; }
    void sendTimeOut(unsigned int seconds) { m_sendTimeOut = seconds; }
    unsigned int uiRetriesTimeOut() const { return m_uiRetriesTimeOut; }
    void uiRetriesTimeOut(unsigned int seconds) { m_uiRetriesTimeOut = seconds; }
    unsigned int giveUpTimeOut() const { return m_giveUpTimeOut; }
    void giveUpTimeOut(unsigned int value) { m_giveUpTimeOut = value; }
    unsigned int logOutTimeOut() const { return m_logOutTimeOut; }
    void logOutTimeOut(unsigned int seconds) { m_logOutTimeOut = seconds; }
    unsigned int numberRetries() const { return m_numberRetries; }
    void numberRetries(unsigned int value) { m_numberRetries = value; }
    unsigned int minSizeReceiveQueue() const { return m_minSizeReceiveQueue; }
    void minSizeReceiveQueue(unsigned int value) { m_minSizeReceiveQueue = value; }
    unsigned int maxSizeReceiveQueue() const { return m_maxSizeReceiveQueue; }
    void maxSizeReceiveQueue(unsigned int value) { m_maxSizeReceiveQueue = value; }
    int showUIRetries() const { return m_showUIRetries; }
    void showUIRetries(int value) { m_showUIRetries = value; }
    int showUIGiveUp() const { return m_showUIGiveUp; }
    void showUIGiveUp(int value) { m_showUIGiveUp = value; }
    int showUIOutOfRange() const { return m_showUIOutOfRange; }
    void showUIOutOfRange(int value) { m_showUIOutOfRange = value; }
    int enableAddResendField() const { return m_enableAddResendField; }
    void enableAddResendField(int value) { m_enableAddResendField = value; }
    int enableMinimizeTooManyRetriesWarning() const { return m_enableMinimizeTooManyRetriesWarning; }
    void enableMinimizeTooManyRetriesWarning(int value) { m_enableMinimizeTooManyRetriesWarning = value; }
    unsigned int numberOfUIRetriesFailure() const { return m_numberOfUIRetriesFailure; }
    void numberOfUIRetriesFailure(unsigned int value) { m_numberOfUIRetriesFailure = value; }
    unsigned int numberOfUIRetriesSuccess() const { return m_numberOfUIRetriesSuccess; }
    void numberOfUIRetriesSuccess(unsigned int value) { m_numberOfUIRetriesSuccess = value; }
    int enableCaseInsensitiveMatching() const { return m_enableCaseInsensitiveMatching; }
    void enableCaseInsensitiveMatching(int value) { m_enableCaseInsensitiveMatching = value; }

private:
    int m_enable = 1;
    unsigned int m_sendTimeOut = 4;
    unsigned int m_uiRetriesTimeOut = 30;
    unsigned int m_giveUpTimeOut = 5;
    unsigned int m_logOutTimeOut = 15;
    unsigned int m_numberRetries = 1;
    unsigned int m_minSizeReceiveQueue = 10;
    unsigned int m_maxSizeReceiveQueue = 30;
    int m_showUIRetries = 1;
    int m_showUIGiveUp = 1;
    int m_showUIOutOfRange = 1;
    int m_enableAddResendField = 1;
    int m_enableMinimizeTooManyRetriesWarning = 0;
    unsigned int m_numberOfUIRetriesFailure = 2;
    unsigned int m_numberOfUIRetriesSuccess = 10;
    int m_enableCaseInsensitiveMatching = 1;
};

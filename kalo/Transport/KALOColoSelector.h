#pragma once
// Asks every server cluster of a list at once, by HTTP GET "/capacity", whether it has room;
// the first cluster that does names the connection server to use. When the regular list fails
// the backup list is asked once. Reports to its observer on the owner's run loop.

#include "kalo/Configuration/KALOConfigurationDatabase.h"
#include "kalo/Transport/KALOColoSanitizer.h"
#include "kalo/Transport/KALOHttpClient.h"

#include <optional>

class KALOColoSelectorObserver : public virtual NyxObject {
public:
    // The connection server's address that a cluster reported, and that cluster's host.
    virtual void onColoSelected(NyxSharedPtr<NyxString const> server, NyxSharedPtr<NyxString const> colo) = 0;
    virtual void onColoSelectionFailed(NyxError const& error) = 0;
};

class KALOColoSelector : public virtual NyxEventListener {
public:
    static char const* const TimeoutTimer;
    // A notification with the selector as source and a ProgressEventData as data.
    static char const* const ProgressEvent;
    // A capacity answer is one short line: a longer body is refused rather than kept.
    static constexpr unsigned int s_defaultMaxAnswerSize = 4096;
    // Milliseconds, when the configuration gives none.
    static constexpr int s_defaultResponseTimeout = 3000;

    class ProgressEventData : public virtual NyxObject {
    public:
        enum Stage { ResponseReceived = 1, StatusOk = 2, BodyRead = 3, AnswerRecognised = 4 };
        ProgressEventData(int stage, NyxError error, int statusCode)
            : stage(stage), error(std::move(error)), httpStatusCode(statusCode)
        {
        }
        int stage;
        NyxError error;
        int httpStatusCode;
    };

    KALOColoSelector(NyxSharedPtr<KALOConfigurationDatabase> configuration, NyxWeakPtr<KALOColoSelectorObserver> observer,
                     NyxSharedPtr<NyxLogLogger> logger);
    ~KALOColoSelector() override;

    void setMaxAnswerSize(unsigned int bytes) { m_maxAnswerSize = bytes; }
    // The connection server's address that a capacity answer body names when it reports room;
    // null otherwise, with KALO_ParlaneSystemBusy for an answer of another form or without room,
    // or with the pattern engine's error.
    static NyxSharedPtr<NyxString> readCapacityAnswer(char const* bytes, unsigned int length, NyxError& error);
    // Polls the regular list, keeping the backup list for one later try; an empty regular list
    // makes the backup list the only one. Errors found at once (no cluster to ask, no request
    // could be started) land in `error` and are not reported to the observer.
    void pollColos(KALOColoList const& regular, KALOColoList const& backup, NyxError& error);
    // Stops the response timer; the owner calls it before dropping the selector.
    void cleanUp();

    void processEvent(NyxSharedPtr<NyxEvent> event) override;

private:
    struct Outstanding {
        NyxSharedPtr<KALOHttpClient> client;
        NyxSharedPtr<NyxString> host;
        short port;
    };
    struct Selection {
        NyxSharedPtr<NyxString const> server;
        NyxSharedPtr<NyxString const> colo;
    };

    void doPollColos(KALOColoList const& colos, NyxError& error);
    void tryBackupColosOrFail(NyxError error);
    std::optional<Outstanding> takeOutstanding(NyxEventEmitter const* source);
    // The server address of a valid answer, or the answer's error.
    NyxSharedPtr<NyxString> readAnswer(Outstanding const& request, NyxError& error);
    void announce(int stage, NyxError const& error, int statusCode);
    void stopTimer();

    NyxSharedPtr<KALOConfigurationDatabase> m_configuration;
    NyxWeakPtr<KALOColoSelectorObserver> m_observer;
    NyxSharedPtr<NyxLogLogger> m_logger;
    int m_responseTimeout;
    NyxSharedPtr<NyxTimer> m_responseTimer;
    std::vector<Outstanding> m_outstanding;
    NyxSharedPtr<NyxMutex> m_lock;
    int m_backupInUse = 0;
    KALOColoList m_backup;
    unsigned int m_maxAnswerSize = s_defaultMaxAnswerSize;
};

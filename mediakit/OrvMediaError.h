#pragma once
// The errors of the media framework, all of the domain PrlMediaKitErrorDomain: the code is the
// SDK's release reason, the call-information value, or 4000 plus the local-video event kind. The
// texts are keys of the framework's string table, looked up when the error is made.

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

inline const QString PrlMediaKitErrorDomain = QStringLiteral("Prl Media SDK Error Domain");
inline const QString NSLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
inline const QString NSLocalizedFailureReasonErrorKey = QStringLiteral("NSLocalizedFailureReason");
inline const QString NSLocalizedRecoverySuggestionErrorKey = QStringLiteral("NSLocalizedRecoverySuggestion");
inline const QString NSLocalizedRecoveryOptionsErrorKey = QStringLiteral("NSLocalizedRecoveryOptions");

struct OrvMediaError {
    QString domain = PrlMediaKitErrorDomain;
    int code = 0;
    QVariantMap userInfo;

    QString localizedDescription() const { return userInfo.value(NSLocalizedDescriptionKey).toString(); }
};
Q_DECLARE_METATYPE(OrvMediaError)

// The text of the key in the framework's string table; the key itself when the table lacks it.
QString OrvMediaKitLocalizedString(char const* key);

// The error of a call's release reason; none for reasons that are no failure.
std::optional<OrvMediaError> OrvMediaErrorForCallReleaseReason(int reason);
// The error of a call-information value; none for values that are no failure.
std::optional<OrvMediaError> OrvMediaErrorForCallInfo(int value);
// The error of a local-video event kind (0, 1, 2); none for the other kinds.
std::optional<OrvMediaError> OrvMediaErrorForLocalVideoEvent(int kind);

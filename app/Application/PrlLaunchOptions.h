#pragma once
// What the program's command line and start-up settings ask of a launch: the "kalor:" URLs and
// the files to open, whether to skip the automatic sign-in, a demo run's options, a request for
// the help or the version, the protocol version handed to the protocol library, and the
// certificates that the TLS clients trust beside the system's.
//
// The options are read by Qt's command-line parser. The argument domain's "-Key value" pairs are
// the user defaults' (UserDefaults::setArguments): they are set apart first, since one dash before
// a word is the parser's cluster of short options.

#include <QString>
#include <QStringList>

#include "app/Application/PrlDemoRun.h"

struct PrlLaunchOptions {
    enum class Request { Run, Help, Version };

    Request request = Request::Run;
    QString error;       // one line saying why the command line cannot be used; empty when it can
    QStringList urls;    // "kalor:" URLs, as given
    QStringList files;   // absolute paths of the files to open
    QStringList preferences;  // the "-Key value" pairs, as given ("-Key", "value", ...)
    bool noAutoLogin = false;
    PrlDemoOptions demo;  // --snapshot-dir, --quit-after, --demo-message

    // The arguments after the program's name.
    static PrlLaunchOptions parse(QStringList const& arguments);
    // The arguments to hand to a running instance: the URLs, then the files.
    QStringList forwarded() const { return urls + files; }

    // "Parlane <version>".
    static QString versionText();
    // The synopsis line, "Usage: parlane [options] ...".
    static QString usage();
    // The usage with every option (needs the Qt application object).
    static QString helpText();
};

// The vendor identifier of this client; its low 16 bits go to the protocol library.
inline constexpr qint32 kPrlVendorID = 100;
// The lowest protocol version the program speaks.
inline constexpr quint16 kPrlLowestProtocolVersion = 16;

// The version of the "DefaultProtocolVersion" preference: its low 16 bits, raised to at least the
// lowest version (so that 65536 gives 16, not 0).
quint16 PrlProtocolVersion(quint32 preference);

// Adds the certificates of the PEM file named by the "TrustedCertificatesFile" preference to
// what the TLS clients trust (never in place of the system's, never a switch that skips
// verification); empty when there is no such preference or it worked, else the reason.
QString PrlTrustConfiguredCertificates(QString const& pemFile);

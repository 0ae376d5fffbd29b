/*
 * Reads the command line in two passes: the first sets the preference pairs apart, the second
 * gives the rest to Qt's parser and sorts what remains into links and files. Problems come back as
 * the error text, so the caller looks at that before it uses the other fields. Two free functions
 * turn preference values into a protocol version and into additional trusted certificates.
 */
#include "app/Application/PrlLaunchOptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include "platform/urlloading/UrlLoader.h"

namespace {

QString const programName = QStringLiteral("parlane");

// The parser with the program's options; its help comes from it.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows these options and ends.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Shows the version and ends.")};
    QCommandLineOption noAutoLogin{QStringLiteral("no-auto-login"), QStringLiteral("Does not sign in by itself at start.")};
    QCommandLineOption snapshotDir{QStringLiteral("snapshot-dir"),
                                   QStringLiteral("Writes pictures of the friend list and of the demo conversation there, once signed in."),
                                   QStringLiteral("folder")};
    QCommandLineOption quitAfter{QStringLiteral("quit-after"),
                                 QStringLiteral("Quits after that many seconds (or once the demo step is done), printing how the run went."),
                                 QStringLiteral("seconds")};
    QCommandLineOption demoMessage{QStringLiteral("demo-message"),
                                   QStringLiteral("Once signed in, sends the text to the friend and waits for the answer."),
                                   QStringLiteral("friend:text")};
    QCommandLineParser parser;

    // The member initialisers have built the options by now. The parser gets copies, which isSet
    // and value later match by option name.
    Options()
    {
        parser.setApplicationDescription(QStringLiteral(
            "Parlane: chat, call and share with your friends.\n\n"
            "A kalor: link is opened once the program runs; archived conversations (.orvchat) and\n"
            "message styles (.prlStyle) are opened as files. A running Parlane is handed the links\n"
            "and files of a second start.\n\n"
            "Preferences: -Key value sets the preference Key for this run only, for example\n"
            "-LogLevel debug or -TrustedCertificatesFile ~/authority.pem."));
        parser.addOptions({help, version, noAutoLogin, snapshotDir, quitAfter, demoMessage});
        parser.addPositionalArgument(QStringLiteral("links-and-files"), QStringLiteral("kalor: links and files to open."),
                                     QStringLiteral("[-Key value]... [kalor:link | file]..."));
    }
};

// A "-Key value" pair starts with one dash and a word: not "-" alone, not "--...", and none of
// the parser's short options.
bool isPreferenceKey(QString const& argument)
{
    // One dash before any other character is enough: -LogLevel is a key, and so is -5.
    return argument.size() > 1 && argument.startsWith(u'-') && argument[1] != u'-' && argument != u"-h" && argument != u"-v";
}

// Fills demo as it goes and returns the first problem, or an empty string; values read before the
// problem stay set.
QString demoError(Options const& o, PrlDemoOptions& demo, QCommandLineParser const& parser)
{
    // Made absolute now, so that a later change of the working folder does not move it.
    if (parser.isSet(o.snapshotDir))
        demo.snapshotDir = QDir(parser.value(o.snapshotDir)).absolutePath();
    if (parser.isSet(o.quitAfter)) {
        bool number = false;
        int const seconds = parser.value(o.quitAfter).toInt(&number);
        // toInt clears the flag for words, an empty value and overflow, so 0, ten and 99999999999
        // are all refused.
        if (!number || seconds <= 0)
            return QStringLiteral("--quit-after needs a positive number of seconds, not \"%1\"").arg(parser.value(o.quitAfter));
        demo.quitAfter = seconds;
    }
    if (parser.isSet(o.demoMessage)) {
        QString const message = parser.value(o.demoMessage);
        // The first colon splits: ann:see 10:30 gives the friend ann and the text see 10:30.
        // Without a colon the text stays empty, which is refused below.
        qsizetype const colon = message.indexOf(u':');
        demo.demoFriend = message.left(colon).trimmed();
        demo.demoText = colon < 0 ? QString() : message.mid(colon + 1);
        if (demo.demoFriend.isEmpty() || demo.demoText.isEmpty())
            return QStringLiteral("--demo-message needs a friend and a text that are not empty, as friend:text");
    }
    return {};
}

} // namespace

PrlLaunchOptions PrlLaunchOptions::parse(QStringList const& arguments)
{
    PrlLaunchOptions options;
    // QCommandLineParser takes the first element as the program's name, which the given arguments
    // lack.
    QStringList rest{programName};
    for (qsizetype at = 0; at < arguments.size(); ++at) {
        QString const& argument = arguments[at];
        if (argument == u"--") {  // the parser's end of options: links and files only from here
            // The -- itself goes along, so that the parser also takes a later word with a dash as
            // a file.
            rest += arguments.mid(at);
            break;
        }
        if (!isPreferenceKey(argument)) {
            rest += argument;
        } else if (at + 1 < arguments.size()) {
            // The increment consumes the value unread, so that a value may itself start with a
            // dash.
            options.preferences += {argument, arguments[++at]};
        } else {
            options.error = QStringLiteral("The preference %1 needs a value.").arg(argument);
            return options;
        }
    }
    Options o;
    // parse, unlike process, neither prints nor exits on a bad option.
    if (!o.parser.parse(rest)) {
        options.error = o.parser.errorText();
        return options;
    }
    // Help wins when both are given. The demo options are still checked, so error can be set
    // beside a request.
    if (o.parser.isSet(o.help))
        options.request = Request::Help;
    else if (o.parser.isSet(o.version))
        options.request = Request::Version;
    options.noAutoLogin = o.parser.isSet(o.noAutoLogin);
    options.error = demoError(o, options.demo, o.parser);
    for (QString const& argument : o.parser.positionalArguments()) {
        // KALOR:x counts as a link too. Whatever else is not empty is listed as a file, whether or
        // not it exists.
        if (argument.startsWith(u"kalor:", Qt::CaseInsensitive))
            options.urls.append(argument);
        else if (!argument.isEmpty())
            options.files.append(QFileInfo(argument).absoluteFilePath());
    }
    return options;
}

QString PrlLaunchOptions::versionText()
{
    return QStringLiteral("Parlane " PARLANE_VERSION);
}

QString PrlLaunchOptions::usage()
{
    return QStringLiteral("Usage: %1 [options] [-Key value]... [kalor:link | file]...").arg(programName);
}

QString PrlLaunchOptions::helpText()
{
    QString text = Options().parser.helpText();
    qsizetype const firstLine = text.indexOf(u'\n');
    // mid keeps the line break, so the synopsis replaces just the parser's first line.
    return usage() + text.mid(firstLine);  // the parser names the program by its path
}

quint16 PrlProtocolVersion(quint32 preference)
{
    // The mask drops the high half: 65555 gives 19, while 65551 gives 15 and is raised to 16.
    quint16 const low = static_cast<quint16>(preference & 0xFFFF);
    return low < kPrlLowestProtocolVersion ? kPrlLowestProtocolVersion : low;
}

QString PrlTrustConfiguredCertificates(QString const& pemFile)
{
    if (pemFile.isEmpty())
        return {};
    // A leading ~/ is expanded here, since no shell does it for a preference; ~name stays as it
    // is.
    QString const path = pemFile.startsWith(u"~/") ? QDir::homePath() + pemFile.mid(1) : pemFile;
    return platform::urlloading::UrlLoader::addTrustedCertificates(path);
}

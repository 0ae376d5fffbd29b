#include "app/Application/PrlLaunchOptions.h"

#include <QDir>
#include <QFileInfo>

#include "platform/urlloading/UrlLoader.h"

PrlLaunchOptions PrlLaunchOptions::parse(QStringList const& arguments)
{
    PrlLaunchOptions options;
    for (qsizetype at = 0; at < arguments.size(); ++at) {
        QString const& argument = arguments[at];
        if (argument == u"--no-auto-login")
            options.noAutoLogin = true;
        else if (options.demo.take(arguments, at))
            continue;
        else if (argument.startsWith(u"kalor:", Qt::CaseInsensitive))
            options.urls.append(argument);
        else if (argument.startsWith(u'-') && argument.size() > 1)
            ++at;  // "-Key value": the user defaults' argument domain
        else if (!argument.isEmpty())
            options.files.append(QFileInfo(argument).absoluteFilePath());
    }
    return options;
}

quint16 PrlProtocolVersion(quint32 preference)
{
    quint16 const low = static_cast<quint16>(preference & 0xFFFF);
    return low < kPrlLowestProtocolVersion ? kPrlLowestProtocolVersion : low;
}

QString PrlTrustConfiguredCertificates(QString const& pemFile)
{
    if (pemFile.isEmpty())
        return {};
    QString const path = pemFile.startsWith(u"~/") ? QDir::homePath() + pemFile.mid(1) : pemFile;
    return platform::urlloading::UrlLoader::addTrustedCertificates(path);
}

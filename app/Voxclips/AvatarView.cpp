#include "app/Voxclips/AvatarView.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>

#include <filesystem>

#include "app/ContentFeeds/PrlVoxclipMenuCache.h"
#include "app/WebWindows/PrlWebModule.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/RunLoop.h"
#include "platform/urlloading/UrlLoader.h"

using platform::urlloading::UrlLoadCallbacks;
using platform::urlloading::UrlRequest;
using platform::urlloading::UrlResponse;

namespace {

// The file name of a Content-Disposition header; empty when it gives none.
QString suggestedFileName(UrlResponse const& response)
{
    static QRegularExpression const filename(QStringLiteral("filename\\s*=\\s*(\"([^\"]*)\"|[^;\\s]+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    for (auto const& [name, value] : response.headers) {
        if (name.compare("Content-Disposition", Qt::CaseInsensitive) != 0)
            continue;
        QRegularExpressionMatch const match = filename.match(QString::fromUtf8(value));
        if (match.hasMatch())
            return match.captured(2).isNull() ? match.captured(1) : match.captured(2);
    }
    return response.url.path(QUrl::FullyDecoded);
}

} // namespace

AvatarView::AvatarView(platform::urlloading::UrlLoader& loader, QWidget* parent)
    : QWidget(parent), m_loader(loader), m_imageView(new QLabel(this)), m_flashView(PrlWebModule::shared().makeMovieView(nullptr))
{
    m_imageView->setScaledContents(true);
    m_imageView->setGeometry(rect());
    m_flashView->widget()->resize(size());
    m_flashView->setDelegates(this, this);
    m_flashView->setCommandHandler({});  // the host movie's commands are all ignored
    setupCache();
    setupContents();
}

AvatarView::~AvatarView()
{
    appframe::cancelPreviousPerformRequests(this);
    if (m_avatarDownload)
        m_avatarDownload->cancel();
}

QString AvatarView::plainFileName(QString const& name)
{
    QString const last = name.section(u'/', -1);
    return last == u"." || last == u".." || last.contains(QChar(0)) ? QString() : last;
}

void AvatarView::setupCache()
{
    m_cachePath = PrlVoxclips::makeCacheSubfolder(QStringLiteral("Avatars"));
}

void AvatarView::setupContents()
{
    m_flashView->loadSWF(appframe::Bundle::main().pathForResource(QStringLiteral("avatarhost"), QStringLiteral("html")));
}

void AvatarView::didFinishLoad(appframe::WebView&)
{
    appframe::performAfterDelay(this, QStringLiteral("doAvatarLoad"), avatarLoadDelay, [this] { doAvatarLoad(); });
}

void AvatarView::updateAvatarURL(QUrl const& url)
{
    QString const name = plainFileName(url.path(QUrl::FullyDecoded));
    if (name.isEmpty() || m_cachePath.isEmpty())
        return;
    m_avatarPath = m_cachePath + name;
    if (QFile::exists(m_avatarPath)) {
        showAvatar();
        return;
    }
    if (m_avatarDownload)
        return;
    QString const sideFile = m_cachePath + QStringLiteral(".download-%1").arg(quintptr(this), 0, 16);
    UrlRequest request;
    request.url = url;
    request.downloadPath = sideFile;
    request.bodyLimit = largestAvatar;
    auto suggested = std::make_shared<QString>();
    UrlLoadCallbacks callbacks;
    callbacks.response = [this, suggested, sideFile](UrlResponse const& response) {
        *suggested = suggestedFileName(response);
        if (response.status == 200)
            return;
        m_avatarDownload->cancel();
        downloadDidFail(sideFile);
    };
    callbacks.finished = [this, suggested, sideFile] { downloadDidFinish(sideFile, *suggested); };
    callbacks.failed = [this, sideFile](platform::urlloading::UrlLoadError const&) { downloadDidFail(sideFile); };
    m_avatarDownload = m_loader.load(request, std::move(callbacks));
}

void AvatarView::downloadDidFinish(QString const& sideFile, QString const& suggestedName)
{
    m_avatarDownload = nullptr;
    QString const name = plainFileName(suggestedName);
    std::error_code failed;
    if (!name.isEmpty())
        std::filesystem::rename(sideFile.toStdString(), (m_cachePath + name).toStdString(), failed);
    if (name.isEmpty() || failed) {
        QFile::remove(sideFile);
        return;
    }
    m_avatarPath = m_cachePath + name;
    showAvatar();
}

void AvatarView::downloadDidFail(QString const& sideFile)
{
    m_avatarDownload = nullptr;
    QFile::remove(sideFile);
}

void AvatarView::showAvatar()
{
    m_imageView->setPixmap(QPixmap::fromImage(QImage(m_avatarPath)));
}

void AvatarView::doAvatarLoad()
{
    if (m_avatarPath.isEmpty())
        return;
    m_flashView->callFunctions({PrlMovieView::setVariable({QStringLiteral("/KALOR/:file"), QUrl::fromLocalFile(m_avatarPath).toString()}),
                                PrlMovieView::setVariable({QStringLiteral("/KALOR/:zoom"), optionalArgument(m_zoom)}),
                                PrlMovieView::setVariable({QStringLiteral("/KALOR/:size"), QStringLiteral("1")}),
                                PrlMovieView::setVariable({QStringLiteral("/KALOR/:Exec"), QStringLiteral("avatarPutAvatar")})});
}

void AvatarView::doAvatarDynamicMood(QString const& text)
{
    if (m_avatarPath.isEmpty())
        return;
    m_flashView->callFunctions({PrlMovieView::setVariable({QStringLiteral("/KALOR/:text"), text}),
                                PrlMovieView::setVariable({QStringLiteral("/KALOR/:Exec"), QStringLiteral("avatarDynamicMood")})});
}

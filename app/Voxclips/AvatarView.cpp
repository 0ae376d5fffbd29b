/*
 * Shows an avatar picture from a file cache and hands the same file to a movie page.
 * updateAvatarURL() turns the URL into a file name, then either shows the cached file or starts a
 * download into a side file, which is renamed once complete. The movie goes its own way: when its
 * page has loaded, a delayed doAvatarLoad() passes on whatever m_avatarPath holds then. Both paths
 * share m_avatarPath, and the movie calls do nothing while it is empty.
 */
#include "app/Voxclips/AvatarView.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

#include <algorithm>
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

// The name as it stands, unless it is empty, "." or "..", or holds a separator, a control
// character or a format character.
QString acceptedFileName(QString const& name)
{
    // Whole code points are tested, since a format character beyond U+FFFF would show up in UTF-16
    // only as two surrogates, which have another category.
    QList<uint> const characters = name.toUcs4();
    bool const refused = name.isEmpty() || name == u"." || name == u".." || std::any_of(characters.cbegin(), characters.cend(), [](uint c) {
        QChar::Category const category = QChar::category(char32_t(c));
        return c == u'/' || c == u'\\' || category == QChar::Other_Control || category == QChar::Other_Format;
    });
    return refused ? QString() : name;
}

} // namespace

AvatarView::AvatarView(platform::urlloading::UrlLoader& loader, QWidget* parent)
    : QWidget(parent), m_loader(loader), m_imageView(new QLabel(this)), m_flashView(PrlWebModule::shared().makeMovieView(nullptr))
{
    m_imageView->setScaledContents(true);
    // The delegates are set before setupContents() starts the load, so that didFinishLoad() is
    // heard for it.
    m_flashView->setDelegates(this, this);
    m_flashView->setCommandHandler({});  // the host movie's commands are all ignored
    setupCache();
    setupContents();
}

AvatarView::~AvatarView()
{
    // The delayed doAvatarLoad() and the download's callbacks capture this view, so neither may
    // run after it is gone.
    appframe::cancelPreviousPerformRequests(this);
    if (m_avatarDownload)
        m_avatarDownload->cancel();
}

// The picture view and the movie's follow the view's size.
void AvatarView::resizeEvent(QResizeEvent*)
{
    m_imageView->setGeometry(rect());
    // The movie's widget is made without a parent, so no layout sizes it.
    m_flashView->widget()->resize(size());
}

// The component is cut from the encoded path, so that an encoded separator stays in it.
QString AvatarView::urlFileName(QUrl const& url)
{
    // For "/a/b%2Fc.png" the last component is "b%2Fc.png", which decodes to "b/c.png" and is
    // refused for its slash. Decoding first would have cut it down to "c.png".
    return acceptedFileName(QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).section(u'/', -1).toLatin1()));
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
    QString const name = urlFileName(url);
    if (name.isEmpty() || m_cachePath.isEmpty())
        return;
    m_avatarPath = m_cachePath + name;
    // A file under its final name counts as complete, because downloads are written elsewhere and
    // renamed only at their end.
    if (QFile::exists(m_avatarPath)) {
        showAvatar();
        return;
    }
    if (m_avatarDownload)
        return;
    // The view's address in hexadecimal is part of the name, so that two views downloading at once
    // into the shared folder write different files.
    QString const sideFile = m_cachePath + QStringLiteral(".download-%1").arg(quintptr(this), 0, 16);
    UrlRequest request;
    request.url = url;
    request.downloadPath = sideFile;
    request.bodyLimit = largestAvatar;
    UrlLoadCallbacks callbacks;
    callbacks.response = [this, sideFile](UrlResponse const& response) {
        // With any other status the body is not the picture asked for, so the load ends here and
        // its side file goes.
        if (response.status == 200)
            return;
        // Cancelled first, as downloadDidFail() clears the pointer that the cancel needs.
        m_avatarDownload->cancel();
        downloadDidFail(sideFile);
    };
    callbacks.finished = [this, sideFile, name] { downloadDidFinish(sideFile, name); };
    callbacks.failed = [this, sideFile](platform::urlloading::UrlLoadError const&) { downloadDidFail(sideFile); };
    m_avatarDownload = m_loader.load(request, std::move(callbacks));
}

// The file is named by the URL, whatever name the server suggests: a suggestion cannot replace
// another avatar, and the next update of the URL finds the file by its name.
void AvatarView::downloadDidFinish(QString const& sideFile, QString const& name)
{
    m_avatarDownload = nullptr;
    std::error_code failed;
    // Both names are in the same folder, so the rename copies no data and the final name never
    // stands for a half-written file.
    std::filesystem::rename(QFile::encodeName(sideFile).toStdString(), QFile::encodeName(m_cachePath + name).toStdString(), failed);
    if (failed) {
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
    // A file that does not decode as a picture gives a null image, which leaves the picture view
    // empty.
    m_imageView->setPixmap(QPixmap::fromImage(QImage(m_avatarPath)));
}

void AvatarView::doAvatarLoad()
{
    if (m_avatarPath.isEmpty())
        return;
    // The variables come before "Exec", which names the command that uses them. A null m_zoom
    // drops the value, so that call carries the variable's name alone.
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

#pragma once
// An avatar: a picture file fetched once from its URL into the avatar folder of the cache folder
// ("Avatars" in the XDG cache folder's Parlane) and shown in a picture view, and handed with a
// zoom text and a size to the avatar host movie, the program's own page "avatarhost", which also
// plays mood texts. The movie's view is kept off screen. Files stay in the folder, so one already
// there is shown without a download; one download runs at a time, and a failed one ends so that
// a later request fetches again.
//
// A file is named by the last path component of the URL, whatever name the server suggests for
// it, so that a suggestion cannot replace another avatar and the file is found again by its URL. A
// name that is empty, "." or "..", or holds a separator, a control character or a format
// character is refused: a URL with such a name is not fetched.

#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

#include "app/Voxclips/PrlMovieView.h"

namespace platform::urlloading {
class UrlLoad;
class UrlLoader;
} // namespace platform::urlloading

class AvatarView : public QWidget, private appframe::FrameLoadDelegate, private appframe::UIDelegate {
    Q_OBJECT
public:
    static constexpr appframe::Duration avatarLoadDelay = std::chrono::seconds(1);
    // A picture larger than this is not an avatar and is not kept.
    static constexpr qint64 largestAvatar = 4 * 1024 * 1024;

    // Downloads go through the loader; not retained.
    explicit AvatarView(platform::urlloading::UrlLoader& loader, QWidget* parent = nullptr);
    ~AvatarView() override;

    QLabel* imageView() const { return m_imageView; }
    PrlMovieView* flashView() const { return m_flashView.get(); }
    QString cachePath() const { return m_cachePath; }
    QString avatarPath() const { return m_avatarPath; }
    bool isDownloading() const { return m_avatarDownload != nullptr; }

    // Shows the avatar's file, downloading it first when it is not in the avatar folder.
    void updateAvatarURL(QUrl const& url);
    void setAvatarZoom(QString const& zoom) { m_zoom = zoom; }
    // Hands the current avatar file, the zoom and the size to the movie.
    void doAvatarLoad();
    void doAvatarDynamicMood(QString const& text);

    // The last path component of a URL's path (decoded); empty when it is refused (see above).
    static QString urlFileName(QUrl const& url);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupCache();
    void setupContents();
    void didFinishLoad(appframe::WebView& view) override;
    void showAvatar();
    // The downloaded side file takes the URL's name.
    void downloadDidFinish(QString const& sideFile, QString const& name);
    void downloadDidFail(QString const& sideFile);

    platform::urlloading::UrlLoader& m_loader;
    QLabel* m_imageView;
    std::unique_ptr<PrlMovieView> const m_flashView;  // off screen
    QString m_zoom;
    QString m_cachePath;
    QPointer<platform::urlloading::UrlLoad> m_avatarDownload;
    QString m_avatarPath;
};

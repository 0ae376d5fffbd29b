#pragma once
// The voxclip picker bar: the bar's movie page "voxclipbar", handed the active voxclip set one
// second after each load of the page (its name and identifier, its voxclips' identifiers, and
// for each voxclip the file URL of its movie in the voxclip folder), the menu of voxclip sets
// that the movie asks for, and the movie's send requests turned into a dictionary for the
// delegate. Sets and menu come from the feed client's voxclip caches.
//
// Send requests are XML from the page: a root whose child elements each give one entry, the
// element's name as the key and its "data" attribute, percent-escaped UTF-8, as the value. The
// bar adds "Hash", the digest of the voxclip named by "Voxclip" when the active set has it.

#include <QImage>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/ContentFeeds/PrlVoxclipCache.h"
#include "app/ContentFeeds/PrlVoxclipMenuCache.h"
#include "app/Voxclips/PrlMovieView.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/Responder.h"

class OrvContentController;

class VoxclipBarViewDelegate {
public:
    virtual ~VoxclipBarViewDelegate() = default;
    virtual void sendVoxclip(QVariantMap const& request) = 0;
};

class VoxclipBarView : public QWidget,
                       public appframe::Responder,
                       private appframe::FrameLoadDelegate,
                       private appframe::UIDelegate {
    Q_OBJECT
public:
    static QString const defaultSetIdentifier;
    static constexpr appframe::Duration setLoadDelay = std::chrono::seconds(1);
    // A send request longer than this is not ours and is dropped.
    static constexpr qsizetype largestSendRequest = 64 * 1024;

    VoxclipBarView(OrvContentController& feeds, QWidget* parent = nullptr);
    ~VoxclipBarView() override;

    PrlMovieView* flashView() const { return m_flashView; }
    PrlVoxclipSetPtr activeSet() const { return m_activeSet; }
    // Not retained.
    VoxclipBarViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(VoxclipBarViewDelegate* delegate) { m_delegate = delegate; }
    QString cachePath() const { return m_cachePath; }

    // The movie's entry point: "FSCommand:SendVoxclip" and "FSCommand:ShowVoxclipMenu"; the
    // arguments are a string or a list of strings.
    void doFSCommand(QString const& command, QVariant const& arguments);
    // Hands the active set to the movie when the view is the bar's own.
    void doVoxclipLoad(QWidget* view);
    void invokeShowVoxclipMenu(QStringList const& arguments);
    void invokeSendVoxclip(QStringList const& arguments);
    // The dictionary of a send request, with the hash from the set when it has the voxclip; none
    // for a request that is not well-formed XML or is too large.
    static std::optional<QVariantMap> sendRequestFromXML(QString const& xml, PrlVoxclipSet const* set);
    void loadVoxclipMenuChildren(VoxclipMenuItem const& item, appframe::Menu& menu);
    // The sender is a menu item whose represented object is the set to make active.
    void doVoxclipMenuSelect(appframe::Sender sender);
    // The menu last popped up; null before the first.
    appframe::Menu* shownMenu() const { return m_shownMenu.get(); }

    void setupVoxclipImages();
    QImage voxclipNew() const { return m_voxclipNew; }
    QImage voxclipNotNew() const { return m_voxclipNotNew; }
    QImage voxclipFolderNew() const { return m_voxclipFolderNew; }
    QImage voxclipFolderNotNew() const { return m_voxclipFolderNotNew; }

    static inline appframe::ActionTable<VoxclipBarView> const actions{
        {{"doVoxclipMenuSelect:", &VoxclipBarView::doVoxclipMenuSelect}}};
    appframe::ActionTableBase const* actionTable() const override { return &actions; }

private:
    void setupCache();
    void setupContents();
    void didFinishLoad(appframe::WebView& view) override;

    OrvContentController& m_feeds;
    PrlMovieView* m_flashView;
    QString m_cachePath;
    PrlVoxclipSetPtr m_activeSet;
    VoxclipBarViewDelegate* m_delegate = nullptr;
    std::unique_ptr<appframe::Menu> m_shownMenu;
    QImage m_voxclipNew;
    QImage m_voxclipNotNew;
    QImage m_voxclipFolderNew;
    QImage m_voxclipFolderNotNew;
};

Q_DECLARE_METATYPE(PrlVoxclipSetPtr)

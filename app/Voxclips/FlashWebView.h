#pragma once
// A web view that hosts one movie page of ours and calls the movie's functions through the page's
// script. The page holds the movie as the element "flash", which answers the functions called on
// it (SetVariable with a name and a value), and calls back through "external.doFSCommand" with a
// command and its arguments; nothing else of the application is reachable from it. The page is
// served under a scheme of its own, opens no windows, and has no context menu, takes no drops and
// shows no script alerts.
//
// The view lives in the web module (see PrlWebModule.h): the program makes it through the module
// and holds it as a PrlMovieView.

#include <deque>

#include "app/Voxclips/PrlMovieView.h"
#include "platform/appframe/WebView.h"

class FlashWebView : public appframe::WebView, public PrlMovieView {
    Q_OBJECT
public:
    static inline QString const scheme = QStringLiteral("x-parlane-movie");
    // A movie page larger than this is not ours and is not shown.
    static constexpr qint64 largestMovie = 1024 * 1024;

    explicit FlashWebView(QWidget* parent = nullptr);

    QWidget* widget() override { return this; }
    void loadSWF(QString const& path) override;
    // The movie's width and height to give the page, not the view's.
    using PrlMovieView::height;
    using PrlMovieView::width;

    // Calls the movie's function and answers the script's result as text (empty when the page
    // gives none by the deadline).
    QString callFunction(QString const& function, QVariantList const& arguments);
    void callFunctions(std::vector<Call> calls) override;
    // The script line of such a call: numbers bare, anything else as an escaped quoted string.
    static QString scriptForCall(QString const& function, QVariantList const& arguments);

    void setCommandHandler(CommandHandler handler) override;
    void setDelegates(appframe::FrameLoadDelegate* loads, appframe::UIDelegate* ui) override;

private:
    std::deque<Call> m_pendingCalls;
    bool m_calling = false;
};

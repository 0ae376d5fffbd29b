#pragma once
// A web view that hosts one movie page of ours and calls the movie's functions through the page's
// script. The page holds the movie as the element "flash", which answers the functions called on
// it (SetVariable with a name and a value), and calls back through "external.doFSCommand" with a
// command and its arguments; nothing else of the application is reachable from it. The page is
// served under a scheme of its own, opens no windows, and has no context menu, takes no drops and
// shows no script alerts.
//
// The view lives in the web module (see PrlWebModule.h): the program makes it through the module
// and calls its virtual members only.

#include <QString>
#include <QVariant>

#include <deque>
#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/appframe/WebView.h"

class FlashWebView : public appframe::WebView {
    Q_OBJECT
public:
    static inline QString const scheme = QStringLiteral("x-parlane-movie");
    // A movie page larger than this is not ours and is not shown.
    static constexpr qint64 largestMovie = 1024 * 1024;

    explicit FlashWebView(QWidget* parent = nullptr);

    // Shows the movie page of the file; nothing for a missing path. The page learns the movie's
    // size from the query of its address ("width" and "height").
    virtual void loadSWF(QString const& path);

    QString width() const { return m_width; }
    void setWidth(QString const& width) { m_width = width; }
    QString height() const { return m_height; }
    void setHeight(QString const& height) { m_height = height; }

    // Calls the movie's function and answers the script's result as text (empty when the page
    // gives none by the deadline).
    QString callFunction(QString const& function, QVariantList const& arguments);
    // The arguments before the first invalid one.
    static QVariantList givenArguments(std::initializer_list<QVariant> arguments)
    {
        QVariantList given;
        for (QVariant const& argument : arguments) {
            if (!argument.isValid())
                break;
            given << argument;
        }
        return given;
    }
    // Calls in order, after the ones already under way: a synchronous call lets other events run
    // while it waits, and a batch started meanwhile (a timer's, a menu's) goes after this one
    // instead of into the middle of it. A call that the page does not answer by the deadline
    // drops the calls still waiting.
    struct Call {
        QString function;
        QVariantList arguments;
    };
    virtual void callFunctions(std::vector<Call> calls);
    // The movie's one function: SetVariable with a name and, unless invalid, a value.
    static Call setVariable(std::initializer_list<QVariant> arguments)
    {
        return {QStringLiteral("SetVariable"), givenArguments(arguments)};
    }
    // The script line of such a call: numbers bare, anything else as an escaped quoted string.
    static QString scriptForCall(QString const& function, QVariantList const& arguments);

    // The movie's commands (command, its arguments) go to the handler, from the next page on.
    using CommandHandler = std::function<void(QString const& command, QVariant const& arguments)>;
    virtual void setCommandHandler(CommandHandler handler);

private:
    QString m_width;
    QString m_height;
    std::deque<Call> m_pendingCalls;
    bool m_calling = false;
};

// A string argument of callFunction, or an invalid one that ends the list when the text is null.
inline QVariant optionalArgument(QString const& text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

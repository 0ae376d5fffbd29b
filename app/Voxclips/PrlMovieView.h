#pragma once
// The movie view as the program sees it: a view that hosts one movie page of ours and calls the
// movie's functions. The view itself (FlashWebView) is a web view of the web module (see
// PrlWebModule.h), which makes it; the program holds it through this interface only, so that none
// of its code needs the web classes' type information.

#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/appframe/WebView.h"

class QWidget;

class PrlMovieView {
public:
    virtual ~PrlMovieView();

    // The view's widget, to lay out, size and delete.
    virtual QWidget* widget() = 0;

    // Shows the movie page of the file; nothing for a missing path. The page learns the movie's
    // size from the query of its address ("width" and "height").
    virtual void loadSWF(QString const& path) = 0;
    QString width() const { return m_width; }
    void setWidth(QString const& width) { m_width = width; }
    QString height() const { return m_height; }
    void setHeight(QString const& height) { m_height = height; }

    // Calls in order, after the ones already under way: a synchronous call lets other events run
    // while it waits, and a batch started meanwhile (a timer's, a menu's) goes after this one
    // instead of into the middle of it. A call that the page does not answer by the deadline
    // drops the calls still waiting.
    struct Call {
        QString function;
        QVariantList arguments;
    };
    virtual void callFunctions(std::vector<Call> calls) = 0;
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
    // The movie's one function: SetVariable with a name and, unless invalid, a value.
    static Call setVariable(std::initializer_list<QVariant> arguments)
    {
        return {QStringLiteral("SetVariable"), givenArguments(arguments)};
    }

    // The movie's commands (command, its arguments) go to the handler, from the next page on.
    using CommandHandler = std::function<void(QString const& command, QVariant const& arguments)>;
    virtual void setCommandHandler(CommandHandler handler) = 0;
    // The page's loads go to the one delegate, its windows and alerts to the other; neither is
    // retained. The view that the load delegate is handed is this one's widget.
    virtual void setDelegates(appframe::FrameLoadDelegate* loads, appframe::UIDelegate* ui) = 0;

private:
    QString m_width;
    QString m_height;
};

// A string argument of a movie's function, or an invalid one that ends the list when the text is
// null.
inline QVariant optionalArgument(QString const& text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

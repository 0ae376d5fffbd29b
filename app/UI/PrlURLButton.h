#pragma once
// A link: a borderless button drawn as underlined blue text that opens its address in the
// browser with the user signed in; and a button that outlines the box around it while the pointer
// is over it.

#include <QFrame>
#include <QPointer>
#include <QUrl>
#include <QVariant>

#include "platform/appframe/AttributedString.h"
#include "platform/appframe/Controls.h"

// Opens a page of the service in the browser, signed in (the main controller provides it; until
// one is set, the page opens as it is).
class PrlURLLauncher {
public:
    virtual ~PrlURLLauncher() = default;
    virtual void launchOrvaneURLWithLogin(QUrl const& url) = 0;
    static PrlURLLauncher* shared();
    static void setShared(PrlURLLauncher* launcher);
};

class PrlURLButton : public appframe::Button {
public:
    explicit PrlURLButton(QWidget* parent = nullptr);

    // The title drawn with the title attributes (the 10-point system font, underlined, blue).
    void setTitle(QString const& title);
    QString title() const { return m_title.string(); }
    appframe::AttributedString const& attributedTitle() const { return m_title; }
    void setAttributes(appframe::TextAttributes const& attributes);
    appframe::TextAttributes attributes() const { return m_attributes; }

    // A URL as it is, anything else read from its text (which may leave none).
    void setURL(QVariant const& url);
    QUrl url() const { return m_url; }
    void urlClick(appframe::Sender sender);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QUrl m_url;
    appframe::TextAttributes m_attributes;
    appframe::AttributedString m_title;
};

class PrlHoverButton : public appframe::Button {
public:
    explicit PrlHoverButton(QString const& title = {}, QWidget* parent = nullptr);
    // Not retained.
    void setParentBox(QFrame* box) { m_parentBox = box; }
    QFrame* parentBox() const { return m_parentBox; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPointer<QFrame> m_parentBox;
};

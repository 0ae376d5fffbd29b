#pragma once
// The scheme that serves message styles to the transcript page: "x-prlstyle://s<n>/<path>" names
// a resource of the style given out as number n (its own folder first, then the default style's).
// Pages go out with the transcript's content-security policy in front of them: scripts only from
// the style's scheme, pictures from it, the icon schemes and http or https, nothing else.

#include <QUrl>

#include "app/Conversations/Styles/PrlStyle.h"
#include "platform/appframe/WebView.h"

class PrlStyleScheme {
public:
    static inline QString const scheme = QStringLiteral("x-prlstyle");
    static inline QString const contentSecurityPolicy = QStringLiteral(
        "default-src 'none'; script-src x-prlstyle:; style-src x-prlstyle:; font-src x-prlstyle:; "
        "img-src x-prlstyle: x-orvaneicon: x-systemicon: http: https:; form-action 'none'; base-uri 'none'");
    // Files bigger than this are not served.
    static constexpr qint64 maximumFileSize = 8 << 20;

    // The address of the style's environment page; the style stays served while it lives.
    static QUrl pageURL(PrlStylePtr const& style);
    // The answer for an address of the scheme.
    static appframe::SchemeAnswer answer(QUrl const& url);
    // Serves the scheme on the web views' profile.
    static void install();
};

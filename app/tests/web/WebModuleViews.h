#pragma once
// The web module's views behind the interfaces that the program holds them by, for the tests,
// which link the module and look into the pages.

#include "app/Conversations/WebView/OrvIMHTMLView.h"
#include "app/Voxclips/FlashWebView.h"

inline OrvIMHTMLView& webView(PrlTranscriptView& view) { return dynamic_cast<OrvIMHTMLView&>(view); }
inline FlashWebView& webView(PrlMovieView& view) { return dynamic_cast<FlashWebView&>(view); }

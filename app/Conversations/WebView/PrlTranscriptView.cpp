#include "app/Conversations/WebView/PrlTranscriptView.h"

// Out of line, so that the interface's type information is the core's, which every code that
// calls the view links.
PrlTranscriptView::~PrlTranscriptView() = default;

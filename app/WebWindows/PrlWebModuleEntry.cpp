// The web module's side of PrlWebModule: what the program asks of it, made here.

#include "app/Conversations/WebView/OrvIMHTMLView.h"
#include "app/Voxclips/FlashWebView.h"
#include "app/WebWindows/PrlBulletinWindowController.h"
#include "app/WebWindows/PrlWebAlertController.h"
#include "app/WebWindows/PrlWebFormWindowController.h"
#include "app/WebWindows/PrlWebModule.h"

namespace {

// A stateless front apart from its one forms object: views are made new on each call, while alerts
// and the bulletin come from their own shared controllers.
class WebModule : public PrlWebModule {
public:
    PrlTranscriptView* makeTranscriptView(OrvIMHTMLViewOwner* owner, QWidget* parent) override { return new OrvIMHTMLView(owner, parent); }
    PrlMovieView* makeMovieView(QWidget* parent) override { return new FlashWebView(parent); }
    PrlWebAlerts& webAlerts() override { return PrlWebAlertController::sharedController(); }
    PrlWebFormWindowControllerServices& webForms() override { return m_webForms; }
    void disposeWebForms() override { PrlWebFormWindowController::dispose(); }
    void showBulletinWindow() override { PrlBulletinWindowController::sharedController().showWindow(); }
    void showBulletinWindowAtLogin() override { PrlBulletinWindowController::showBulletinWindowAtLogin(); }

private:
    // Held by value because webForms() hands out a reference to it, which stays valid as long as
    // the module object does.
    PrlWebFormWindows m_webForms;
};

} // namespace

// C linkage keeps the name unmangled so that dlsym finds it, and default visibility exports it
// even when the library is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) PrlWebModule* parlane_web_module()
{
    static WebModule module;  // kept for the run, as the module is
    return &module;
}

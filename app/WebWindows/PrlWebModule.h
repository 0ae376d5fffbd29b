#pragma once
// The program's web views live in a module of their own, libParlaneWeb.so, the one part of the
// program that links the web engine: the transcript view with its styles' schemes, the voice
// clips' movie view, the web form windows (the bulletin among them) and the web alerts. The
// program loads it at the first web view it makes, so that a program that shows none (a friend
// list left idle) maps none of the engine. The program reaches what the module makes through
// interfaces of its own only (this one, PrlTranscriptView, PrlMovieView, the web alerts' and web
// forms'), whose type information is the program's: the module's classes are known to the
// module alone. A program that links the module (the web tests) finds it loaded.

#include <memory>

#include "app/Services/PrlSessionCollaborators.h"
#include "app/Services/PrlWebPages.h"

class OrvIMHTMLViewOwner;
class PrlMovieView;
class PrlTranscriptView;
class QWidget;

class PrlWebModule {
public:
    virtual ~PrlWebModule();

    virtual PrlTranscriptView* makeTranscriptView(OrvIMHTMLViewOwner* owner, QWidget* parent) = 0;
    virtual PrlMovieView* makeMovieView(QWidget* parent) = 0;
    virtual PrlWebAlerts& webAlerts() = 0;
    virtual PrlWebFormWindowControllerServices& webForms() = 0;
    // Closes every open web form (at sign-out).
    virtual void disposeWebForms() = 0;
    virtual void showBulletinWindow() = 0;
    // The bulletin after login, when it is due.
    virtual void showBulletinWindowAtLogin() = 0;

    // The module, loaded on first use; a program that cannot load it ends with the loader's reason.
    static PrlWebModule& shared();
    // The module when loaded, else null: nothing of it is open before.
    static PrlWebModule* loaded();
};

// Web alerts and web forms that load the module only when the first one is asked for.
class PrlDeferredWebAlerts : public PrlWebAlerts {
public:
    std::shared_ptr<QObject> alertWithID(unsigned int kind, double receiveTime, QString const& data) override
    {
        return PrlWebModule::shared().webAlerts().alertWithID(kind, receiveTime, data);
    }
    void addAlert(std::shared_ptr<QObject> const& alert) override { PrlWebModule::shared().webAlerts().addAlert(alert); }
};

class PrlDeferredWebForms : public PrlWebFormWindowControllerServices {
public:
    void showWebForm(Form const& form) override { PrlWebModule::shared().webForms().showWebForm(form); }
};

// The module's one entry point, by this name.
extern "C" PrlWebModule* parlane_web_module();

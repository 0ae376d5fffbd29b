#pragma once
// An application for sign-in tests and benchmarks: answers the token-login question with fixed
// cookies (unless told not to) and records what the service reports, one line per event.

#include "kalo/Service/KALOService.h"
#include "kalo/tests/TestStrings.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace signin_test {

// The application: answers the token-login question with fixed cookies and records the rest.
class SigningInObserver : public KALOServiceObserver {
public:
    NyxWeakPtr<KALOService> service;
    bool answerChallenge = true;
    std::function<void()> beforeAnswering;  // runs just before the answer, e.g. to move a manual clock
    std::string orvCookie = "orv";
    std::string tCookie = "tee";
    std::string crumb = "crumb";
    std::vector<std::string> events;
    bool has(std::string const& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }

    void onTokenAuthenticationNeeded(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> challenge) override
    {
        events.push_back("token " + utf8(identity->username()) + " " + utf8(challenge));
        if (!answerChallenge)
            return;
        if (beforeAnswering)
            beforeAnswering();
        if (auto owner = service.makeStrong())
            owner->continueLogon(str(orvCookie), str(tCookie), str(crumb));
    }
    void onCsPortSelected(short) override { events.push_back("port"); }
    void onPreloginData(NyxSharedPtr<KALOPreloginData> data) override
    {
        events.push_back("prelogin " + utf8(data->cookieList()->createCommaString()));
    }
    void onLogin(NyxSharedPtr<KALOIdentity> current, NyxSharedPtr<KALOIdentity>) override
    {
        events.push_back("login " + utf8(current->username()));
    }
    void onLoginFailure(NyxError const& error) override { events.push_back(std::string("failure ") + error.error()); }
    void onLogoff() override { events.push_back("logoff"); }
    void onLogoffError(NyxError const& error, NyxSharedPtr<NyxString> text) override
    {
        events.push_back(std::string("logoff error ") + error.error() + " " + utf8(text));
    }
    void onReceiveAddressBookChanged(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, int) override {}
    void onNewUser() override { events.push_back("new user"); }
    void onMessageSent(NyxSharedPtr<KALOMessage>) override {}
    void onMessageFailed(NyxSharedPtr<KALOMessage> message, NyxError const& error) override
    {
        events.push_back("message failed " + std::to_string(message->header.service) + " " + error.error());
    }
    void onPreferenceFailed(KALOPreferenceList const&) override {}
    void onPreferences(KALOPreferenceList const&) override {}
};

}  // namespace signin_test

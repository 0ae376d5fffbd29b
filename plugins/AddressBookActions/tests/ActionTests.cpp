// The address-book actions: which values they take, when they are enabled, and the links they
// open through the workspace (recorded here), their values unable to add parameters.

#include <gtest/gtest.h>

#include <QLibrary>

#include "platform/desktop/Workspace.h"
#include "plugins/AddressBookActions/ParlaneABActions.h"

namespace ab = platform::addressbook;

namespace {

// Records the links as they would reach the handler of the scheme: encoded.
struct EncodedWorkspace : platform::desktop::RecordingWorkspace {
    // Nothing is launched. The encoded form is kept so that the tests can tell "%26" from a bare
    // "&".
    bool openUrl(QUrl const& url) override
    {
        opened << QString::fromLatin1(url.toEncoded());
        return true;
    }
    QStringList opened;
};

class ABActions : public ::testing::Test {
protected:
    // The actions find their workspace through this shared pointer, so it has to be set before any
    // of them is performed.
    void SetUp() override { platform::desktop::Workspace::setShared(&workspace); }
    // The workspace is a member of the fixture, so the pointer is cleared before the object goes
    // away.
    void TearDown() override { platform::desktop::Workspace::setShared(nullptr); }

    // A card holding the value under the label; the identifier of that value.
    QString cardWith(QString const& property, QString const& value, QString const& label = ab::label::other)
    {
        ab::MultiValue values;
        // A decoy entry comes first, so an action that took the first value instead of the one
        // with the given identifier would fail.
        values.add(QStringLiteral("other"), ab::label::work);
        QString const identifier = values.add(value, label);
        card->setValue(property, values);
        return identifier;
    }

    EncodedWorkspace workspace;
    ab::PersonPtr card = ab::Person::initSolitary();
    // The references depend on the order of all(): call, SMS, MSN, chat.
    ParlaneABAction const& call = *ParlaneABAction::all()[0];
    ParlaneABAction const& sms = *ParlaneABAction::all()[1];
    ParlaneABAction const& msn = *ParlaneABAction::all()[2];
    ParlaneABAction const& chat = *ParlaneABAction::all()[3];
};

} // namespace

TEST_F(ABActions, OpenTheirLinksWithTheValueOfTheChosenEntry)
{
    // The table pairs raw values with full links. Phone calls drop everything but digits and "+",
    // while the other actions keep the text and encode it, so "5&n=2" stays one argument,
    // 5%26n%3D2. The MSN format's own "&n=2" must remain the last parameter, whatever the value
    // holds.
    struct Case {
        ParlaneABAction const* action;
        QString value;
        QString opened;  // empty: nothing opens
    } const cases[] = {
        {&call, "+9 (8) 7-6", "kalor:callphone?+9876"},
        {&call, "(8) 7 ext. 6", "kalor:callphone?876"},
        {&call, "no digits at all", ""},
        {&call, "1&n=2#3", "kalor:callphone?123"},
        {&sms, "+4 20 7", "kalor:im?to=+4%2020%207"},
        {&sms, "5&n=2", "kalor:im?to=5%26n%3D2"},
        {&msn, "zed@live.com", "kalor:im?to=zed@live.com&n=2"},
        {&msn, "a#b&n=0", "kalor:im?to=a%23b%26n%3D0&n=2"},
        {&chat, "ann", "kalor:im?to=ann"},
        {&chat, "ann b=1", "kalor:im?to=ann%20b%3D1"},
        {&chat, "100%", "kalor:im?to=100%25"},
        {&chat, "Ünï", "kalor:im?to=%C3%9Cn%C3%AF"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // The recorder keeps adding to its list, so it is emptied to hold this case's link alone.
        workspace.opened.clear();
        c.action->performActionForPerson(*card, cardWith(c.action->actionProperty(), c.value));
        // An empty expectation means an empty list, not a list with one empty link.
        EXPECT_EQ(workspace.opened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened});
    }
}

TEST_F(ABActions, PropertiesTitlesAndWhenTheyAreEnabled)
{
    EXPECT_EQ(call.actionProperty(), ab::property::phone);
    EXPECT_EQ(sms.actionProperty(), ab::property::phone);
    EXPECT_EQ(msn.actionProperty(), ab::property::msnInstant);
    EXPECT_EQ(chat.actionProperty(), ab::property::orvaneInstant);
    // The titles equal their source texts as long as no translation is installed.
    EXPECT_EQ(call.titleForPerson(*card, {}), "Call with Parlane");
    EXPECT_EQ(sms.titleForPerson(*card, {}), "Send SMS with Parlane");
    EXPECT_EQ(msn.titleForPerson(*card, {}), "Chat with Parlane");

    // Each turn puts a fresh set of values on the same card, and the label alone decides about
    // SMS; calling is enabled for all three.
    for (QString const& label : {ab::label::home, ab::label::work, ab::label::mobile}) {
        QString const identifier = cardWith(ab::property::phone, QStringLiteral("555"), label);
        EXPECT_EQ(sms.shouldEnableActionForPerson(*card, identifier), label == ab::label::mobile) << label.toStdString();
        EXPECT_TRUE(call.shouldEnableActionForPerson(*card, identifier));
    }
    EXPECT_FALSE(sms.shouldEnableActionForPerson(*card, QStringLiteral("no such entry")));
    workspace.opened.clear();
    // An unknown identifier gives an empty value, so the link is invalid and nothing reaches the
    // workspace.
    chat.performActionForPerson(*card, QStringLiteral("no such entry"));
    EXPECT_TRUE(workspace.opened.isEmpty());
}

TEST_F(ABActions, EachModuleAnswersItsAction)
{
    struct Case {
        char const* module;
        ParlaneABAction const* action;
    } const cases[] = {{"ParlaneCallAction", &call}, {"ParlaneSmsAction", &sms}, {"ParlaneMsnChatAction", &msn}, {"ParlaneChatAction", &chat}};
    for (Case const& c : cases) {
        // The folder macro has to be a string literal, since it is joined to the "/" while
        // compiling.
        QLibrary module(QStringLiteral(PARLANE_ACTIONS_FOLDER "/") + QString::fromUtf8(c.module) + QStringLiteral(".so"));
        // The cast must match the signature of the exported entry, because resolve gives an
        // untyped function pointer. The name is found unmangled thanks to extern "C".
        auto const entry = reinterpret_cast<ParlaneABAction const* (*)()>(module.resolve("parlane_address_book_action"));
        ASSERT_TRUE(entry) << c.module << ": " << module.errorString().toStdString();
        ParlaneABAction const* const answered = entry();
        ASSERT_TRUE(answered);
        // Actions are compared by what they do, not by address, so a module with its own copy of
        // them passes as well. Both checks are needed: SMS and chat build the same link for "1 2"
        // but differ in property, while call and SMS share the property but give
        // kalor:callphone?12 and kalor:im?to=1%202.
        EXPECT_EQ(answered->actionProperty(), c.action->actionProperty()) << c.module;
        EXPECT_EQ(answered->urlForValue(QStringLiteral("1 2")), c.action->urlForValue(QStringLiteral("1 2"))) << c.module;
    }
}

/*
 * Checks property observation, property binding and the registry of named value transformers,
 * using a small QObject whose setters emit change signals. A setter call leads through the signal
 * to the observer or the bound property before it returns, so the tests compare results directly,
 * with no event loop. Observations are ended by deleting the returned object or by destroying
 * their context.
 */
#include <gtest/gtest.h>

#include <QObject>

#include "platform/appframe/Observation.h"

using namespace appframe;

namespace {

// A model object whose properties announce their changes, as the application's model classes do.
class Account : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusMessage READ statusMessage WRITE setStatusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool invisible READ invisible WRITE setInvisible NOTIFY invisibleChanged)
    Q_PROPERTY(int plain READ plain CONSTANT)
public:
    QString statusMessage() const { return m_message; }
    void setStatusMessage(QString const& message)
    {
        // An equal value emits nothing. That ends the echo when two properties write to each
        // other: the second write back finds the value already there.
        if (message != m_message) {
            m_message = message;
            emit statusMessageChanged(m_message);
        }
    }
    bool invisible() const { return m_invisible; }
    void setInvisible(bool invisible)
    {
        if (invisible != m_invisible) {
            m_invisible = invisible;
            emit invisibleChanged();
        }
    }
    int plain() const { return 0; }

signals:
    void statusMessageChanged(QString const&);
    // Carries no argument, unlike the signal above, so whoever needs the new value has to read the
    // property.
    void invisibleChanged();

private:
    QString m_message;
    bool m_invisible = false;
};

} // namespace

TEST(Observation, HandlersSeeEachNewValueUntilTheObservationEnds)
{
    Account account;
    QVariantList seen;
    // The returned object stands for the observation, and deleting it below stops the handler;
    // that is why Gone is not in the expected list.
    QObject* const observation = observe(&account, "statusMessage", [&](QVariant const& v) { seen << v; });
    ASSERT_TRUE(observation);
    account.setStatusMessage("Lunch");
    account.setStatusMessage("Back");
    delete observation;
    account.setStatusMessage("Gone");
    EXPECT_EQ(seen, (QVariantList{"Lunch", "Back"}));

    // Each refusal gives null instead of an observation: a property without a notify signal, an
    // unknown name, and no object at all.
    EXPECT_FALSE(observe(&account, "plain", [](QVariant const&) {}));    // announces nothing
    EXPECT_FALSE(observe(&account, "missing", [](QVariant const&) {}));
    EXPECT_FALSE(observe(nullptr, "statusMessage", [](QVariant const&) {}));
}

TEST(Observation, ObservationsEndWithTheirContext)
{
    Account account;
    int calls = 0;
    {
        // Lives in an inner block, so its destruction ends the observation while the account goes
        // on. The first change counts, the second comes too late.
        QObject context;
        observe(&account, "invisible", [&](QVariant const&) { ++calls; }, &context);
        account.setInvisible(true);
    }
    account.setInvisible(false);
    EXPECT_EQ(calls, 1);
}

TEST(Observation, BindingsFollowTheSourceThroughATransformer)
{
    Account model, view;
    auto const negate = ValueTransformer::named("NegateBoolean");
    ASSERT_TRUE(negate);
    ASSERT_TRUE(bindProperty(&view, "invisible", &model, "invisible", negate));
    // The model's invisible starts as false, so the negated value is true before any signal has
    // been sent.
    EXPECT_TRUE(view.invisible());  // set at once
    model.setInvisible(true);
    EXPECT_FALSE(view.invisible());

    // The last argument makes the binding run both ways, so a change in the view also reaches the
    // model.
    ASSERT_TRUE(bindProperty(&view, "statusMessage", &model, "statusMessage", nullptr, true));
    model.setStatusMessage("In a meeting");
    EXPECT_EQ(view.statusMessage(), "In a meeting");
    view.setStatusMessage("Typed by the user");
    EXPECT_EQ(model.statusMessage(), "Typed by the user");

    // The same two-way request is refused with this transformer, though it was accepted above with
    // none.
    EXPECT_FALSE(bindProperty(&view, "invisible", &model, "invisible", ValueTransformer::named("IsNil"), true));
    EXPECT_FALSE(ValueTransformer::named("Unknown"));
}

TEST(Observation, TheApplicationRegistersItsOwnTransformers)
{
    // The override is private here, so it is reached through the base class, as the call below
    // does.
    class Upper : public ValueTransformer {
        QVariant transformedValue(QVariant const& value) const override { return value.toString().toUpper(); }
    };
    ValueTransformer::setValueTransformer("Upper", std::make_shared<Upper>());
    EXPECT_EQ(ValueTransformer::named("Upper")->transformedValue("away"), "AWAY");
    // Registering null takes the name out again. The registry is reached by static calls and not
    // tied to this test, so an entry left behind could be seen by later ones.
    ValueTransformer::setValueTransformer("Upper", nullptr);
    EXPECT_FALSE(ValueTransformer::named("Upper"));
}

#include "ObservationTests.moc"

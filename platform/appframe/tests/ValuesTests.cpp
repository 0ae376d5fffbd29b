/*
 * Drives the value helpers through formatting, description, boxing and comparison. Patterns go in
 * with their arguments either as a list or one by one, and both ways must fill the pattern alike.
 * A model object turns into text through a conversion registered with Qt's meta-type system, so
 * that has to be in place before the object is formatted.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "platform/appframe/Values.h"

using namespace appframe;

namespace {

// A model object of the kind the application passes around: a shared pointer with identity,
// described through its registered conversion to text.
struct Contact {
    QString name;
};
using ContactPtr = std::shared_ptr<Contact>;

} // namespace

TEST(Values, FormatsLikeTheApplicationsPatterns)
{
    // With "%.2x" the numbers 255, 127 and 0 give ff, 7f and 00, since the precision pads to two
    // digits. A missing argument reads (null).
    struct Case {
        char const* pattern;
        QVariantList arguments;
        char const* expected;
    } const cases[] = {
        {"%@:%d", {QStringLiteral("alice"), 0}, "alice:0"},
        {"#%.2x%.2x%.2x", {255, 127, 0}, "#ff7f00"},
        {"%d %d", {240, 320}, "240 320"},
        {"%u%%", {42u}, "42%"},
        {"%2$@ before %1$@", {QStringLiteral("a"), QStringLiteral("b")}, "b before a"},
        {"%5.1f|%-3d|", {3.14159, 7}, "  3.1|7  |"},
        {"%ld and %lu", {qint64(-5), quint64(5)}, "-5 and 5"},
        {"%@ and %@", {QStringLiteral("one")}, "one and (null)"},
        {"trailing %", {}, "trailing %"},
        {"%k stays", {}, "%k stays"},
        {"%@", {QVariantList{1, QStringLiteral("x")}}, "(1, x)"},
        {"%@", {true}, "1"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(formatList(QString::fromUtf8(c.pattern), c.arguments), QString::fromUtf8(c.expected)) << c.pattern;
    EXPECT_EQ(format(QStringLiteral("%@ has %d"), QStringLiteral("bob"), 3), QStringLiteral("bob has 3"));
}

TEST(Values, LongDescriptionsAreNotCut)
{
    QString const longText(2000, u'x');
    EXPECT_EQ(format(QStringLiteral("<%@>"), longText), u'<' + longText + u'>');
}

TEST(Values, DescribesModelObjectsThroughTheirConversion)
{
    // A null pointer converts to empty text here instead of being dereferenced.
    QMetaType::registerConverter<ContactPtr, QString>([](ContactPtr const& c) { return c ? c->name : QString(); });
    auto const contact = std::make_shared<Contact>(Contact{QStringLiteral("carol")});
    EXPECT_EQ(format(QStringLiteral("user %@"), contact), QStringLiteral("user carol"));
    EXPECT_EQ(description(QVariant()), QStringLiteral("(null)"));
}

TEST(Values, BoxedValuesComeBackOnlyAsTheirOwnType)
{
    struct ErrorCode {
        int code;
    };
    QVariant const box = boxed(ErrorCode{7});
    ASSERT_TRUE(unboxed<ErrorCode>(box));
    EXPECT_EQ(unboxed<ErrorCode>(box)->code, 7);
    EXPECT_FALSE(unboxed<int>(box));
    // A plain 7 equals the code boxed above, but the type differs, so nothing comes back.
    EXPECT_FALSE(unboxed<ErrorCode>(QVariant(7)));
}

TEST(Values, ComparesNumbersByValueAndTextsByText)
{
    // As text "10.5" would sort before "2"; -1 shows that the numbers decide.
    EXPECT_EQ(compare(2, 10.5), -1);
    EXPECT_EQ(compare(QStringLiteral("b"), QStringLiteral("a")), 1);
    EXPECT_EQ(compare(3u, qint64(3)), 0);
}

/*
 * Real widgets are driven without a user to check three things: text that looks like markup stays
 * plain, controls send their actions to a target, and fields and cursor areas react to input.
 * Shown text is compared either as the string a widget would display or as grabbed pixels. Actions
 * end up in a Recorder, whose list of senders gives both their number and their order.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTextDocument>

#include "platform/appframe/Alert.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace appframe;

namespace {

// Holds tags as well as a bare ampersand, so reading it as rich text changes what is shown.
QString const markup = QStringLiteral("<b>x</b> & <i>y</i>");

// What a rich-text widget shows of its text.
QString shownText(QString const& text, Qt::TextFormat format)
{
    // Under AutoText, Qt chooses by mightBeRichText, and the same call is used here. Plain text
    // comes back untouched; the rest goes through a document that drops the tags, so the sample
    // would come out as "x & y".
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// A target that answers "choose:" by noting who sent it. The pointers are only compared, so the
// list does not own the controls.
struct Recorder : Responder {
    QList<QObject*> senders;
    void record(Sender sender) { senders << sender; }
    static inline ActionTable<Recorder> const actions{{"choose:", &Recorder::record}};

protected:
    ActionTableBase const* actionTable() const override { return &actions; }
};

} // namespace

TEST(PlainText, NamesThatLookLikeMarkupAreShownAsTheyStand)
{
    Label label(markup);
    EXPECT_EQ(shownText(label.text(), label.textFormat()), markup);
    QLabel qtLabel(markup);  // what the rule guards against
    EXPECT_NE(shownText(qtLabel.text(), qtLabel.textFormat()), markup);

    QWidget widget;
    setPlainToolTip(&widget, markup + "\nsecond line");
    // simplified() turns each run of white space into one space, so the check holds however the
    // tool tip writes its line break.
    EXPECT_EQ(shownText(widget.toolTip(), Qt::AutoText).simplified(), (markup + " second line"));

    // The %@ and %d have no arguments to fill them and must come out unchanged, which shows that
    // the informative text is not used as a format.
    std::unique_ptr<Alert> alert(Alert::alertWithMessageText(markup, "OK", {}, {}, markup + " %@ %d"));
    for (QLabel* shown : alert->findChildren<QLabel*>()) {
        SCOPED_TRACE(shown->text().toStdString());
        EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(alert->messageText(), markup);
    EXPECT_EQ(alert->informativeText(), markup + " %@ %d");
}

// The drawn label and a rich label that escapes the same text look alike, pixel for pixel.
TEST(PlainText, ALabelDrawsTheCharactersOfTheMarkup)
{
    Label plain(markup);
    QLabel escaped(Qt::convertFromPlainText(markup, Qt::WhiteSpaceNormal));
    escaped.setTextFormat(Qt::RichText);
    escaped.setContentsMargins(0, 0, 0, 0);
    // Images of different sizes never compare equal, so all the labels get the same fixed size
    // before they are grabbed.
    for (QLabel* label : {static_cast<QLabel*>(&plain), &escaped})
        label->resize(200, 30);
    QLabel bold(markup);
    bold.resize(200, 30);
    EXPECT_EQ(plain.grab().toImage(), escaped.grab().toImage());
    EXPECT_NE(plain.grab().toImage(), bold.grab().toImage());
}

TEST(Controls, SendTheirActionWithTheirTagAndRepresentedObject)
{
    Recorder recorder;
    PopUpButton popUp;
    popUp.setAction("choose:");
    popUp.setTarget(&recorder);
    popUp.addItem("Orvane!", 0, QStringLiteral("orvane"));
    popUp.addItem("Windows Live", 2, QStringLiteral("msn"));
    popUp.addItem("Sametime", 9, QStringLiteral("sametime"));
    EXPECT_TRUE(popUp.selectItemWithTag(9));
    EXPECT_EQ(popUp.selectedRepresentedObject(), "sametime");
    EXPECT_TRUE(popUp.selectItemWithRepresentedObject(QStringLiteral("msn")));
    EXPECT_EQ(popUp.selectedTag(), 2);
    // A failed selection returns false and leaves the current item alone, so the tag is still 2
    // afterwards.
    EXPECT_FALSE(popUp.selectItemWithTag(5));
    EXPECT_FALSE(popUp.selectItemWithRepresentedObject(QStringLiteral("lcs")));
    EXPECT_EQ(popUp.selectedTag(), 2);
    // Stands in for a user picking the third item. The recorder ends up with popUp just once, so
    // the selections made in code above sent no action.
    emit popUp.activated(2);

    Button button("Remember");
    button.setCheckable(true);
    button.setAction("choose:");
    button.setTarget(&recorder);
    // The click checks the button as well as sending its action, hence the On state.
    button.click();
    EXPECT_EQ(button.state(), ControlState::On);
    EXPECT_EQ(recorder.senders, (QList<QObject*>{&popUp, &button}));

    Button unanswered("Nobody");
    unanswered.setAction("nobodyHasThis:");
    // With no target set and no responder that knows the action, sending reports false.
    EXPECT_FALSE(unanswered.sendAction(&unanswered));
}

// Digits only, at most four: a formatter of the kind the windows attach to their fields.
struct PinFormatter : Formatter {
    QString stringForObjectValue(QVariant const& value) const override { return value.toString(); }
    bool getObjectValue(QVariant* value, QString const& text) const override
    {
        // toInt sets ok to false for text that is not a number or does not fit an int, and that
        // becomes the formatter's refusal.
        bool ok = false;
        *value = text.toInt(&ok);
        return ok;
    }
    bool isPartialStringValid(QString const& partial, QString* replacement) const override
    {
        // Too many digits are cut rather than refused outright: "12345" returns false but offers
        // "1234" as the replacement.
        if (partial.size() > 4 && std::ranges::all_of(partial, [](QChar c) { return c.isDigit(); })) {
            *replacement = partial.left(4);
            return false;
        }
        // Reached with no replacement set. "12a" fails on its letter, while empty text passes
        // because all_of is true for an empty range, so the field can be cleared.
        return partial.size() <= 4 && std::ranges::all_of(partial, [](QChar c) { return c.isDigit(); });
    }
};

TEST(Controls, AFormatterRefusesInputWithABeepAndNoText)
{
    int beeps = 0;
    // The handler is global and refers to a local counter, so it must be reset before the test
    // returns.
    setBeepHandler([&] { ++beeps; });
    TextField field;
    field.setFormatter(std::make_shared<PinFormatter>());
    field.show();
    // The keys arrive one by one: "1" and "12" pass, "12a" is refused with the single beep, and
    // the 3 then makes "123".
    QTest::keyClicks(&field, "12a3");
    EXPECT_EQ(field.text(), "123");
    EXPECT_EQ(beeps, 1);
    // The 4 completes "1234". The 5 would make "12345", which the formatter cuts back to "1234".
    QTest::keyClicks(&field, "45");
    EXPECT_EQ(field.text(), "1234");
    EXPECT_EQ(field.objectValue(), 1234);
    field.clear();
    // An empty field has no value at all, which is different from holding 0.
    EXPECT_FALSE(field.objectValue().isValid());
    field.setObjectValue(77);
    EXPECT_EQ(field.text(), "77");
    setBeepHandler(nullptr);
}

TEST(Controls, ACursorRectangleShowsItsCursorOnlyOverIt)
{
    QWidget link;
    link.resize(100, 20);
    // The rectangle covers x from 10 to 39 and y from 0 to 19, so the point (39, 19) below is its
    // last pixel inside. Going in, out and in again also shows that the arrow comes back.
    addCursorRect(&link, QRect(10, 0, 30, 20));
    for (auto const& [point, cursor] : {std::pair{QPoint(20, 10), Qt::PointingHandCursor}, std::pair{QPoint(60, 10), Qt::ArrowCursor},
                                        std::pair{QPoint(39, 19), Qt::PointingHandCursor}}) {
        QMouseEvent move(QEvent::MouseMove, point, link.mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // Sent straight to the widget, so the real pointer does not move and the widget need not
        // be on screen.
        QApplication::sendEvent(&link, &move);
        EXPECT_EQ(link.cursor().shape(), cursor) << point.x();
    }
}

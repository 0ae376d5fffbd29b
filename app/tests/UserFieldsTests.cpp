// The user-ID field and combo box with their network pop-up: geometry, drawing, the value
// rules, the network that follows the typed text, and the menu opened by a click.

#include <gtest/gtest.h>

#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/UI/PrlUserTextField.h"
#include "app/tests/ControlsFixture.h"
#include "app/tests/ModelFixture.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/testing/AppTesting.h"

namespace {

// One partner with ID 5 and the domain five.net, given both as a definition and in the listing
// order. The tests use the ID as the menu tag and the domain to match typed addresses.
QString const partnerFive = QStringLiteral("<FederatedPartners><Partner id=\"5\"><text_Name>Five</text_Name>"
                                           "<domain>five.net</domain></Partner></FederatedPartners>"
                                           "<PartnersListingOrder><Partner id=\"5\"/></PartnersListingOrder>");

class UserFields : public ::testing::Test, public ControlsFixture {
protected:
    // Chooses the menu item with that title in the field's open menu.
    static void choose(QMenu* menu, QString const& title)
    {
        // A failed assertion here leaves this function but not the calling test, which then goes
        // on to its own checks.
        ASSERT_TRUE(menu);
        for (QAction* action : menu->actions())
            if (appframe::plainTitle(action->text()) == title) {  // the menu gives its items mnemonics
                // trigger() runs the item's action but does not close the menu, so the menu is
                // closed by hand and the pending events are run before the caller looks at the
                // field.
                action->trigger();
                menu->close();
                QCoreApplication::processEvents();
                return;
            }
        FAIL() << "no item " << title.toStdString();
    }
    // Gives each item as "title:tag", so one comparison covers names, tags and order.
    static QStringList titles(PrlCloudPopUpButtonCell const& popup)
    {
        QStringList result;
        for (auto const& item : popup.items())
            result << QStringLiteral("%1:%2").arg(item.title).arg(item.tag);
        return result;
    }
};

} // namespace

TEST_F(UserFields, GeometryFollowsTheTitleRectangle)
{
    PrlUserTextFieldCell cell;
    struct Case {
        QRectF bounds, popup, text;
    };
    // The borderless pop-up's arrow part is 18 points: the pop-up is 34 wide, the text starts 3
    // points left of its right edge and ends at the bounds' right edge.
    Case const cases[] = {
        {{0, 0, 200, 22}, {0, 0, 34, 22}, {31, 0, 169, 22}},
        {{10, 5, 120, 19}, {10, 5, 34, 19}, {41, 5, 89, 19}},
    };
    // In the second case the text starts at 10 + 34 - 3 = 41 and ends at 10 + 120 = 130, which
    // leaves a width of 89. For a QRectF right() is x plus width, so the edges compare exactly.
    for (Case const& c : cases) {
        EXPECT_EQ(cell.popupFrame(c.bounds), c.popup);
        EXPECT_EQ(cell.textFrame(c.bounds), c.text);
        EXPECT_EQ(cell.textFrame(c.bounds).right(), c.bounds.right());
    }
    // Without the arrow the text moves from 31 to 23 but stays 169 wide, so it now ends at 192,
    // short of the bounds.
    cell.setOrvaneOnly(true);
    EXPECT_EQ(cell.drawingRect({0, 0, 200, 22}), QRectF(23, 0, 169, 22)) << "8 points left, width kept";

    PrlCloudPopUpButtonCell popup;
    QRectF const frame(0, 0, 34, 22);
    EXPECT_EQ(popup.logoRect(frame, {16, 16}), QRectF(12, 3, 16, 16)) << "the logo's top is 3 below the frame's";
    EXPECT_EQ(PrlCloudPopUpButtonCell::arrowPolygon(frame), QPolygonF({{4, 10}, {10, 10}, {7, 14}})) << "2 points left of the logo";
    popup.setOrvaneOnly(true);
    // The logo moves left by the same 8 points, from 12 to 4, into the place of the missing arrow.
    EXPECT_EQ(popup.logoRect(frame, {16, 16}).x(), 4);
}

TEST_F(UserFields, PopUpSelectsByTagAndFillsInDisplayOrder)
{
    PrlCloudPopUpButtonCell popup;
    // An empty pop-up has no selected tag, yet cloudType() falls back to 0, the own network.
    EXPECT_EQ(popup.tagOfSelectedItem(), -1);
    EXPECT_EQ(popup.cloudType(), 0);
    popup.addItem("a", 3);
    popup.addItem("b", 3);
    popup.addItem("c", 4);
    EXPECT_TRUE(popup.selectItemWithTag(3));
    EXPECT_EQ(popup.indexOfSelectedItem(), 0) << "the first of two with the tag";
    EXPECT_FALSE(popup.setCloudType(7));
    EXPECT_EQ(popup.indexOfSelectedItem(), 0) << "an unknown tag leaves the selection";
    EXPECT_FALSE(popup.isCloudDirty());
    // This stands for a choice by the user and marks the network as picked by hand; the selections
    // made by tag above did not.
    popup.popUpChanged(2);
    EXPECT_TRUE(popup.isCloudDirty());
    // The refill throws away the three items added by hand and puts in the built-in networks, in
    // display order and not by tag: 0, 9, 1, 2.
    popup.refreshContents();
    EXPECT_TRUE(popup.isCloudDirty()) << "a refill keeps the hand-picked state";
    EXPECT_EQ(titles(popup), (QStringList{"Orvane!:0", "Lotus Sametime:9", "Microsoft LCS:1", "Windows Live (MSN):2"}));
    EXPECT_EQ(popup.tagOfSelectedItem(), -1) << "the refill restores no selection";

    ASSERT_TRUE(loadPartners(partnerFive));
    PrlUserTextFieldCell cell;
    cell.setCloudType(0);
    // No events are run before the check, so the cell has to refill while the notification is
    // being posted. The loaded partners take the place of the built-in ones after the own network,
    // and the selection of 0 is lost.
    appframe::NotificationCenter::defaultCenter().post(kOrvContentFeedLoadCompleted);
    EXPECT_EQ(titles(cell.popup()), (QStringList{"Orvane!:0", "Five:5"}));
    EXPECT_EQ(cell.popup().tagOfSelectedItem(), -1);
}

TEST_F(UserFields, ObjectValueRules)
{
    PrlUserTextField field;
    struct Case {
        char const* what;
        QVariant value;
        int cloud;
        QString shown;
    };
    // With exactly one colon the part after it sets the network, 2 for "bob:2", while the text
    // stays whole. Any other string goes to network 0, and an identity brings its own network and
    // shows its ID.
    Case const cases[] = {
        {"a string with one colon", QStringLiteral("bob:2"), 2, "bob:2"},
        {"two colons", QStringLiteral("bob:2:x"), 0, "bob:2:x"},
        {"no colon", QStringLiteral("ann"), 0, "ann"},
        {"an identity", QVariant::fromValue(PrlIdentity::identityWithUserID("carl", 9)), 9, "carl"},
        {"another value", 42, 0, "42"},
    };
    for (Case const& c : cases) {
        // Starting from network 1 makes a fall back to 0 visible as a change.
        field.setCloudType(1);
        field.setObjectValue(c.value);
        EXPECT_EQ(field.cell().popup().cloudType(), c.cloud) << c.what;
        EXPECT_EQ(field.text(), c.shown) << c.what;
    }
    field.setCloudType(1);
    field.setObjectValue({});
    EXPECT_EQ(field.cell().popup().cloudType(), 1) << "no value leaves the pop-up";

    ModelFixture model;
    field.setObjectValue(QStringLiteral("bob:2"));
    ASSERT_TRUE(field.user(model.registry));
    // The suffix in the text is not added a second time: the result is "bob:2", not "bob:2:2".
    EXPECT_EQ(field.user(model.registry)->identity()->stringValue(), "bob:2");
    // A null user clears the text and also returns the pop-up to network 0.
    field.setUser(nullptr);
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(field.cell().popup().cloudType(), 0);
    EXPECT_FALSE(field.user(model.registry)) << "an empty ID is no user";
    field.setUser(model.registry.userWithID("dora", 1));
    EXPECT_EQ(field.text(), "dora");
    EXPECT_EQ(field.cell().popup().cloudType(), 1);
}

TEST_F(UserFields, NetworkFollowsTheTypedTextUntilPickedByHand)
{
    ASSERT_TRUE(loadPartners(partnerFive));
    QWidget window;
    auto* const field = new PrlUserTextField(&window);
    field->setGeometry(10, 10, 200, 22);
    window.show();
    int changes = 0;
    QObject::connect(field, &PrlUserTextField::controlTextDidChange, [&] { ++changes; });
    field->setFocus();
    struct Step {
        char const* typed;
        int cloud;
    };
    Step const steps[] = {{"bob@five.ne", 0}, {"t", 5}, {"x", 5}, {"\b\b\b\b\b\b\b\b\bother.org", 0}};
    for (Step const& step : steps) {
        // Sends one key at a time, since the network is worked out again as the text changes;
        // setting the text as a whole would skip the steps between.
        for (char const c : std::string_view(step.typed))
            c == '\b' ? QTest::keyClick(field, Qt::Key_Backspace) : QTest::keyClicks(field, QString(QLatin1Char(c)));
        EXPECT_EQ(field->cell().popup().cloudType(), step.cloud) << field->text().toStdString();
    }
    EXPECT_GT(changes, 0);

    // A click on the pop-up opens the menu; picking keeps the ID and changes only the network.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(34, 11));
    choose(field->networkMenu(), "Five");
    EXPECT_TRUE(field->isCloudDirty());
    // The value joins the typed text with the picked network, so the ID stays as typed although
    // its domain is not that of partner 5.
    EXPECT_EQ(field->cell().objectValue().value<PrlIdentityPtr>()->stringValue(), "bob@other.org:5");
    EXPECT_EQ(field->objectValue().value<PrlIdentityPtr>()->stringValue(), "bob@other.org:5");
    QTest::keyClicks(field, "z");
    EXPECT_EQ(field->cell().popup().cloudType(), 5) << "typing no longer changes a picked network";

    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(35, 11));
    EXPECT_FALSE(field->networkMenu()) << "1 point right of the pop-up the text is clicked";
}

TEST_F(UserFields, OwnNetworkOnlyNeverOpensTheMenu)
{
    QWidget window;
    auto* const field = new PrlUserTextField(&window);
    field->setGeometry(0, 0, 200, 22);
    field->setOrvaneOnly(true);
    window.show();
    // In a field with all networks this point lies on the pop-up and would open the menu.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(20, 11));
    EXPECT_FALSE(field->networkMenu());
}

TEST_F(UserFields, ClickOnThePopUpKeepsTheSelectionWithinTheText)
{
    QWidget window;
    auto* const field = new PrlUserTextField(&window);
    field->setGeometry(0, 0, 200, 22);
    window.show();
    field->setFocus();
    QTest::keyClicks(field, "bobby");
    // Two steps left from the end of "bobby" select its last two letters, positions 3 to 5.
    QTest::keyClick(field, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Left, Qt::ShiftModifier);
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(20, 11));
    EXPECT_EQ(field->selectedText(), "by") << "the earlier selection survives the click";
    field->networkMenu()->close();
    QCoreApplication::processEvents();  // the focus comes back to the field

    // The latest selection of the process may be another, longer text's.
    PrlSelectTextView::setLatestSelection({40, 30});
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(20, 11));
    EXPECT_EQ(field->cursorPosition(), 5);
    EXPECT_FALSE(field->hasSelectedText());
    EXPECT_EQ(field->text(), "bobby");
}

TEST_F(UserFields, DrawsTheLogoAndTheArrow)
{
    // The logo is written before the pop-up is refreshed, so that the refill finds it.
    writeLogo(0, Qt::red);
    PrlUserTextField field;
    field.cell().refreshPopUpContents();
    field.setCloudType(0);
    field.setText(QStringLiteral("someone"));
    field.resize(200, 22);
    QImage const picture = field.grab().toImage();
    // x = 20 and y = 11 lie in the middle of the logo, which covers 12 to 28 across and 3 to 19
    // down.
    EXPECT_EQ(picture.pixelColor(20, 11), QColor(Qt::red)) << "the logo at (12, 3, 16, 16)";
    EXPECT_EQ(picture.pixelColor(7, 11), QColor(Qt::black)) << "the arrow";
    // The arrow begins at x = 4, so the point at 2 must be free of it.
    EXPECT_NE(picture.pixelColor(2, 11), QColor(Qt::black));

    field.setOrvaneOnly(true);
    QImage const only = field.grab().toImage();
    // The logo now covers x from 4 to 20, so both points tested here fall on it, including the one
    // where the arrow was.
    EXPECT_EQ(only.pixelColor(5, 11), QColor(Qt::red)) << "the logo 8 points left";
    EXPECT_NE(only.pixelColor(7, 11), QColor(Qt::black)) << "no arrow";
}

TEST_F(UserFields, CellEditsTableEntries)
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QVariant::fromValue(PrlIdentity::identityWithUserID("eve", 0)), Qt::EditRole);
    QTableView table;
    // The table is passed as parent because setItemDelegate() does not take ownership.
    auto* const delegate = new PrlUserTextFieldDelegate(&table);
    // Set before editing starts: the editor takes this setting over from the delegate's cell.
    delegate->cell().setOrvaneOnly(true);
    table.setItemDelegate(delegate);
    table.setModel(&model);
    table.show();
    table.edit(model.index(0, 0));
    // The view creates the editor itself, so it is found by searching the table's children, at any
    // depth.
    auto* const editor = table.findChild<PrlUserTextField*>();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isOrvaneOnly());
    EXPECT_EQ(editor->text(), "eve");
    // Selecting all makes the typed name replace "eve"; the network 0 of the old entry goes into
    // the new identity.
    editor->selectAll();
    QTest::keyClicks(editor, "frank");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the view commits from its queue
    EXPECT_EQ(model.data(model.index(0, 0), Qt::EditRole).value<PrlIdentityPtr>()->stringValue(), "frank:0");
}

TEST_F(UserFields, ComboBoxRoutesClicksInItsOwnCoordinates)
{
    ASSERT_TRUE(loadPartners(partnerFive));
    QWidget window;
    auto* const inner = new QWidget(&window);
    // With these offsets the combo box starts at (70, 70) in the window but at (20, 30) in its
    // parent, so a click read in either system would miss the pop-up.
    inner->setGeometry(50, 40, 300, 100);  // a superview that is not the window's content
    auto* const combo = new PrlUserComboBox(inner);
    combo->setGeometry(20, 30, 200, 24);
    window.show();
    EXPECT_TRUE(combo->cell().useAttributedString());

    int const h = combo->height();
    // The edge of the pop-up zone lies between x = 28 and x = 30.
    EXPECT_TRUE(combo->isInPopupZone({28, h - 15}));
    EXPECT_FALSE(combo->isInPopupZone({30, h - 15}));
    // The pointer follows the same division: an arrow over the pop-up, a text cursor over the
    // text.
    EXPECT_EQ(combo->cursorAt({5, 5}), Qt::ArrowCursor);
    EXPECT_EQ(combo->cursorAt({100, 5}), Qt::IBeamCursor);

    combo->setEditText(QStringLiteral("bob"));
    QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(28, h - 15));
    ASSERT_TRUE(combo->networkMenu()) << "the click 28 points in opens the network menu";
    choose(combo->networkMenu(), "Five");
    // Picking a network keeps the text "bob" and marks the choice as made by hand, as in the plain
    // field.
    EXPECT_EQ(combo->cell().objectValue().value<PrlIdentityPtr>()->stringValue(), "bob:5");
    EXPECT_TRUE(combo->isCloudDirty());
}

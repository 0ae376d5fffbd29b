// The search field: words, filtering with narrowing, ranking, the list's rows and placement,
// the keyboard and the choice; the templates' menus.

#include <gtest/gtest.h>

#include <QTest>

#include "app/PrlSearchField/PrlSearchField.h"
#include "app/tests/ControlsFixture.h"
#include "platform/appframe/Fonts.h"
#include "platform/appframe/Responder.h"

namespace {

QVariant person(QString const& name, QString const& id)
{
    return QVariantMap{{"name", name}, {"identity", QVariantMap{{"userID", id}}}};
}

QString nameOf(QVariant const& object)
{
    return valueForKeyPath(object, "name").toString();
}

// Objects are maps with a name and an ID; temporary entries are the typed text once per suffix.
struct People : PrlSearchFieldDataSource, PrlSearchFieldDelegate {
    // A plain member: after assigning it a test calls reloadData, as nothing tells the field of
    // the change. suffixes needs no reload, since it is read anew when the field asks for
    // temporary objects.
    QVariantList people;
    QStringList suffixes;
    QVariantList allObjects(PrlSearchField&) override { return people; }
    PrlSearchTemplatePtr searchTemplate(PrlSearchField&) override
    {
        auto made = std::make_shared<PrlSearchTemplate>();
        made->setFields({"name", "identity.userID"});
        return made;
    }
    QVariant objectValueForFilteredObject(PrlSearchField&, QVariant const& object, QString const&) override { return nameOf(object); }
    // A temporary object is the typed string itself, not a map, so it is shown as it stands and
    // chosen as a string.
    QVariant objectValueForTemporaryObject(PrlSearchField&, QVariant const& object) override { return object; }
    QVariantList temporaryObjects(PrlSearchField&, QString const& text) override
    {
        QVariantList entries;
        for (QString const& suffix : suffixes)
            entries << text + suffix;
        return entries;
    }
};

// Target of the field's action. The field sends choose:, the action table leads to choose, and
// that asks the field for the selected item, so chosen lists what was picked, in order.
struct Chooser : appframe::Responder {
    QVariantList chosen;
    QPointer<PrlSearchField> field;
    void choose(appframe::Sender) { chosen << field->selectedItem(); }
    static inline appframe::ActionTable<Chooser> const actions{{"choose:", &Chooser::choose}};

protected:
    appframe::ActionTableBase const* actionTable() const override { return &actions; }
};

class SearchField : public ::testing::Test, public ControlsFixture {
protected:
    SearchField()
    {
        // The ID carol(x) has parentheses as plain data, while in typed text they split words:
        // typing x) looks for x and finds Carol.
        people->people = {person("Alice Smith", "asmith"), person("Bob Jones", "bobby"), person("alice", "al"),
                          person("Carol", "carol(x)"), person("Alan Alda", "alda")};
        field = new PrlSearchField(&window);
        field->setGeometry(20, 20, 240, 24);
        field->setDataSource(people);
        field->setDelegate(people.get());
        chooser.field = field;
        field->setTarget(&chooser);
        field->setAction("choose:");
        window.setGeometry(100, 100, 300, 80);
        window.show();
        field->setFocus();
    }
    QStringList rows()
    {
        QStringList texts;
        for (int row = 0; row < field->rowCount(); ++row)
            texts << (field->isSeparatorRow(row) ? QStringLiteral("--") : field->descriptionForRow(row).string());
        return texts;
    }
    void type(QString const& text)
    {
        // Selecting all first makes the new text replace the old. ASCII text arrives key by key,
        // so ali filters for a, al and ali in turn; other text is inserted in one go.
        field->selectAll();
        bool const ascii = std::ranges::all_of(text, [](QChar c) { return c.unicode() < 128; });
        ascii ? QTest::keyClicks(field, text) : field->insert(text);  // QTest types ASCII only
    }

    // Declared before window, so it is destroyed after it: the window deletes the field, and the
    // field was given this delegate as a bare pointer.
    std::shared_ptr<People> people = std::make_shared<People>();
    QWidget window;
    PrlSearchField* field = nullptr;
    Chooser chooser;
};

} // namespace

TEST(SearchWords, SplitAtBlanksParenthesesAndHyphens)
{
    struct Case {
        char const* text;
        QSet<QString> words;
    };
    // The words form a set: ann typed twice counts once, and separators alone give no word. Dots
    // and @ do not split, which keeps an address whole.
    Case const cases[] = {
        {"", {}},
        {" \t\n()--", {}},
        {"ann  bob", {"ann", "bob"}},
        {"(ann)-bob\nann", {"ann", "bob"}},
        {"a.b@c", {"a.b@c"}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(PrlSearchField::splitWords(QString::fromUtf8(c.text)), c.words) << c.text;
}

TEST(SearchMatches, RankAsAStrictWeakOrder)
{
    auto const fields = std::make_shared<PrlSearchTemplate>();
    fields->setFields({"name", "identity.userID"});
    auto const match = [&](QString const& name, QStringList const& matched, std::vector<PrlSearchMatch::Positions> const& positions) {
        PrlSearchMatch made(person(name, name.toLower()), fields);
        made.setMatchedFields(matched, positions);
        return made;
    };
    struct Case {
        char const* what;
        PrlSearchMatch a, b;
        int order;
    };
    // An order of -1 puts a first. In the first row position 5 in name beats position 0 in
    // identity.userID, as the field's place in the template counts before positions. In the prefix
    // row 0, 1, 2 agrees with the start of 0 to 4, so the lengths do not decide and Bo comes after
    // Al by value.
    Case const cases[] = {
        {"an earlier field first", match("Zed", {"name"}, {{5}}), match("Amy", {"identity.userID"}, {{0}}), -1},
        {"earlier positions first", match("Zed", {"name"}, {{0, 1}}), match("Amy", {"name"}, {{2, 3}}), -1},
        {"equal positions: capitals first", match("Ann", {"name"}, {{0}}), match("ann", {"name"}, {{0}}), -1},
        {"a prefix of positions falls to the values", match("Bo", {"name"}, {{0, 1, 2}}), match("Al", {"name"}, {{0, 1, 2, 3, 4}}), 1},
        {"more matched fields first", match("Al", {"name", "identity.userID"}, {{0}, {0}}), match("Al", {"name"}, {{0}}), -1},
        {"the next field decides", match("Al", {"name", "identity.userID"}, {{0}, {1}}), match("Al", {"name", "identity.userID"}, {{0}, {0}}), 1},
        {"equal in every respect", match("Al", {"name"}, {{0}}), match("Al", {"name"}, {{0}}), 0},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.a.compare(c.b), c.order) << c.what;
        EXPECT_EQ(c.b.compare(c.a), -c.order) << c.what << ", the other way round";
    }

    std::vector<PrlSearchMatch> equal;
    for (QString const id : {"1", "2", "3", "4"}) {
        equal.push_back(match("Same", {"name"}, {{0}}));
        // n is not a field of the template, so the four compare as equal and it serves just to
        // tell them apart after the sort.
        equal.back().setObject(QVariantMap{{"name", "Same"}, {"n", id}});
    }
    sortMatches(equal);
    QStringList order;
    for (PrlSearchMatch const& each : equal)
        order << valueForKeyPath(each.object(), "n").toString();
    EXPECT_EQ(order, (QStringList{"1", "2", "3", "4"})) << "the sort keeps the order of equals";

    // Matches are comparable under one template, since a field's rank comes from it; a different
    // template throws instead of giving an arbitrary order.
    PrlSearchMatch other = match("Al", {"name"}, {{0}});
    auto const otherFields = std::make_shared<PrlSearchTemplate>();
    otherFields->setFields({"nickname"});
    other.setTemplate(otherFields);
    EXPECT_THROW(other.compare(cases[0].a), std::invalid_argument);

    // Only the first name is removed, together with its positions {1}. x with {2} moves to the
    // front, so the two lists stay parallel.
    PrlSearchMatch twice = match("Al", {"name", "x", "name"}, {{1}, {2}, {3}});
    twice.removeMatchedField("name");
    EXPECT_EQ(twice.matchedFields(), (QStringList{"x", "name"}));
    EXPECT_EQ(twice.matchedPositions().front(), PrlSearchMatch::Positions{2});
    EXPECT_FALSE(valueForKeyPath(person("A", "a"), "identity.nothing").isValid()) << "a key path that names nothing";
}

TEST(SearchTemplates, MenusForFieldsAndItemEquality)
{
    auto const item = [](QString const& title, int tag, QVariant represented = {}) {
        auto made = std::make_shared<appframe::MenuItem>(title, "pick:");
        made->setTag(tag);
        made->setRepresentedObject(represented);
        return made;
    };
    EXPECT_FALSE(isEqualToMenuItem(*item("A", 1), *item("A", 2))) << "same title, other tag";
    EXPECT_TRUE(isEqualToMenuItem(*item("A", 1), *item("A", 1)));
    EXPECT_FALSE(isEqualToMenuItem(*item("A", 1), QVariant(QStringLiteral("A")))) << "not a menu item";

    PrlSearchTemplate fields;
    // Mail's represented object names the field it belongs to, email. Copy and Call belong to
    // none.
    fields.setDefaultMenu({item("Copy", 1), item("Mail", 2, "email"), item("Call", 3)});
    // The field name gets a menu of its own, which replaces the default one until the entire menu
    // is asked for; then the default items follow the own ones.
    fields.setDefaultMenu({item("Own", 9)}, "name");
    auto const titles = [&](QString const& field) {
        QStringList result;
        for (PrlMenuItemPtr const& each : fields.menuForField(field))
            result << each->title();
        return result;
    };
    EXPECT_EQ(titles("phone"), (QStringList{"Copy", "Mail", "Call"})) << "no own menu, no item for the field: all";
    EXPECT_EQ(titles("email"), (QStringList{"Mail"})) << "the item that represents the field";
    EXPECT_EQ(titles("name"), (QStringList{"Own"})) << "an own menu, not verbose";
    fields.setShowsEntireMenu(true, "name");
    EXPECT_EQ(titles("name"), (QStringList{"Own", "Copy", "Mail", "Call"}));
    EXPECT_EQ(fields.fieldsThatShowEntireMenu(), (QSet<QString>{"name"}));
    // Both are the item Copy, yet different objects, so changing an item of a returned menu leaves
    // the default menu as it was.
    EXPECT_NE(fields.menuForField("phone").front(), fields.defaultMenu().front()) << "copies";
}

TEST_F(SearchField, FiltersWordsAcrossFieldsAndNarrows)
{
    struct Step {
        char const* text;
        QStringList rows;
        bool open;
    };
    // The steps run in one field, so a step also tests the way from the previous text to its own.
    // All words have to match the same person, though in any field: jones is in the name and bobby
    // in the ID, while bob carol fits nobody. Accents count: ál does not find Alan.
    Step const steps[] = {
        {"ali", {"Alice Smith", "alice"}, true},  // at equal positions capitals first
        {"ALI smith", {"Alice Smith"}, true},
        {"smith smith ali", {"Alice Smith"}, true},
        {"bob jon", {"Bob Jones"}, true},
        {"jones bobby", {"Bob Jones"}, true},
        {"bob carol", {}, false},
        {"x)", {"Carol"}, true},
        {" ()- ", {}, false},
        {"al", {"Alan Alda", "Alice Smith", "alice"}, true},
        {"ál", {}, false},
    };
    for (Step const& step : steps) {
        type(QString::fromUtf8(step.text));
        EXPECT_EQ(rows(), step.rows) << step.text;
        EXPECT_EQ(field->isDropdownVisible(), step.open) << step.text;
    }
    type("alan");
    EXPECT_EQ(rows(), (QStringList{"Alan Alda"}));
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(rows(), (QStringList{"Alan Alda", "Alice Smith", "alice"})) << "a shorter text searches everyone again";
}

TEST_F(SearchField, RanksItsMatchesAsTheMatchesCompare)
{
    // For ann, both Ann Lee and Anna match at 0, Hanna at 1, Élodie Ann at 7, and zed in its ID
    // alone. Ann Lee sorts before Anna; of the two, the one with the ID ann leads because two of
    // its fields match.
    people->people = {person("Hanna", "anx"), person("zed", "ANN"), person("Anna", "x1"), person("Ann Lee", "bob"),
                      person(QString::fromUtf8("Élodie Ann"), "e2"), person("Ann Lee", "ann"), person("Bob", "b")};
    field->reloadData();
    struct Case {
        char const* text;
        QStringList ids;
        PrlSearchMatch::Positions firstPositions;
    };
    // Positions of several words are joined and sorted: in Ann, nn covers 1 and 2 and a covers 0,
    // giving 0, 1, 2. In Élodie Ann, ÉLO covers 0 to 2 and ann 7 to 9.
    Case const cases[] = {
        // name before ID, earlier positions, then the name's order, then more matched fields
        {"ann", {"ann", "bob", "x1", "anx", "e2", "ANN"}, {0, 1, 2}},
        {"ÉLO ann", {"e2"}, {0, 1, 2, 7, 8, 9}},  // case-folded beyond ASCII
        {"nn a", {"ann", "bob", "x1", "anx", "e2", "ANN"}, {0, 1, 2}},
    };
    for (Case const& c : cases) {
        type(QString::fromUtf8(c.text));
        std::vector<PrlSearchMatch> matches;
        QStringList ids;
        for (int row = 0; row < field->matchCount(); ++row) {
            matches.push_back(field->match(row));
            ids << valueForKeyPath(matches.back().object(), "identity.userID").toString();
        }
        EXPECT_EQ(ids, c.ids) << c.text;
        ASSERT_FALSE(matches.empty()) << c.text;
        EXPECT_EQ(matches.front().matchedPositions().front(), c.firstPositions) << c.text;
        std::vector<PrlSearchMatch> sorted = matches;
        std::ranges::reverse(sorted);
        sortMatches(sorted);
        for (size_t at = 0; at < matches.size(); ++at)
            EXPECT_EQ(sorted[at].compare(matches[at]), 0) << c.text << ", row " << at;
    }
}

TEST_F(SearchField, TemporaryEntriesFollowTheMatchesBelowASeparator)
{
    people->suffixes = {"@one"};
    type("zzz");
    EXPECT_EQ(rows(), (QStringList{"zzz@one"}));
    EXPECT_FALSE(field->isDropdownVisible()) << "one temporary entry alone keeps the list closed";
    people->suffixes = {"@one", "@two"};
    type("zzzz");
    EXPECT_TRUE(field->isDropdownVisible());
    type("bob");
    EXPECT_EQ(rows(), (QStringList{"Bob Jones", "--", "bob@one", "bob@two"}));
    EXPECT_FALSE(field->list()->model()->flags(field->list()->model()->index(1, 0)) & Qt::ItemIsSelectable);
    EXPECT_EQ(field->list()->rowHeight(1), PrlSearchField::separatorHeight);

    // In Bob Jones, character 0 is in the typed bob and so bold; character 4, the J, is outside
    // it.
    appframe::AttributedString const match = field->descriptionForRow(0);
    QFont const base = field->list()->font();
    EXPECT_EQ(appframe::FontManager::shared().traitsOfFont(*match.attributesAt(0).font) & appframe::BoldFontMask,
              appframe::BoldFontMask) << "the typed word in bold";
    EXPECT_FALSE(appframe::FontManager::shared().traitsOfFont(*match.attributesAt(4).font) & appframe::BoldFontMask);
    EXPECT_TRUE(field->descriptionForRow(2).attributesAt(0).font->italic());

    // The screenshot: a gray hairline across the middle of the separator row, bold and italic rows.
    QImage const picture = field->listWindow()->grab().toImage();
    QRect const separator = field->list()->visualRect(field->list()->model()->index(1, 0));
    ASSERT_EQ(separator.height(), PrlSearchField::separatorHeight);
    QStringList column;
    for (int y = separator.top(); y <= separator.bottom(); ++y)
        column << picture.pixelColor(field->list()->viewport()->mapTo(field->listWindow(), QPoint(separator.center().x(), y))).name();
    QColor const gray(Qt::gray);
    // One gray pixel in the column means a line one pixel thick; index 2 places it two pixels
    // below the row's top.
    EXPECT_EQ(column.count(gray.name()), 1) << column.join(' ').toStdString();
    EXPECT_EQ(column.indexOf(gray.name()), 2) << "the middle of the row";
}

TEST_F(SearchField, WithNothingToSearchTheTypedEntryIsStillOfferedAndChosen)
{
    people->people.clear();
    field->reloadData();
    people->suffixes = {""};
    type("5551234567");
    EXPECT_EQ(rows(), (QStringList{"5551234567"}));
    // The empty suffix makes the typed number the sole entry, and Return picks it although one
    // entry alone does not open the list.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(chooser.chosen, (QVariantList{QStringLiteral("5551234567")}));
    EXPECT_EQ(beeps, 0);
}

TEST_F(SearchField, KeyboardMovesThroughTheList)
{
    people->suffixes = {"@one", "@two", "@three"};
    type("al");  // three matches, a separator, three entries: rows 0-2, 3, 4-6
    ASSERT_TRUE(field->isDropdownVisible());
    struct Step {
        Qt::Key key;
        int row;
    };
    // The keys act one after another on the same list, so a row depends on the one before. Down
    // from 2 lands on 4 and Up from 4 on 2, over the separator at 3. Home goes from 5 to 4, the
    // start of its group, then to 0; End goes from 0 to 4, then to 6. At the ends Up and Down stay
    // put.
    Step const steps[] = {
        {Qt::Key_Up, 0},   {Qt::Key_Down, 1}, {Qt::Key_Down, 2},  {Qt::Key_Down, 4}, {Qt::Key_Down, 5},
        {Qt::Key_Home, 4}, {Qt::Key_Home, 0}, {Qt::Key_End, 4},   {Qt::Key_End, 6},  {Qt::Key_Down, 6},
        {Qt::Key_Up, 5},   {Qt::Key_Up, 4},   {Qt::Key_Up, 2},
    };
    for (Step const& step : steps) {
        QTest::keyClick(field, step.key);
        EXPECT_EQ(field->selectedRow(), step.row) << "after key " << step.key;
    }
    EXPECT_EQ(field->text(), "al") << "the keys went to the list";

    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(chooser.chosen, (QVariantList{QStringLiteral("al@one")}));
    EXPECT_FALSE(field->isDropdownVisible());

    type("bob");
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(field->isDropdownVisible());
    EXPECT_TRUE(field->rowCount() == 0);
    EXPECT_FALSE(field->processCommandBySelector("cancelOperation:")) << "Escape with no text is not consumed";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(chooser.chosen.size(), 1) << "Return with no text goes to the window";

    type("al");
    people->suffixes.clear();
    field->selectRow(1);
    // Reading selectedItem is not a passive look: with the list open it takes the selected row as
    // the choice and closes the list.
    QVariant const chosen = field->selectedItem();
    EXPECT_EQ(nameOf(chosen), "Alice Smith") << "asked while typing, the selected row is chosen";
    EXPECT_FALSE(field->isDropdownVisible());
    EXPECT_EQ(beeps, 0);
}

TEST_F(SearchField, SelectionFollowsItsObjectWhenTheTextNarrows)
{
    people->people = {person("Andy Ann", "x1"), person("Banner", "x2"), person("Bert", "anna3")};
    field->reloadData();
    struct Case {
        int select;
        char const* typed;
        QStringList rows;
        int selected;
    };
    // Typing n makes the text ann: Banner now matches at 1 and Andy Ann at 5, so they swap rows.
    // The selection goes with the person, from 0 to 1, not with the row number. With and, Banner
    // is gone and row 0 takes over.
    Case const cases[] = {
        {0, "n", {"Banner", "Andy Ann", "Bert"}, 1},  // the first match moves down and stays selected
        {2, "n", {"Banner", "Andy Ann", "Bert"}, 2},
        {1, "d", {"Andy Ann"}, 0},  // gone: the first row
    };
    for (Case const& c : cases) {
        type("an");
        ASSERT_EQ(rows(), (QStringList{"Andy Ann", "Banner", "Bert"}));
        field->selectRow(c.select);
        // Keys go to the field directly, as type would replace an instead of extending it.
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(rows(), c.rows) << "from row " << c.select;
        EXPECT_EQ(field->selectedRow(), c.selected) << "from row " << c.select;
    }
}

TEST(SearchListPlacement, HangsBelowTheFieldOrRisesFromTheBottom)
{
    QRect const screen(0, 0, 800, 600);
    struct Case {
        char const* where;
        QRect field, list;
    };
    // The list is 10 points in from both sides of the field and starts at its lower edge. 50 + 24
    // gives 74; 450 + 24 gives 474, which leaves 126 of 600. At 540 just 36 would remain, so it
    // takes 72 from the bottom up, from 528, and covers the field. At 375, 201 remain, and the
    // limit of 200 holds.
    Case const cases[] = {
        {"top: 200 points below the field", {100, 50, 240, 24}, {110, 74, 220, 200}},
        {"middle: down to the bottom", {100, 450, 240, 24}, {110, 474, 220, 126}},
        {"bottom: 72 points, over the field", {100, 540, 240, 24}, {110, 528, 220, 72}},
        {"201 points above the bottom", {0, 375, 100, 24}, {10, 399, 80, 200}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(PrlSearchField::dropdownGeometry(c.field, screen), c.list) << c.where;
    // The screen area starts at 30 here, but the list's place comes from the field: 50 + 24, with
    // nothing added for the top.
    EXPECT_EQ(PrlSearchField::dropdownGeometry({100, 50, 240, 24}, {0, 30, 800, 570}).y(), 74);
}


// Filtering 10,000 users by pretty name and user ID as a two-word text is typed one letter at a
// time (each keystroke narrowing the previous matches), beside a bare loop of case-insensitive
// QString::indexOf over the same two fields for the same keystrokes.

#include <benchmark/benchmark.h>

#include <QApplication>

#include "app/PrlSearchField/PrlSearchField.h"
#include "app/PrlSearchField/PrlUserSearchController.h"
#include "platform/appframe/bench/BenchApplication.h"
#include "testing/BenchPairs.h"

namespace {

// Types "an sm" into a search field over 10,000 generated users, and repeats the same five
// prefixes in a plain scan. World holds the users twice over, as pointers for the scan and as
// variants of the same objects for the field's data source, so both sides search the same data. It
// is built on first use and shared by all repetitions.
QStringList const firstNames{"Anna", "Bert", "Carla", "Dan", "Erin", "Frank", "Gina", "Hans", "Ivan", "Jane"};
QStringList const lastNames{"Smith", "Jones", "Martin", "Lee", "Brown", "Wilson", "Moore", "Taylor", "Anders", "Clark"};
QString const typed = QStringLiteral("an sm");

struct Users : PrlSearchFieldDataSource {
    QVariantList users;
    QVariantList allObjects(PrlSearchField&) override { return users; }
    PrlSearchTemplatePtr searchTemplate(PrlSearchField&) override
    {
        auto made = std::make_shared<PrlSearchTemplate>();
        // Names the two properties the scan reads directly through prettyName() and userID(); a
        // change here needs the same change in bareLoop.
        made->setFields({"prettyName", "identity.userID"});
        return made;
    }
    QVariant objectValueForFilteredObject(PrlSearchField&, QVariant const&, QString const&) override { return {}; }
    QVariant objectValueForTemporaryObject(PrlSearchField&, QVariant const&) override { return {}; }
};

struct World {
    World()
    {
        ensureWidgetApplication();
        registerUserKeyPaths();
        for (int i = 0; i < 10000; ++i) {
            PrlUserPtr const user = PrlUser::initWithID(QStringLiteral("user%1").arg(i), 0);
            // First name by the last digit, last name by the tens digit: user 4321 is "Bert
            // Martin4321". The 100 name pairs thus occur 100 times each.
            user->setPrettyName(firstNames[i % 10] + QLatin1Char(' ') + lastNames[(i / 10) % 10] + QString::number(i));
            users.push_back(user);
            source->users << QVariant::fromValue(user);
        }
        field = std::make_unique<PrlSearchField>();
        field->setDataSource(source);
    }
    std::vector<PrlUserPtr> users;
    std::shared_ptr<Users> source = std::make_shared<Users>();
    std::unique_ptr<PrlSearchField> field;  // after the application
};

World& world()
{
    static World* const made = new World;  // kept to the end, like the application
    return *made;
}

void typeAll(PrlSearchField& field)
{
    // The previous turn left the whole text in the field; clearing it makes the first letter start
    // a new search.
    field.setText({});
    for (qsizetype length = 1; length <= typed.size(); ++length)
        field.setText(typed.left(length));
    benchmark::DoNotOptimize(field.matchCount());
}

void bareLoop(std::vector<PrlUserPtr> const& users)
{
    size_t found = 0;
    for (qsizetype length = 1; length <= typed.size(); ++length) {
        // Skipping empty parts makes "an " search for the one word "an", as the keystroke before
        // it did.
        QStringList const words = typed.left(length).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Starts again at each keystroke, so the last text's count remains: six first names
        // contain "an" and one last name "sm", which makes 600 users.
        found = 0;
        for (PrlUserPtr const& user : users) {
            QString const name = user->prettyName(), id = user->userID();
            bool all = true;
            // A user matches when each word is in the name or the ID, not necessarily the same
            // field for both; after a failed word the rest are not searched.
            for (QString const& word : words)
                all = all && (name.indexOf(word, 0, Qt::CaseInsensitive) >= 0 || id.indexOf(word, 0, Qt::CaseInsensitive) >= 0);
            found += all;
        }
    }
    benchmark::DoNotOptimize(found);
}

void SearchField_TypingVsIndexOf(benchmark::State& state)
{
    World& w = world();
    // The item is one whole typed text, so five keystrokes count as 1.
    benchpairs::takeTurns(state, "search field filtering 10,000 users as two words are typed vs indexOf loop", "texts/s", 1.0,
                          [&] { typeAll(*w.field); }, [&] { bareLoop(w.users); });
}
BENCHMARK(SearchField_TypingVsIndexOf)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

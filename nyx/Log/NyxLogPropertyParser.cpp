/*
 * Turns one line of property text into at most one call on the actor, by means of a Boost.Spirit
 * Classic grammar. While the grammar runs, its actions store the matched pieces in the parser's
 * fields and the call to make in m_report; parseLine makes that call after the line has been used
 * up. Grammar and parser share those fields, so they are reset before each line and a parser can
 * work on just one line at a time.
 */
#include "nyx/Log/NyxLogPropertyParser.h"

#include <cctype>

#include <boost/spirit/include/classic_core.hpp>

#include "nyx/Log/NyxLogLevelConverter.h"

namespace sp = boost::spirit::classic;

namespace {

using Scanner = sp::phrase_scanner_t;
using Rule = sp::rule<Scanner>;

NyxSharedPtr<NyxString> textOf(char const* first, char const* last) {
    return NyxString::make(first, static_cast<unsigned int>(last - first));
}

// The text less the white space at its ends.
NyxSharedPtr<NyxString> trimmedTextOf(char const* first, char const* last) {
    // The cast matters: isspace is undefined for negative values, which a plain char can hold for
    // bytes of 0x80 and above.
    while (first != last && std::isspace(static_cast<unsigned char>(*first)))
        ++first;
    // If the text was all blanks, the first loop has already brought first up to last, so this one
    // does not run and the result is empty.
    while (last != first && std::isspace(static_cast<unsigned char>(last[-1])))
        --last;
    return textOf(first, last);
}

// Kept text has the case used in the line, so "TRUE" and "true" must compare equal here. A null
// text equals no word.
bool isWord(NyxSharedPtr<NyxString> const& text, char const* word) {
    return text && text->compareNoCase(NyxString(word)) == 0;
}

NyxLogLevel levelOf(NyxSharedPtr<NyxString> const& word) {
    return isWord(word, "inherited") ? NyxLogLevel::Inherit
                                     : NyxLogLevelConverter::fromString(word);
}

// The grammar lets through just "true" and "false", so whatever is not "true" here means false.
int flagOf(NyxSharedPtr<NyxString> const& word) { return isWord(word, "true") ? 1 : 0; }

// A keyword, matched whole and ignoring case.
auto keyword(char const* word) { return sp::as_lower_d[sp::str_p(word)]; }

// One character that passes a test. Unlike the library's character parsers it carries no
// attribute, which the grammar never uses and whose storage the compiler cannot follow.
template <class Test>
struct CharacterParser : sp::parser<CharacterParser<Test>> {
    using self_t = CharacterParser;
    template <class ScannerT>
    struct result {
        using type = typename sp::match_result<ScannerT, sp::nil_t>::type;
    };

    explicit CharacterParser(Test test) : test(test) {}

    // A template over the scanner, so that one object serves both under the white space skipper
    // and inside lexeme_d, where nothing is skipped.
    template <class ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const {
        // at_end comes first for two reasons: with a skipping scanner it moves past white space,
        // so that start lies on the character itself, and it prevents reading beyond the last
        // character.
        if (scan.at_end() || !test(static_cast<unsigned char>(*scan)))
            return scan.no_match();
        auto const start = scan.first;
        ++scan.first;
        return scan.create_match(1, sp::nil_t(), start, scan.first);
    }

    Test test;
};

template <class Test>
CharacterParser<Test> characterWhere(Test test) {
    return CharacterParser<Test>(test);
}

auto const letter = characterWhere([](unsigned char c) { return std::isalpha(c) != 0; });
auto const letterOrDigit = characterWhere([](unsigned char c) { return std::isalnum(c) != 0; });
auto const digit = characterWhere([](unsigned char c) { return std::isdigit(c) != 0; });
auto const anyCharacter = characterWhere([](unsigned char) { return true; });
auto const dot = sp::str_p(".");
auto const equals = sp::str_p("=");
auto const comma = sp::str_p(",");

}  // namespace

// The rules refer to one another and to the parser's fields, so the grammar is built once, in
// place, and never moves.
struct NyxLogPropertyParser::Grammar {
    explicit Grammar(NyxLogPropertyParser& parser);

    // Semantic actions: each keeps the matched text in a field of the parser.
    auto keep(NyxSharedPtr<NyxString>& field) {
        return [&field](char const* first, char const* last) { field = textOf(first, last); };
    }
    auto keepTrimmed(NyxSharedPtr<NyxString>& field) {
        return
            [&field](char const* first, char const* last) { field = trimmedTextOf(first, last); };
    }
    auto keepName(NyxLogPropertyParseActor::Names& names) {
        return
            [&names](char const* first, char const* last) { names.push_back(textOf(first, last)); };
    }
    // Makes the report of a form that matched; it is given once the whole line has matched.
    auto report(std::function<void(NyxLogPropertyParser&)> callback) {
        // Runs as soon as a form matches, when the rest of the line is still unread, so it stores
        // the call instead of making it. The lambda holds this, which relies on the grammar
        // staying in place.
        return [this, callback](char const*, char const*) {
            m_parser.m_report = [this, callback] { callback(m_parser); };
        };
    }

    NyxLogPropertyParser& m_parser;
    // The prefix parser points into this string and does not copy it, so it must live as long as
    // the rules and stay unchanged once they are built.
    std::string m_prefix;
    Rule name, loggerName, level, loggerLevel, boolean, className, value, option;
    Rule debug, threshold, rootLogger, logger, additivity;
    Rule appenderClass, layoutClass, layoutOption, appenderOption, appender, property, line;
};

NyxLogPropertyParser::Grammar::Grammar(NyxLogPropertyParser& parser) : m_parser(parser) {
    auto const utf8 = parser.m_prefix->toUTF8();
    m_prefix.assign(utf8->data() ? utf8->data() : "", utf8->length());
    // as_lower_d lowers the input but not the pattern, so a prefix "NyxLog" has to become "nyxlog"
    // or it would never match.
    for (char& c : m_prefix)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    NyxLogPropertyParser& p = parser;

    // Between the characters of a name white space is skipped, and it stays in the name.
    name = letter >> *letterOrDigit;
    loggerName = name >> *(dot >> name);
    level = keyword("all") | keyword("debug") | keyword("info") | keyword("warn") |
            keyword("error") | keyword("fatal") | keyword("off");
    loggerLevel = level | keyword("inherited") | keyword("null");
    boolean = keyword("true") | keyword("false");
    // Built from letter and digit instead of name, because a Rule accepts just the phrase scanner
    // and cannot stand inside lexeme_d. The first form wants exactly one blank after "class" and a
    // letter straight after it. The kept text includes the leading "class " or digits.
    className = (sp::lexeme_d[keyword("class ") >> letter] >> *letterOrDigit) |
                (sp::lexeme_d[*digit >> letter] >> *letterOrDigit);
    value = *anyCharacter;
    // A difference refuses a name only if the keyword matches at least as much of it: "layout" is
    // refused, 6 characters against 6, while "layoutStyle" passes, 11 against 6.
    option = name - keyword("layout");

    // For "rootlogger=debug, A1, A2" the level text is "debug" and the names are A1 and A2. The
    // list ends the rule, so no name is added by an attempt that is later given up.
    rootLogger = keyword("rootlogger") >> equals >> !level[keep(p.m_currLevel)] >>
                 *(comma >> name[keepName(p.m_appenderNames)]);
    logger = keyword("logger") >> dot >> loggerName[keep(p.m_currLogger)] >> equals >>
             !loggerLevel[keep(p.m_currLevel)] >> *(comma >> name[keepName(p.m_appenderNames)]);
    additivity = keyword("additivity") >> dot >> loggerName[keep(p.m_currLogger)] >> equals >>
                 boolean[keep(p.m_value)];
    debug = keyword("debug") >> equals >> boolean[keep(p.m_value)];
    threshold = keyword("threshold") >> equals >> level[keep(p.m_value)];
    appenderClass = equals >> className[keep(p.m_value)];
    layoutClass = dot >> keyword("layout") >> equals >> className[keep(p.m_value)];
    layoutOption = dot >> keyword("layout") >> dot >> name[keep(p.m_currOption)] >> equals >>
                   value[keepTrimmed(p.m_value)];
    appenderOption = dot >> option[keep(p.m_currOption)] >> equals >> value[keepTrimmed(p.m_value)];

    using Parser = NyxLogPropertyParser;
    // Forms are tried in this order and the first match wins. An attempt that fails midway may
    // leave m_currOption set, which does no harm, as the next form to use it assigns it anew.
    appender = keyword("appender") >> dot >> name[keep(p.m_currAppender)] >>
               (appenderClass[report([](Parser& q) {
                    q.m_actor.handleAppenderConfig(q.m_currAppender, q.m_value);
                })] |
                layoutClass[report(
                    [](Parser& q) { q.m_actor.handleLayoutConfig(q.m_currAppender, q.m_value); })] |
                layoutOption[report([](Parser& q) {
                    q.m_actor.handleLayoutOption(q.m_currAppender, q.m_currOption, q.m_value);
                })] |
                appenderOption[report([](Parser& q) {
                    q.m_actor.handleAppenderOption(q.m_currAppender, q.m_currOption, q.m_value);
                })]);
    property =
        sp::as_lower_d[sp::str_p(m_prefix.c_str())] >> dot >>
        (debug[report([](Parser& q) { q.m_actor.handleInternalDebug(flagOf(q.m_value)); })] |
         threshold[report([](Parser& q) { q.m_actor.handleHierarchyThresh(levelOf(q.m_value)); })] |
         rootLogger[report([](Parser& q) {
             q.m_actor.handleRootLoggerConfig(levelOf(q.m_currLevel), q.m_appenderNames);
         })] |
         logger[report([](Parser& q) {
             // An empty text means the line gave no level, as in "logger.db=, A1"; reset makes
             // sure it is not the level of an earlier line.
             bool const hasLevel = !q.m_currLevel->isEmpty();
             NyxLogLevel const level = hasLevel ? levelOf(q.m_currLevel) : NyxLogLevel::Inherit;
             // The pointer refers to a local variable, so the actor may not keep it beyond the
             // call.
             q.m_actor.handleLoggerConfig(q.m_currLogger, hasLevel ? &level : nullptr,
                                          q.m_appenderNames);
         })] |
         additivity[report([](Parser& q) {
             q.m_actor.handleLoggerAdditivity(q.m_currLogger, flagOf(q.m_value));
         })] |
         appender);

    // The closing end_p skips the white space at the end of the line.
    line = (sp::end_p | (sp::str_p("#") >> *anyCharacter) | property) >> sp::end_p;
}

NyxLogPropertyParser::NyxLogPropertyParser(NyxSharedPtr<NyxString> prefix,
                                           NyxSharedPtr<NyxLogPropertyParseActor> actor)
    : NyxLogPropertyParser(prefix, *actor) {
    m_keptActor = actor;
}

NyxLogPropertyParser::NyxLogPropertyParser(NyxSharedPtr<NyxString> prefix,
                                           NyxLogPropertyParseActor& actor)
    : m_prefix(NyxString::make(NyxString::ConstPtr(prefix))), m_actor(actor) {
    reset();
}

// Defined here because unique_ptr needs the complete Grammar type to delete it, and the header
// just declares it.
NyxLogPropertyParser::~NyxLogPropertyParser() = default;

void NyxLogPropertyParser::reset() {
    m_currLogger = NyxString::make("");
    m_currAppender = NyxString::make("");
    m_currOption = NyxString::make("");
    m_currLevel = NyxString::make("");
    m_value = NyxString::make("");
    m_appenderNames.clear();
    m_report = nullptr;
}

bool NyxLogPropertyParser::parseLine(std::string const& text) {
    if (!m_grammar)
        m_grammar = std::make_unique<Grammar>(*this);
    // Needed even though the method also resets at its end: when the report throws, that later
    // reset is passed over and the fields still hold the failed line.
    reset();
    char const* const first = text.data();
    bool const whole = sp::parse(first, first + text.size(), m_grammar->line, sp::space_p).full;
    // A blank or comment line matches with no report set. In "nyxlog.debug=true x" a report is
    // set, but the "x" keeps the line from matching whole, so it is not made.
    if (whole && m_report)
        m_report();
    reset();
    return whole;
}

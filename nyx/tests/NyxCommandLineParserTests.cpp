/*
 * Drives NyxCommandLineParser through a small subclass that knows two options. parse() offers the
 * arguments after the program name to handleArgument, which returns 1 for an option it took and 0
 * for one it does not know; the latter ends in an exception. An option with a value pulls that
 * value in itself, so parsing resumes behind it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nyx/Common/NyxCommandLineParser.h"
#include "nyx/Errors/NyxException.h"

namespace {

NyxSharedPtr<NyxString const> str(char const* text) { return NyxString::make(text); }
// Null bytes become an empty text, because a std::string must not be built from a null pointer.
std::string text(NyxSharedPtr<NyxString const> const& string) {
    char const* bytes = string->toUTF8()->data();
    return bytes ? bytes : "";
}

// Knows -v/--verbose and -f/--file with a value that must not look like an option.
class Options : public NyxCommandLineParser {
public:
    using NyxCommandLineParser::NyxCommandLineParser;
    bool verbose = false;
    std::string file;

protected:
    int handleArgument() override {
        if (isArgument(str("v"), str("verbose"))) {
            verbose = true;
            return 1;
        }
        if (isArgument(str("f"), str("file"))) {
            // The check for a next argument comes first, so its text is examined just when there
            // is one.
            if (!hasNextArgument() || nextArgumentStartsWith(str("-")))
                fail(str("a file name is needed"));
            // This makes the value the current argument; reading currentArgument() before it would
            // give the option itself.
            extractNextArgument();
            file = text(currentArgument());
            return 1;
        }
        return 0;
    }
};

// Returns the failure text, or an empty string when parsing succeeds.
std::string failureOf(std::vector<char const*> arguments) {
    Options options(static_cast<int>(arguments.size()), arguments.data());
    try {
        options.parse();
    } catch (NyxCommandLineParserException const& failure) {
        return text(failure.what());
    }
    return "";
}

}  // namespace

TEST(CommandLineParser, OptionsAndTheirValuesAreTakenInTurn) {
    std::vector<char const*> arguments{"tool", "-v", "--file", "a.txt"};
    Options options(4, arguments.data());
    options.parse();
    EXPECT_TRUE(options.verbose);
    EXPECT_EQ(options.file, "a.txt");
    EXPECT_EQ(options.hasNextArgument(), 0);
}

TEST(CommandLineParser, UnknownOrMalformedArgumentsFail) {
    EXPECT_EQ(failureOf({"tool", "-x"}), "While parsing option -x,\nUnknown option");
    // The dashes are part of the match: two with the short name, or one with the long name, are
    // unknown.
    EXPECT_EQ(failureOf({"tool", "--v"}), "While parsing option --v,\nUnknown option");
    EXPECT_EQ(failureOf({"tool", "-verbose"}), "While parsing option -verbose,\nUnknown option");
    EXPECT_EQ(failureOf({"tool", "-f"}), "While parsing option -f,\na file name is needed");
    // The value is refused before it is extracted, so the message still names -f.
    EXPECT_EQ(failureOf({"tool", "-f", "-v"}), "While parsing option -f,\na file name is needed");
    EXPECT_EQ(failureOf({"tool", "", "-v"}), "");  // an empty argument is passed over
}

TEST(CommandLineParser, NothingToParseAfterTheProgramName) {
    std::vector<char const*> arguments{"tool"};
    Options options(1, arguments.data());
    options.parse();
    EXPECT_STREQ(options.programName(), "tool");
    // Going past the last argument leaves an empty current argument.
    options.extractNextArgument();
    EXPECT_EQ(text(options.currentArgument()), "");
    // The count decides, not the array: with 0 there is no program name although the array holds
    // one.
    Options none(0, arguments.data());
    EXPECT_EQ(none.programName(), nullptr);
}

#pragma once
// Base of programs that read options from their command line. The arguments after the program
// name wait in a queue; parse() takes them one by one and hands each to the subclass's
// handleArgument, which compares it with its options (isArgument) and takes option values from the
// same queue. An argument nobody handles ends the parse with NyxCommandLineParserException.

#include <deque>

#include "nyx/Common/NyxString.h"

class NyxCommandLineParser : public virtual NyxObject {
public:
    using Argument = NyxSharedPtr<NyxString const>;

    // The vector is not copied and must outlive the parser.
    NyxCommandLineParser(int count, char const** vector);
    ~NyxCommandLineParser() override;

    char const* programName() const;
    // Appends the arguments after the program name to the queue.
    void resetArguments();
    int hasNextArgument() const;
    // The front of the queue becomes the current argument; an empty string when the queue is empty.
    void extractNextArgument();
    Argument currentArgument() const;
    // 1 when the next argument begins with the text.
    int nextArgumentStartsWith(Argument const& text) const;
    // 1 when the current argument is "-" + the short form or "--" + the long form, exactly.
    int isArgument(Argument const& shortForm, Argument const& longForm) const;
    // Throws NyxCommandLineParserException naming the current argument and the reason.
    [[noreturn]] void fail(Argument const& reason) const;
    void parse();

protected:
    // Non-zero when the subclass has handled the current argument.
    virtual int handleArgument() = 0;

private:
    bool currentIs(char const* prefix, Argument const& name) const;

    int m_count;
    char const** m_vector;
    std::deque<Argument> m_remaining;
    Argument m_current;
};

#include "nyx/Common/NyxCommandLineParser.h"

#include "nyx/Errors/NyxException.h"

NyxCommandLineParser::NyxCommandLineParser(int count, char const** vector) : m_count(count), m_vector(vector) {
    resetArguments();
}

NyxCommandLineParser::~NyxCommandLineParser() = default;

char const* NyxCommandLineParser::programName() const { return m_count > 0 ? m_vector[0] : nullptr; }

void NyxCommandLineParser::resetArguments() {
    for (int i = 1; i < m_count; ++i)
        m_remaining.push_back(NyxString::make(m_vector[i]));
}

int NyxCommandLineParser::hasNextArgument() const { return m_remaining.empty() ? 0 : 1; }

void NyxCommandLineParser::extractNextArgument() {
    m_current = NyxString::make("");
    if (m_remaining.empty())
        return;
    m_current = m_remaining.front();
    m_remaining.pop_front();
}

NyxCommandLineParser::Argument NyxCommandLineParser::currentArgument() const { return m_current; }

int NyxCommandLineParser::nextArgumentStartsWith(Argument const& text) const {
    if (m_remaining.empty())
        return 0;
    return m_remaining.front()->substring(0, text->length())->compare(text) == 0 ? 1 : 0;
}

bool NyxCommandLineParser::currentIs(char const* prefix, Argument const& name) const {
    auto option = NyxString::make(prefix);
    option->append(name);
    return m_current && m_current->compare(option) == 0;
}

int NyxCommandLineParser::isArgument(Argument const& shortForm, Argument const& longForm) const {
    return currentIs("-", shortForm) || currentIs("--", longForm) ? 1 : 0;
}

void NyxCommandLineParser::fail(Argument const& reason) const {
    auto message = NyxString::make("While parsing option ");
    if (m_current)
        message->append(m_current);
    message->append(NyxString::make(",\n"));
    message->append(reason);
    throw NyxCommandLineParserException(message);
}

void NyxCommandLineParser::parse() {
    while (hasNextArgument()) {
        extractNextArgument();
        if (!handleArgument() && !m_current->isEmpty())
            fail(NyxString::make("Unknown option"));
    }
}

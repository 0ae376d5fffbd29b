/*
 * Supplies what the parser and value tree tests share: builders for small trees, readers that turn
 * errors, strings and trees into std::string, and streams to parse from. A test usually builds or
 * parses a tree and compares its generated text. ScriptedStream stands in where the sequence of
 * reads matters; its steps are queued by chained calls and used up by reading, so each script
 * plays once.
 */
#pragma once

#include "kvb/KVBBool.h"
#include "kvb/KVBDouble.h"
#include "kvb/KVBErrors.h"
#include "kvb/KVBInteger.h"
#include "kvb/KVBJSONGenerator.h"
#include "kvb/KVBJSONParser.h"
#include "kvb/KVBList.h"
#include "kvb/KVBMap.h"
#include "kvb/KVBNull.h"
#include "kvb/KVBString.h"

#include "nyx/Streams/NyxBufferStream.h"

#include <deque>
#include <initializer_list>
#include <string>
#include <utility>

// Builders for small trees.
using Value = NyxSharedPtr<KVBObject>;

inline Value integer(std::int64_t value) { return Value(new KVBInteger(value)); }
inline Value real(double value) { return Value(new KVBDouble(value)); }
// Takes an int because KVBBool keeps the number it is given: 5 stays 5.
inline Value boolean(int value) { return Value(new KVBBool(value)); }
inline Value null() { return Value(new KVBNull()); }
inline Value text(char const* value) { return Value(new KVBString(value)); }

inline NyxSharedPtr<KVBList> list(std::initializer_list<Value> items)
{
    NyxSharedPtr<KVBList> made(new KVBList());
    for (auto const& item : items)
        made->append(item);
    return made;
}

// Goes through KVBMap::add, so of a repeated name the first value stays, and an entry with a null
// value is left out without notice.
inline NyxSharedPtr<KVBMap> map(std::initializer_list<std::pair<char const*, Value>> entries)
{
    NyxSharedPtr<KVBMap> made(new KVBMap());
    for (auto const& [name, value] : entries)
        made->add(name, value);
    return made;
}

inline std::string codeOf(NyxError const& error)
{
    return error.error();
}

inline std::string utf8(NyxSharedPtr<NyxString> const& value)
{
    auto const bytes = value->toUTF8();
    // An empty string may have no data pointer, and std::string must not be built from a null one.
    return bytes->data() ? std::string(bytes->data(), bytes->length()) : std::string();
}

// The generator's text for `value`, or "<error CODE>".
inline std::string json(Value const& value)
{
    NyxError error;
    NyxSharedPtr<NyxBuffer<char>> out = KVBJSONGenerator().generate(value, error);
    if (!out.get())
        return "<error " + codeOf(error) + ">";
    return std::string(out->data(), out->length());
}

// Passes the size along, so NUL bytes reach the parser. Callers parse within the expression that
// creates the stream, which keeps the bytes alive during the reading.
inline NyxSharedPtr<NyxStream> streamOf(std::string const& bytes)
{
    return NyxSharedPtr<NyxStream>(new NyxBufferStream<char>(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
}

// A stream that plays back a script: chunks of bytes (each handed out by as many reads as the
// caller's buffer needs), bare read results (0 or -1), and failures that set an error.
class ScriptedStream : public NyxStream {
public:
    // The chunk must not be empty: an empty one would be played as a bare result of 1 with nothing
    // written to the buffer.
    NyxSharedPtr<ScriptedStream> bytes(std::string chunk) { return then({std::move(chunk), 1, nullptr}); }
    NyxSharedPtr<ScriptedStream> result(int value) { return then({{}, value, nullptr}); }
    NyxSharedPtr<ScriptedStream> failure(char const* code) { return then({{}, -1, code}); }

    // Counts calls to readImpl, including those made after the script has run out.
    int reads = 0;

protected:
    int readImpl(void* buffer, unsigned length, NyxError& error) override
    {
        ++reads;
        if (m_steps.empty())
            return -1;
        Step& step = m_steps.front();
        if (step.failure)
            error = NyxError(step.failure);
        if (step.chunk.empty()) {
            // Copied first, because step refers to the element that pop_front destroys.
            int const value = step.result;
            m_steps.pop_front();
            return value;
        }
        // A chunk larger than the buffer stays at the front with its rest: "2]" read one byte at a
        // time gives "2", then "]".
        std::size_t const count = std::min<std::size_t>(length, step.chunk.size());
        step.chunk.copy(static_cast<char*>(buffer), count);
        step.chunk.erase(0, count);
        if (step.chunk.empty())
            m_steps.pop_front();
        return static_cast<int>(count);
    }

private:
    struct Step {
        std::string chunk;
        int result;
        char const* failure;
    };

    NyxSharedPtr<ScriptedStream> then(Step step)
    {
        m_steps.push_back(std::move(step));
        // Making another pointer from this relies on the reference count living in the object; a
        // separate count for each pointer would delete it twice.
        return NyxSharedPtr<ScriptedStream>(this);
    }

    std::deque<Step> m_steps;
};

inline NyxSharedPtr<ScriptedStream> script()
{
    return NyxSharedPtr<ScriptedStream>(new ScriptedStream());
}

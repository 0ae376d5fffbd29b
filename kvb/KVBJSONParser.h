#pragma once

#include "kvb/KVBParser.h"

#include <string>

// Reads a stream to its end and parses all its bytes as one JSON text of RFC 8259, strictly: every
// text the grammar allows, and nothing else. Errors: KVB.0102 for a stream that ends with nothing
// read, KVB.0103 for one that has nothing yet or text that ends inside a value, KVB.0104 for
// containers nested deeper than maxDepth, KVB.0105 for a key holding an escaped NUL (valid JSON,
// but a map's keys are NUL-terminated texts), KVB.0101 for anything else that is not exactly one
// JSON value (trailing text, a NUL byte anywhere, leading zeros, a point or exponent without
// digits, control characters in strings, single quotes, bad escapes, ill-formed UTF-8, escapes of
// lone surrogates, numbers out of the double range); errors of the stream itself stay as it set
// them. An escaped NUL in a string value is kept (the foundation string of such a value ends
// there). Integers beyond the signed 64-bit range read as doubles. Within one tree all nulls
// are one shared value, and so are all trues and all falses.
class KVBJSONParser : public virtual KVBParser {
public:
    // The deepest nesting of arrays and objects that a text may have.
    static constexpr unsigned maxDepth = 64;

    ~KVBJSONParser() override = default;
    NyxSharedPtr<KVBObject> parse(NyxSharedPtr<NyxStream> const& stream, NyxSharedPtr<NyxString>& text,
                                  NyxError& error) override;

    // Parses all of `text` into a new tree.
    static NyxSharedPtr<KVBObject> parseText(std::string text, NyxError& error);
};

#pragma once

#include "kvb/KVBParser.h"

#include <string>

// Reads a stream to its end and parses the text as one JSON value. Errors: KVB.0102 for a stream
// that ends with nothing read, KVB.0103 for one that has nothing yet or text that ends inside a
// value, KVB.0101 for anything that is not exactly one JSON value (trailing text, bad escapes,
// ill-formed UTF-8, escapes of lone surrogates or of NUL, numbers out of the double range,
// nesting deeper than json-c's limit of 32 levels); errors of the stream itself stay as it set
// them. Integers beyond the signed 64-bit range read as doubles. Within one tree all nulls are
// one shared value, and so are all trues and all falses.
class KVBJSONParser : public virtual KVBParser {
public:
    ~KVBJSONParser() override = default;
    NyxSharedPtr<KVBObject> parse(NyxSharedPtr<NyxStream> const& stream, NyxSharedPtr<NyxString>& text,
                                  NyxError& error) override;

    // Parses a whole text (a NUL byte ends it, as in a C string) into a new tree.
    static NyxSharedPtr<KVBObject> parseText(std::string const& text, NyxError& error);
};

#pragma once

#include "kvb/KVBGenerator.h"

#include "nyx/Common/NyxString.h"

#include <string>

// Writes a value tree as indented JSON text: containers open on their line, each item or entry on
// a line of its own, indented by two spaces per level; no newline after the last line. A null
// reference, in a list or anywhere else, is written as null. Doubles are written in their
// shortest form that reads back to the same double, always with a point or an exponent so that
// they read back as doubles; NaN and infinities have no JSON form and are refused with FND.0002.
class KVBJSONGenerator : public KVBGenerator {
public:
    static constexpr char const* prettyPrintIndentString = "  ";

    ~KVBJSONGenerator() override = default;
    NyxSharedPtr<NyxBuffer<char>> generate(NyxSharedPtr<KVBObject> const& value, NyxError& error) override;

    // Appends `value` to `buffer` indented `depth` times, preceded by `name` unless `parent` is a
    // list: "name": inside a map, "name" = elsewhere. False when a double has no JSON form (what was
    // written up to it stays in the buffer).
    static bool kvbToJSON(NyxSharedPtr<NyxBuffer<char>> const& buffer, NyxSharedPtr<NyxString> const& name,
                          NyxSharedPtr<KVBObject> const& parent, NyxSharedPtr<KVBObject> const& value, int depth);

    // Appends the JSON text of `value` for a description: as generate() writes it, with NaN and
    // infinities spelt out instead of refused.
    static void appendJSON(std::string& text, KVBObject const& value);

protected:
    // The JSON text of `value` in `text`; false with `error` set when it has none.
    static bool writeText(KVBObject const* value, std::string& text, NyxError& error);
};

#pragma once
// What the program asks of libphonenumber: a typed number read as the library reads it, and the
// regions it knows. It lives in a module of its own, libParlanePhoneNumbers.so among the
// program's libraries, that the program loads at the first number it must read: the library, its
// dependencies and its metadata (some megabytes) are not in a program that meets no number. A
// program that links the module (the tests, the benchmarks) finds it loaded.
//
// The interface holds only standard types and inline members, so that the module needs nothing
// of the program.

#include <optional>
#include <string>
#include <vector>

class PrlPhoneNumberLibrary {
public:
    struct Number {
        // The country code and the national number (E.164 without its "+"), any national prefix
        // written after the country code ("+44 (0)20 ...") dropped; never the extension.
        std::string digits;
        std::string extension;  // empty without one
        bool valid = false;     // a number that can exist in its country
        // A valid number's international form ("+33 6 12 34 56 78"), without the extension.
        std::string internationalForm;
    };
    // A region and what dialling in it takes.
    struct Region {
        std::string code;  // ISO 3166 code, upper case
        int countryCode = 0;
        std::string nationalPrefix;       // empty when the region has none
        std::string internationalPrefix;  // empty when the region has no one prefix
    };

    virtual ~PrlPhoneNumberLibrary() = default;
    // The number in a typed text dialled in the region (upper-case ISO code; a text that begins
    // with "+" needs none: "ZZ"); none when the library finds no number in it.
    virtual std::optional<Number> read(std::string const& text, std::string const& region) const = 0;
    virtual std::vector<Region> regions() const = 0;

    // The module, loaded at the first call; a program that cannot load it ends with the loader's
    // reason.
    static PrlPhoneNumberLibrary const& shared();
};

// The module's one entry point, by this name.
extern "C" PrlPhoneNumberLibrary const* parlane_phone_numbers();

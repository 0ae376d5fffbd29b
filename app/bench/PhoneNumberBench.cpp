// Normalising 100,000 typed phone numbers in mixed forms for a home country of code 44, beside
// libphonenumber parsing the same numbers for the same region and formatting them in E.164,
// taking turns in one run.

#include <benchmark/benchmark.h>

#include <phonenumbers/phonenumberutil.h>

#include <string>
#include <vector>

#include "app/ContentFeeds/PrlCountriesCache.h"
#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"
#include "testing/BenchPairs.h"

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

// Builds one list of typed texts, kept as QString for the program's helper and as std::string for
// the library, so that neither side pays for converting its input while timed. Both lambdas walk
// their list in the same order and reuse their output objects from number to number.
constexpr int typedCount = 100000;

struct TypedNumbers {
    std::vector<QString> ours;
    std::vector<std::string> peer;

    TypedNumbers()
    {
        char const* const forms[] = {
            "020 7946 %04d", "+44 20 7946 %04d", "(020) 7946-%04d", "0049 30 765 %04d", "+1 (415) 555-%04d",
            "07700 90%04d",  "0161.496.%04d",    "00 1 212 555 %04d", "+49 (0)30 765%04d",  " 0800 FLOW%04d ",
        };
        for (int i = 0; i < typedCount; ++i) {
            char typed[64];
            // The form follows the last digit of i and the number its last four: 12345 takes form
            // 5 and 2345, giving "07700 902345". As 10 divides 10,000, the texts repeat after
            // 10,000, so each occurs ten times.
            std::snprintf(typed, sizeof typed, forms[i % std::size(forms)], i % 10000);
            ours.push_back(QString::fromUtf8(typed));
            peer.emplace_back(typed);
        }
    }
};

void BM_NormalizeTypedNumbers(benchmark::State& state)
{
    static TypedNumbers const numbers;
    PrlCountry home;
    home.shortName = "gb";
    home.countryCode = 44;
    // The forms include numbers beginning with 00 and with a single 0, so the home country needs
    // both prefixes.
    home.internationalDialingCodes = {"00"};
    home.nationalDialingCodes = {"0"};
    std::optional<PrlCountry> const homeCountry = home;
    PhoneNumberUtil const& util = *PhoneNumberUtil::GetInstance();
    // Both sides add to this one total; it keeps their results in use and is not a comparison
    // between them.
    std::size_t made = 0;
    benchpairs::takeTurns(
        state, "phone numbers normalised", "numbers/s", typedCount,
        [&] {
            QString number;
            QString pretty;
            for (QString const& typed : numbers.ours)
                made += PrlPhoneNumberHelpers::normalizePhoneNumber(typed, homeCountry, &number, &pretty);
            benchmark::DoNotOptimize(number);
        },
        [&] {
            PhoneNumber parsed;
            std::string formatted;
            for (std::string const& typed : numbers.peer) {
                // A text that does not parse is neither formatted nor counted.
                if (util.Parse(typed, "GB", &parsed) == PhoneNumberUtil::NO_PARSING_ERROR) {
                    util.Format(parsed, PhoneNumberUtil::E164, &formatted);
                    ++made;
                }
            }
            benchmark::DoNotOptimize(formatted);
        });
    benchmark::DoNotOptimize(made);
}
BENCHMARK(BM_NormalizeTypedNumbers)->Unit(benchmark::kMillisecond);

} // namespace

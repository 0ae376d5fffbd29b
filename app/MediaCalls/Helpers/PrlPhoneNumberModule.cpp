// The phone numbers' module over libphonenumber (PrlPhoneNumberLibrary.h).

#include "app/MediaCalls/Helpers/PrlPhoneNumberLibrary.h"

#include <phonenumbers/phonenumberutil.h>

#include <set>

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

class PhoneNumbers final : public PrlPhoneNumberLibrary {
public:
    std::optional<Number> read(std::string const& text, std::string const& region) const override
    {
        PhoneNumber parsed;
        if (m_util.Parse(text, region, &parsed) != PhoneNumberUtil::NO_PARSING_ERROR)
            return std::nullopt;
        Number number;
        number.extension = parsed.extension();
        parsed.clear_extension();
        m_util.Format(parsed, PhoneNumberUtil::E164, &number.digits);
        number.digits.erase(0, 1);  // the "+"
        number.valid = m_util.IsValidNumber(parsed);
        if (number.valid)
            m_util.Format(parsed, PhoneNumberUtil::INTERNATIONAL, &number.internationalForm);
        return number;
    }

    std::vector<Region> regions() const override
    {
        std::set<std::string> codes;
        m_util.GetSupportedRegions(&codes);
        std::vector<Region> regions;
        for (std::string const& code : codes) {
            Region region{code, m_util.GetCountryCodeForRegion(code), {}, {}};
            m_util.GetNddPrefixForRegion(code, true, &region.nationalPrefix);
            region.internationalPrefix = internationalPrefix(region);
            regions.push_back(std::move(region));
        }
        return regions;
    }

private:
    // The prefix that a number of another country takes when dialled in the region: what comes
    // before its country code ("011 44 20 7946 0000"); none where the region has no one prefix
    // (the number then reads "+44 ...").
    std::string internationalPrefix(Region const& region) const
    {
        PhoneNumber foreign;
        foreign.set_country_code(region.countryCode == 44 ? 1 : 44);
        foreign.set_national_number(region.countryCode == 44 ? 4155550182ULL : 2079460000ULL);
        std::string dialled;
        m_util.FormatOutOfCountryCallingNumber(foreign, region.code, &dialled);
        std::string prefix;
        for (char const c : dialled) {
            if (c == ' ' || c == '+')
                break;
            if (c >= '0' && c <= '9')
                prefix += c;  // a "~" (wait for a second tone) is no digit to dial here
        }
        return dialled.find(' ') == std::string::npos ? std::string() : prefix;
    }

    PhoneNumberUtil const& m_util = *PhoneNumberUtil::GetInstance();
};

} // namespace

extern "C" __attribute__((visibility("default"))) PrlPhoneNumberLibrary const* parlane_phone_numbers()
{
    static PhoneNumbers const library;
    return &library;
}

#include "kalo/Modules/Filters/KALOFilteringModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Util/KALOStringConversions.h"
#include "orvcl/sys/text.h"

#include <string>

using namespace kalo_modules;

namespace {

NyxSharedPtr<NyxString> attribute(NyxXMLNode const& node, char const* name)
{
    return node.getAttributeValue(NyxString::make(name));
}

bool isNamed(NyxXMLNode const& node, char const* name)
{
    return node.getName()->compare(NyxString::make(name)) == 0;
}

bool isMarker(unsigned int key)
{
    return key >= KALO_FLD_START_OF_RECORD && key <= KALO_FLD_END_OF_LIST;
}

// The rule an element gives, or null when it gives none.
NyxSharedPtr<KALOFilterInfo> ruleOf(NyxXMLNode const& element)
{
    bool const replace = isNamed(element, "replace");
    if (!replace && !isNamed(element, "match"))
        return {};
    NyxSharedPtr<KALOFilterInfo> rule(new KALOFilterInfo);
    NyxSharedPtr<NyxString> pattern = attribute(element, "pattern");
    if (replace) {
        rule->replacement = attribute(element, "with");
        if (!hasText(pattern) || !hasText(rule->replacement))
            return {};
    }
    NyxSharedPtr<NyxString> type = attribute(element, "type");
    if (pattern && type && type->compare(NyxString::make("hex")) == 0)
        pattern = ParseHexRepresentation(pattern);
    if (!hasText(pattern))
        return {};
    for (NyxSharedPtr<NyxString> const& code : splitAtCommas(attribute(element, "command")))
        rule->serviceCodes.insert(static_cast<std::uint16_t>(StrToIntegerValue(code)));
    rule->fieldKey = StrToIntegerValue(attribute(element, "field"));
    rule->options = StrToIntegerValue(attribute(element, "flags"));
    rule->expression = pattern;

    int flags = 0;
    if (rule->options & KALOFilterInfo::CaseInsensitive)
        flags |= PatmatchRegex::CaseInsensitive;
    if (rule->options & KALOFilterInfo::Multiline)
        flags |= PatmatchRegex::Multiline;
    rule->regex = NyxSharedPtr<PatmatchRegex>(new PatmatchRegex);
    NyxError error;
    if (!rule->regex->compile(NyxSharedPtr<NyxString const>(pattern), flags, error))
        return {};
    rule->regex->setLimits(KALOFilteringModule::s_matchLimit, KALOFilteringModule::s_depthLimit);
    return rule;
}

}  // namespace

NyxSharedPtr<NyxString> ParseHexRepresentation(NyxSharedPtr<NyxString const> const& text)
{
    if (!text)
        return NyxString::make("");
    if (text->length() % 2)
        return NyxString::make(text);
    NyxSharedPtr<NyxBuffer<char> const> ascii = text->toUTF8();
    std::string bytes;
    for (unsigned int i = 0; i + 1 < ascii->length(); i += 2) {
        int const high = get_hex_value(ascii->data()[i]);
        int const low = get_hex_value(ascii->data()[i + 1]);
        if (high < 0 || low < 0)
            return {};
        char const byte = static_cast<char>(high * 16 + low);
        if (byte == 0)
            break;
        bytes += byte;
    }
    return NyxString::make(bytes.c_str());
}

KALOFilteringModule::KALOFilteringModule() : KALOModule(NyxString::make(KALO_MODULE_NAME)) {}

void KALOFilteringModule::setServiceAccess(NyxWeakPtr<IServiceAccess> access)
{
    m_link.link(access, NyxSharedPtr<IKALOMessageFilter>(
                            new KALOModuleMessageFilter<KALOFilteringModule>(NyxWeakPtr<KALOFilteringModule>(this))));
}

void KALOFilteringModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (message && message->header.service == SVC_SECURITY_REFRESH_CACHE && message->header.status == SVC_STATUS_NOTIFY)
        handleSecurityRefreshCache();
}

void KALOFilteringModule::handleSecurityRefreshCache() const
{
    fireEvent([](KALOFilteringObserver& o) { o.onRefreshFilters(); });
}

void KALOFilteringModule::setFilters(NyxSharedPtr<NyxXMLNode> node)
{
    if (!node)
        return;
    m_filterList.clear();
    for (NyxSharedPtr<NyxXMLNode> const& child : node->childElements())  // one walk: an index walk was quadratic in the rules
        if (NyxSharedPtr<KALOFilterInfo> rule = ruleOf(*child))
            m_filterList.push_back(rule);
}

int KALOFilteringModule::filterMessage(NyxSharedPtr<KALOMessage> message) const
{
    if (!message)
        return 1;
    for (NyxSharedPtr<KALOFilterInfo> const& rule : m_filterList)
        if (!filterMessage(message, rule))
            return 0;
    return 1;
}

// A match that runs past the limits counts as no match, and leaves a value unchanged.
int KALOFilteringModule::filterMessage(NyxSharedPtr<KALOMessage> const& message, NyxSharedPtr<KALOFilterInfo> const& rule) const
{
    if (!rule->serviceCodes.empty() && !rule->serviceCodes.count(message->header.service))
        return 1;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        unsigned int const key = message->getFieldTypeAt(i);
        if (key != static_cast<unsigned int>(rule->fieldKey) || isMarker(key))
            continue;
        NyxSharedPtr<NyxString const> value = message->getFieldValueAt(i);
        NyxError error;
        if (!rule->replacement) {
            if (rule->regex->match(value, 0, error))
                return 0;
            continue;
        }
        int replaced = 0;
        NyxSharedPtr<NyxString> rewritten = rule->regex->replace(value, rule->replacement, 1, &replaced, error);
        if (replaced > 0 && error == NyxError()) {
            NyxSharedPtr<NyxBuffer<char> const> bytes = rewritten->toUTF8();
            message->setFieldDataAt(i, NyxSharedPtr<KALOBuffer>(new KALOBuffer(bytes->data(), bytes->length())));
        }
    }
    return 1;
}

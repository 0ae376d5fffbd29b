#pragma once
// Server-supplied rules over every received message, applied before any module sees it: a match
// rule drops a message when one of its fields matches, a replace rule rewrites the matching
// parts in place. The rules come as an XML list of "match" and "replace" elements; each pattern
// is compiled once, when the list is set, with bounds on the work of every match.

#include "kalo/Modules/Filters/KALOMessageFilterLink.h"
#include "kalo/Service/KALOModule.h"
#include "kalo/XML/NyxXMLNode.h"
#include "platform/Patmatch/PatmatchRegex.h"

#include <cstdint>
#include <set>
#include <vector>

class KALOFilteringObserver : public virtual NyxObject {
public:
    // The server asks for the rules to be fetched again.
    virtual void onRefreshFilters() = 0;
};

// One rule.
class KALOFilterInfo : public NyxObject {
public:
    enum Options { CaseInsensitive = 1, Multiline = 2 };

    std::set<std::uint16_t> serviceCodes;  // empty: every service
    int fieldKey = 0;
    NyxSharedPtr<NyxString> expression;
    NyxSharedPtr<NyxString> replacement;  // null for a match rule
    int options = 0;
    NyxSharedPtr<PatmatchRegex> regex;  // the expression, compiled
};

class KALOFilteringModule : public KALOModuleWithObserver<KALOFilteringObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.filtering";
    // The server's notice that the rules changed.
    static constexpr std::uint16_t SVC_SECURITY_REFRESH_CACHE = 201;
    // What one match of a rule may cost: engine steps and backtracking depth.
    static constexpr unsigned int s_matchLimit = 100000;
    static constexpr unsigned int s_depthLimit = 1000;

    KALOFilteringModule();

    void processMessage(NyxSharedPtr<KALOMessage> message) override;
    void setServiceAccess(NyxWeakPtr<IServiceAccess> access) override;

    // Replaces the rules by the node's accepted children; a null node keeps them. A rule whose
    // pattern is missing or does not compile is left out.
    void setFilters(NyxSharedPtr<NyxXMLNode> node);
    std::vector<NyxSharedPtr<KALOFilterInfo>> const& filters() const { return m_filterList; }

    // False when a rule drops the message; replace rules may rewrite it on the way.
    int filterMessage(NyxSharedPtr<KALOMessage> message) const;
    int filterMessage(NyxSharedPtr<KALOMessage> const& message, NyxSharedPtr<KALOFilterInfo> const& rule) const;

private:
    void handleSecurityRefreshCache() const;

    std::vector<NyxSharedPtr<KALOFilterInfo>> m_filterList;
    KALOMessageFilterLink m_link;
};

// A hex-coded pattern decoded as UTF-8 bytes, up to a decoded zero byte; text of odd length comes
// back unchanged. Null when a pair is not two hexadecimal digits.
NyxSharedPtr<NyxString> ParseHexRepresentation(NyxSharedPtr<NyxString const> const& text);

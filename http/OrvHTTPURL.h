#pragma once

#include "nyx/Common/NyxURL.h"

// A URL with a query string. The query string lives beside the path: parse splits it off at the
// first "?" and generate and fullPath put it back. No query string and an empty one differ: the
// latter still writes the "?".
class OrvHTTPURL : public virtual NyxURL {
public:
    OrvHTTPURL() = default;
    OrvHTTPURL(OrvHTTPURL const& other);
    OrvHTTPURL& operator=(OrvHTTPURL const&) = delete;
    ~OrvHTTPURL() override;

    // NyxURL's parse, then the path is split at its first "?" (past the path's first character).
    // A failed parse leaves the foundation's error and no query string.
    void parse(NyxSharedPtr<NyxString const> text, NyxError& error) override;
    // NyxURL's text, then "?" and the query string when one is set.
    NyxSharedPtr<NyxString> generate() const override;

    NyxSharedPtr<NyxString const> queryString() const { return m_queryString; }
    // None clears the query string; one leading "?" of the text is dropped.
    void setQueryString(NyxSharedPtr<NyxString const> query);
    // The path (empty when there is none), then "?" and the query string when one is set: the
    // request target of an HTTP request.
    NyxSharedPtr<NyxString> fullPath() const;

private:
    NyxSharedPtr<NyxString> m_queryString;
};

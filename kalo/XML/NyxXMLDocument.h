#pragma once
// An XML document: the document element itself, filled from XML text by loadXML.

#include "kalo/XML/NyxXMLNode.h"

struct XML_ParserStruct;

class NyxXMLDocument : public NyxXMLNode {
public:
    // Bounds on what one document accepts, so that outside text cannot exhaust the stack of the
    // recursive tree walks or the memory: elements nested deeper than kMaxDepth, and more than
    // kMaxBytes of UTF-8 text over all loadXML calls, fail the parse.
    static constexpr int kMaxDepth = 256;
    static constexpr size_t kMaxBytes = 32u * 1024 * 1024;

    NyxXMLDocument();
    ~NyxXMLDocument() override;

    // Parses the text; the document element becomes this document (its name, attributes and
    // children). The document must be held by a NyxSharedPtr. isFinal 1: the text is the whole
    // rest of the document (callers pass the whole text at once). preserveWhiteSpace 0 trims
    // character data: text ending at an end tag loses white space at both ends, text ending at a
    // start tag or CDATA section only at its start, and white space alone makes no node.
    // 1 when the text parsed; 0 for no text, empty text or malformed XML (see the error
    // accessors). What was built before an error stays in the tree. A document is parsed once:
    // a later call gives 0 ("parsing finished").
    int loadXML(NyxSharedPtr<NyxString const> const& text, int isFinal, int preserveWhiteSpace);
    // The same for text that is UTF-8 already, without a string object.
    int loadXML(std::string_view utf8, int isFinal, int preserveWhiteSpace);

    // The parser's error code, 0 when there was none.
    int getErrorCode() const;
    // The message for that error, such as "mismatched tag"; empty when there was none.
    NyxSharedPtr<NyxString> getErrorString() const;
    // The line the parser is at; after a failure the line of the error.
    int getLineNumber() const;

private:
    friend class NyxXMLParseInfo;

    // The parser, taken when a text first needs one; null when none could be made.
    XML_ParserStruct* parser();

    XML_ParserStruct* m_parser = nullptr;
    bool m_noParser = false; // making one failed
    size_t m_bytesParsed = 0;
    char const* m_limitExceeded = nullptr; // which bound stopped the parse, if one did
    // A text read without the parser: the line it ended on, and whether a later call was refused.
    int m_plainLines = 0;
    bool m_parsedAgain = false;
};

#include "kalo/XML/NyxXMLDocument.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

char const* const kTooDeep = "document nested too deeply";
char const* const kTooLarge = "document too large";

// The white space that trimming removes: the ASCII space characters (what "\s" matches in a
// regular expression without Unicode classes).
bool isTrimmedSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The text without its leading white space, and with trailing set without its trailing one too.
inline std::string_view trim(std::string_view text, bool trailing)
{
    size_t begin = 0;
    while (begin < text.size() && isTrimmedSpace(text[begin]))
        ++begin;
    size_t end = text.size();
    while (trailing && end > begin && isTrimmedSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Making an expat parser allocates its tables and reads the environment, and its first parse
// draws a hash salt from the system's random source. Each thread keeps a few parsers of finished
// documents, reset, for the next documents; all parsers share one random salt of the process,
// which is as unknown to the sender of a text as a salt of their own.
class ParserCache {
public:
    ~ParserCache()
    {
        s_gone = true;
        for (XML_Parser parser : m_idle)
            XML_ParserFree(parser);
    }

    static XML_Parser take()
    {
        XML_Parser parser = nullptr;
        if (!s_gone && !cache().m_idle.empty()) {
            parser = cache().m_idle.back();
            cache().m_idle.pop_back();
        } else {
            parser = XML_ParserCreate("UTF-8");
        }
        if (parser)
            XML_SetHashSalt(parser, salt());
        return parser;
    }

    static void give(XML_Parser parser)
    {
        if (!s_gone && cache().m_idle.size() < kKept && XML_ParserReset(parser, "UTF-8"))
            cache().m_idle.push_back(parser);
        else
            XML_ParserFree(parser);
    }

private:
    static constexpr size_t kKept = 4;

    static ParserCache& cache()
    {
        thread_local ParserCache parsers;
        return parsers;
    }

    static unsigned long salt()
    {
        static unsigned long const value = [] {
            std::random_device source;
            return (static_cast<unsigned long>(source()) << 32) ^ source();
        }();
        return value;
    }

    // Set once the thread's cache is destroyed: documents destroyed later free their parsers.
    static thread_local bool s_gone;
    std::vector<XML_Parser> m_idle;
};

thread_local bool ParserCache::s_gone = false;

} // namespace

// The state of one loadXML call; expat's callbacks build the tree through it. Character data is
// gathered as UTF-8 and becomes a text child when a tag or a CDATA section ends the run ("flush").
class NyxXMLParseInfo {
public:
    NyxXMLParseInfo(NyxXMLDocument& document, int preserveWhiteSpace)
        : m_document(document), m_preserveWhiteSpace(preserveWhiteSpace != 0), m_current(&document)
    {
    }

    static void XMLCALL startElement(void* data, XML_Char const* name, XML_Char const** attributes)
    {
        static_cast<NyxXMLParseInfo*>(data)->start(name, attributes);
    }
    static void XMLCALL endElement(void* data, XML_Char const*) { static_cast<NyxXMLParseInfo*>(data)->end(); }
    static void XMLCALL characterData(void* data, XML_Char const* bytes, int length)
    {
        static_cast<NyxXMLParseInfo*>(data)->characters(bytes, length);
    }
    static void XMLCALL startCdata(void* data) { static_cast<NyxXMLParseInfo*>(data)->cdataStart(); }
    static void XMLCALL endCdata(void* data) { static_cast<NyxXMLParseInfo*>(data)->cdataEnd(); }

    // Whether the document holds nothing yet: no name, attribute or child.
    bool documentEmpty() const
    {
        return m_document.m_name.empty() && m_document.m_attributes.empty() && m_document.m_children.empty();
    }
    // Drops what this parse built into a document that was empty, which is then as it was.
    void discard()
    {
        m_document.m_name.clear();
        m_document.m_attributes.clear();
        m_document.m_children.clear();
        m_document.m_cachedValue.reset();
    }

private:
    void start(XML_Char const* name, XML_Char const** attributes)
    {
        if (m_depth >= NyxXMLDocument::kMaxDepth) {
            stop(kTooDeep);
            return;
        }
        if (m_expectingRoot) {
            m_expectingRoot = false;
            m_text.clear(); // nothing before the document element survives
            NyxXMLNodeBase::ArenaScope::Pause heap; // the document may outlive its arena
            m_document.adoptStartTag(name, attributes, attributeCount(attributes));
            m_current = &m_document;
        } else if (m_current) {
            flush(false);
            auto* node = new NyxXMLNode();
            auto child = NyxSharedPtr<NyxXMLNodeBase>::adoptNew(node); // not reachable elsewhere yet
            append([&] { m_current->adoptChild(std::move(child)); });
            node->adoptStartTag(name, attributes, attributeCount(attributes));
            m_current = node;
        } else {
            return; // expat reports no element after the document element; nothing to attach to
        }
        ++m_depth;
        m_tagSinceFlush = true;
    }

    // The number of attributes of a start tag, name and value in turn, up to the first null name or value.
    static size_t attributeCount(XML_Char const** attributes)
    {
        size_t count = 0;
        while (attributes[2 * count] && attributes[2 * count + 1])
            ++count;
        return count;
    }

    // Adds a child to the current element through add. What the document itself holds (its list
    // and its texts) comes from the heap: the document was made before the parse and may outlive
    // its arena.
    template <typename Add>
    void append(Add const& add)
    {
        if (m_current != &m_document) {
            add();
            return;
        }
        NyxXMLNodeBase::ArenaScope::Pause heap;
        add();
    }

    void appendText(std::string_view text, bool cdata)
    {
        if (m_current)
            append([&] { m_current->adoptText(text, cdata); });
    }

    void end()
    {
        flush(true);
        if (m_current)
            m_current = --m_depth > 0 ? m_current->listOwner() : nullptr;
        m_tagSinceFlush = true;
    }

    void characters(XML_Char const* bytes, int length)
    {
        if (length <= 0 || bytes[0] == 0)
            return;
        std::string_view piece(bytes, static_cast<size_t>(length));
        if (m_inCdata) {
            m_cdataText.append(piece);
            return;
        }
        // Trimming always takes leading white space: text that has not begun need not gather it.
        if (m_text.empty() && !m_preserveWhiteSpace) {
            piece = trim(piece, false);
            if (piece.empty())
                return;
        }
        m_text.append(piece);
    }

    void cdataStart()
    {
        m_inCdata = true;
        m_cdataText.clear();
        flush(false); // text before the section becomes a node ahead of it
    }

    void cdataEnd()
    {
        m_inCdata = false;
        if (!m_cdataText.empty())
            appendText(m_cdataText.view(), true);
        m_cdataText.clear();
    }

    // Text that ends at an end tag, or that follows a CDATA section with no tag since, loses white
    // space at both ends; text that ends at a start tag or CDATA section only at its start, so that
    // the space before an inline element survives.
    void flush(bool atEndTag)
    {
        if (m_text.empty()) { // as between elements, where the white space was not gathered
            m_tagSinceFlush = false;
            return;
        }
        flushText(atEndTag);
    }

    // Most tags follow no text: the work for text stays out of the way of every tag.
    [[gnu::noinline]] void flushText(bool atEndTag)
    {
        std::string_view text = m_text.view();
        if (!m_preserveWhiteSpace)
            text = trim(text, !m_tagSinceFlush || atEndTag);
        if (!text.empty())
            appendText(text, false);
        m_text.clear();
        m_tagSinceFlush = false;
    }

    void stop(char const* reason)
    {
        m_document.m_limitExceeded = reason;
        XML_StopParser(m_document.m_parser, XML_FALSE);
    }

    NyxXMLDocument& m_document;
    bool const m_preserveWhiteSpace;
    bool m_expectingRoot = true;
    NyxXMLNode* m_current; // owned through the document's tree
    int m_depth = 0;
    // Character data comes in many short pieces: these buffers gather them without a call each.
    nyx_xml::Output m_text;
    bool m_inCdata = false;
    nyx_xml::Output m_cdataText;
    bool m_tagSinceFlush = false;
};

namespace {

// What each byte may be in the plain subset: a name's first character, a name's later one, white
// space, character data, an attribute value's character.
enum PlainKind : unsigned char { StartsName = 1, InName = 2, IsSpace = 4, InText = 8, InValue = 16 };
constexpr std::array<unsigned char, 256> plainKinds()
{
    std::array<unsigned char, 256> kind{};
    for (int c = 0x20; c < 0x7F; ++c)
        kind[c] = c == '<' || c == '&' ? 0 : InText | InValue;
    for (int c = 'a'; c <= 'z'; ++c)
        kind[c] |= StartsName | InName;
    for (int c = 'A'; c <= 'Z'; ++c)
        kind[c] |= StartsName | InName;
    for (int c = '0'; c <= '9'; ++c)
        kind[c] |= InName;
    for (char c : {'_', ':'})
        kind[static_cast<unsigned char>(c)] |= StartsName | InName;
    for (char c : {'-', '.'})
        kind[static_cast<unsigned char>(c)] |= InName;
    kind[' '] |= IsSpace;
    kind['\t'] = IsSpace | InText;
    kind['\n'] = IsSpace | InText;
    return kind;
}
constexpr std::array<unsigned char, 256> kPlainKinds = plainKinds();

// Reads the documents that most texts are, without expat: elements with attributes and text, the
// five predefined entities and character references, in ASCII. Anything else (a declaration,
// comment, processing instruction, CDATA section, DOCTYPE, byte above 7F, carriage return, an
// attribute value with a white space other than the blank, a deep or long tag) and
// every malformed text is left to expat, so that what this reads, expat reads the same, and what
// expat refuses, it refuses with its own message. The tree is built through the handlers expat
// would call while the text is read, into an empty document: what a text found not plain on the way
// has built, discard() drops, and expat reads the text afresh.
class PlainReader {
public:
    // The line the reader ended on; 0 when the text is not plain.
    static int read(std::string_view text, NyxXMLParseInfo& info)
    {
        if (!PlainReader(text, info).readDocument())
            return 0;
        int lines = 1;
        for (char const* at = text.data(), *end = at + text.size();
             (at = static_cast<char const*>(std::memchr(at, '\n', static_cast<size_t>(end - at)))) != nullptr; ++at)
            ++lines;
        return lines;
    }

private:
    static constexpr int kMaxDepth = 32;
    static constexpr int kMaxAttributes = 16;
    static constexpr size_t kMaxTag = 512; // a start tag's names and values, each with its NUL

    PlainReader(std::string_view text, NyxXMLParseInfo& info) : m_at(text.data()), m_end(text.data() + text.size()), m_info(info) {}

    static bool is(char c, unsigned char kind) { return kPlainKinds[static_cast<unsigned char>(c)] & kind; }

    // The bytes of one kind from here on, passed over.
    std::string_view run(unsigned char kind)
    {
        char const* at = m_at;
        while (at < m_end && is(*at, kind))
            ++at;
        std::string_view const bytes(m_at, static_cast<size_t>(at - m_at));
        m_at = at;
        return bytes;
    }

    bool readDocument()
    {
        skipSpace();
        if (!readElement())
            return false;
        skipSpace();
        return m_at == m_end;
    }

    // Blanks, tabs and line feeds; false when there were none.
    bool skipSpace() { return !run(IsSpace).empty(); }

    std::string_view readName() { return m_at < m_end && is(*m_at, StartsName) ? run(InName) : std::string_view(); }

    bool take(char c)
    {
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    // An element from its "<" to the end of its end tag, its content included.
    bool readElement()
    {
        if (!take('<') || ++m_depth > kMaxDepth)
            return false;
        std::string_view const name = readName();
        if (name.empty())
            return false;
        char tag[kMaxTag];
        XML_Char const* attributes[2 * kMaxAttributes + 1];
        std::string_view keys[kMaxAttributes]; // the names as read, with their lengths
        size_t used = 0;
        int count = 0;
        if (!keep(tag, used, name))
            return false;
        for (;;) {
            bool const spaced = skipSpace();
            if (take('/')) {
                if (!take('>'))
                    return false;
                start(tag, attributes, count);
                end();
                --m_depth;
                return true;
            }
            if (take('>'))
                break;
            std::string_view const key = spaced ? readName() : std::string_view();
            if (key.empty() || count == kMaxAttributes)
                return false;
            skipSpace();
            if (!take('='))
                return false;
            skipSpace();
            if (std::find(keys, keys + count, key) != keys + count)
                return false; // expat refuses a repeated attribute
            keys[count] = key;
            attributes[2 * count] = tag + used;
            if (!keep(tag, used, key))
                return false;
            attributes[2 * count + 1] = tag + used;
            if (!keepAttributeValue(tag, used))
                return false;
            ++count;
        }
        start(tag, attributes, count);
        if (!readContent() || !take('/') || readName() != name)
            return false;
        skipSpace();
        if (!take('>'))
            return false;
        end();
        --m_depth;
        return true;
    }

    // Copies the text and a NUL behind what the tag holds so far; false when it does not fit.
    static bool keep(char* tag, size_t& used, std::string_view text)
    {
        if (!append(tag, used, text) || used == kMaxTag)
            return false;
        tag[used++] = 0;
        return true;
    }

    static bool append(char* tag, size_t& used, std::string_view text)
    {
        if (text.size() > kMaxTag - used)
            return false;
        if (text.empty())
            return true;  // an empty view may have no characters to point at
        std::memcpy(tag + used, text.data(), text.size());
        used += text.size();
        return true;
    }

    // The quoted value with its references replaced, kept as keep() keeps a text.
    bool keepAttributeValue(char* tag, size_t& used)
    {
        if (m_at == m_end || (*m_at != '"' && *m_at != '\''))
            return false;
        char const quote = *m_at++;
        char const* const close = static_cast<char const*>(std::memchr(m_at, quote, static_cast<size_t>(m_end - m_at)));
        if (!close)
            return false;
        for (;;) {
            char const* const run = std::find_if_not(m_at, close, [](char c) { return is(c, InValue); });
            if (!append(tag, used, std::string_view(m_at, static_cast<size_t>(run - m_at))))
                return false;
            m_at = run;
            if (m_at == close)
                break;
            // A reference holds no quote: one that would reach past the closing quote is refused.
            char utf8[4];
            std::string_view const replacement = *m_at == '&' ? readReference(utf8) : std::string_view();
            if (replacement.empty() || m_at > close || !append(tag, used, replacement))
                return false;
        }
        m_at = close + 1;
        return keep(tag, used, {});
    }

    // InText, references and child elements up to the "</" of the element's end tag.
    bool readContent()
    {
        for (;;) {
            std::string_view const text = run(InText);
            if (!text.empty()) {
                if (text.find("]]>") != std::string_view::npos)
                    return false;
                characters(text);
            }
            if (m_at == m_end)
                return false;
            if (*m_at == '&') {
                char utf8[4];
                std::string_view const replacement = readReference(utf8);
                if (replacement.empty())
                    return false;
                characters(replacement);
            } else if (*m_at != '<' || m_at + 1 == m_end) {
                return false;
            } else if (m_at[1] == '/') {
                ++m_at;
                return true;
            } else if (!readElement()) {
                return false;
            }
        }
    }

    // The text of the reference here: "&name;" for one of the five predefined entities, "&#N;" or
    // "&#xH;" for a character XML allows, written into utf8. Empty for any other.
    std::string_view readReference(char (&utf8)[4])
    {
        char const* const semicolon = static_cast<char const*>(std::memchr(m_at, ';', std::min<size_t>(m_end - m_at, 12)));
        if (!semicolon)
            return {};
        std::string_view const reference(m_at + 1, static_cast<size_t>(semicolon - m_at - 1));
        m_at = semicolon + 1;
        static constexpr std::pair<std::string_view, std::string_view> predefined[] = {
            {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}};
        for (auto const& [entity, replacement] : predefined)
            if (reference == entity)
                return replacement;
        if (reference.size() < 2 || reference[0] != '#')
            return {};
        bool const hex = reference[1] == 'x';
        std::string_view const digits = reference.substr(hex ? 2 : 1);
        unsigned long code = 0;
        auto const [last, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (digits.empty() || fault != std::errc() || last != digits.data() + digits.size() || !allowed(code))
            return {};
        return std::string_view(utf8, encode(code, utf8));
    }

    // The characters of XML 1.0.
    static bool allowed(unsigned long code)
    {
        return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
               (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    }

    static size_t encode(unsigned long code, char* out)
    {
        if (code < 0x80) {
            out[0] = static_cast<char>(code);
            return 1;
        }
        if (code < 0x800) {
            out[0] = static_cast<char>(0xC0 | code >> 6);
            out[1] = static_cast<char>(0x80 | (code & 0x3F));
            return 2;
        }
        if (code < 0x10000) {
            out[0] = static_cast<char>(0xE0 | code >> 12);
            out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out[2] = static_cast<char>(0x80 | (code & 0x3F));
            return 3;
        }
        out[0] = static_cast<char>(0xF0 | code >> 18);
        out[1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out[2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out[3] = static_cast<char>(0x80 | (code & 0x3F));
        return 4;
    }

    void start(char const* name, XML_Char const** attributes, int count)
    {
        attributes[2 * count] = nullptr;
        NyxXMLParseInfo::startElement(&m_info, name, attributes);
    }
    void end() { NyxXMLParseInfo::endElement(&m_info, nullptr); }
    void characters(std::string_view text)
    {
        NyxXMLParseInfo::characterData(&m_info, text.data(), static_cast<int>(text.size()));
    }

    char const* m_at;
    char const* const m_end;
    NyxXMLParseInfo& m_info;
    int m_depth = 0;
};

} // namespace

NyxXMLDocument::NyxXMLDocument() = default;

// The parser reads the bytes as the UTF-8 that loadXML hands it, whatever encoding the text
// declares: the text is already Unicode, and a declared encoding would garble it. It loads no
// external entity (none has a handler) and keeps expat's guard against entity expansion.
XML_ParserStruct* NyxXMLDocument::parser()
{
    if (m_parser || m_noParser)
        return m_parser;
    m_parser = ParserCache::take();
    m_noParser = !m_parser;
    if (!m_parser)
        return nullptr;
    XML_SetElementHandler(m_parser, NyxXMLParseInfo::startElement, NyxXMLParseInfo::endElement);
    XML_SetCharacterDataHandler(m_parser, NyxXMLParseInfo::characterData);
    XML_SetCdataSectionHandler(m_parser, NyxXMLParseInfo::startCdata, NyxXMLParseInfo::endCdata);
    return m_parser;
}

NyxXMLDocument::~NyxXMLDocument()
{
    if (m_parser)
        ParserCache::give(m_parser);
}

int NyxXMLDocument::loadXML(NyxSharedPtr<NyxString const> const& text, int isFinal, int preserveWhiteSpace)
{
    if (m_noParser || !text.get() || text->isEmpty())
        return 0;
    NyxSharedPtr<NyxBuffer<char> const> bytes = text->toUTF8();
    if (!bytes.get()) {
        m_limitExceeded = kTooLarge;
        return 0;
    }
    return loadXML(std::string_view(bytes->data(), bytes->length()), isFinal, preserveWhiteSpace);
}

int NyxXMLDocument::loadXML(std::string_view utf8, int isFinal, int preserveWhiteSpace)
{
    if (m_noParser || utf8.empty())
        return 0;
    if (utf8.size() > kMaxBytes - m_bytesParsed) {
        m_limitExceeded = kTooLarge;
        return 0;
    }
    if (m_plainLines) { // parsed already, without expat
        m_parsedAgain = true;
        return 0;
    }
    bool const whole = isFinal && m_bytesParsed == 0;
    m_bytesParsed += utf8.size();

    NyxXMLParseInfo plain(*this, preserveWhiteSpace);
    NyxXMLParseInfo info(*this, preserveWhiteSpace);
    ArenaScope arena;
    if (whole && plain.documentEmpty()) {
        if ((m_plainLines = PlainReader::read(utf8, plain)) != 0)
            return 1;
        plain.discard();
    }
    if (!parser())
        return 0;
    XML_SetUserData(m_parser, &info);
    XML_Status status = XML_Parse(m_parser, utf8.data(), static_cast<int>(utf8.size()), isFinal);
    XML_SetUserData(m_parser, nullptr);
    return status == XML_STATUS_OK ? 1 : 0;
}

int NyxXMLDocument::getErrorCode() const
{
    if (m_limitExceeded)
        return XML_ERROR_ABORTED;
    if (m_plainLines)
        return m_parsedAgain ? XML_ERROR_FINISHED : XML_ERROR_NONE;
    if (!m_parser)
        return m_noParser ? XML_ERROR_NO_MEMORY : XML_ERROR_NONE;
    return static_cast<int>(XML_GetErrorCode(m_parser));
}

NyxSharedPtr<NyxString> NyxXMLDocument::getErrorString() const
{
    int code = getErrorCode();
    char const* message = m_limitExceeded ? m_limitExceeded : XML_ErrorString(static_cast<XML_Error>(code));
    return NyxSharedPtr<NyxString>(new NyxString(code && message ? message : ""));
}

int NyxXMLDocument::getLineNumber() const
{
    if (m_plainLines)
        return m_plainLines;
    if (!m_parser)
        return m_noParser ? 0 : 1; // where a parser that has read nothing is
    return static_cast<int>(XML_GetCurrentLineNumber(m_parser));
}

#include "kalo/XML/NyxXMLDocument.h"

#include <expat.h>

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
            m_document.m_name = std::string_view(name);
            for (size_t i = 0, n = attributeCount(attributes); i < n; ++i) // it may have some already
                m_document.storeAttribute(attributes[2 * i], attributes[2 * i + 1]);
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

NyxXMLDocument::NyxXMLDocument()
    // The parser reads the bytes as the UTF-8 that loadXML hands it, whatever encoding the text
    // declares: the text is already Unicode, and a declared encoding would garble it. It loads no
    // external entity (none has a handler) and keeps expat's guard against entity expansion.
    : m_parser(ParserCache::take())
{
    if (!m_parser)
        return;
    XML_SetElementHandler(m_parser, NyxXMLParseInfo::startElement, NyxXMLParseInfo::endElement);
    XML_SetCharacterDataHandler(m_parser, NyxXMLParseInfo::characterData);
    XML_SetCdataSectionHandler(m_parser, NyxXMLParseInfo::startCdata, NyxXMLParseInfo::endCdata);
}

NyxXMLDocument::~NyxXMLDocument()
{
    if (m_parser)
        ParserCache::give(m_parser);
}

int NyxXMLDocument::loadXML(NyxSharedPtr<NyxString const> const& text, int isFinal, int preserveWhiteSpace)
{
    if (!m_parser || !text.get() || text->isEmpty())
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
    if (!m_parser || utf8.empty())
        return 0;
    if (utf8.size() > kMaxBytes - m_bytesParsed) {
        m_limitExceeded = kTooLarge;
        return 0;
    }
    m_bytesParsed += utf8.size();

    NyxXMLParseInfo info(*this, preserveWhiteSpace);
    ArenaScope arena;
    XML_SetUserData(m_parser, &info);
    XML_Status status = XML_Parse(m_parser, utf8.data(), static_cast<int>(utf8.size()), isFinal);
    XML_SetUserData(m_parser, nullptr);
    return status == XML_STATUS_OK ? 1 : 0;
}

int NyxXMLDocument::getErrorCode() const
{
    if (m_limitExceeded)
        return XML_ERROR_ABORTED;
    return m_parser ? static_cast<int>(XML_GetErrorCode(m_parser)) : XML_ERROR_NO_MEMORY;
}

NyxSharedPtr<NyxString> NyxXMLDocument::getErrorString() const
{
    int code = getErrorCode();
    char const* message = m_limitExceeded ? m_limitExceeded : XML_ErrorString(static_cast<XML_Error>(code));
    return NyxSharedPtr<NyxString>(new NyxString(code && message ? message : ""));
}

int NyxXMLDocument::getLineNumber() const
{
    return m_parser ? static_cast<int>(XML_GetCurrentLineNumber(m_parser)) : 0;
}

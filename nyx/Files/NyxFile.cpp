/*
 * Wraps an NSPR file handle with byte and text access, steered by the encoding that
 * parseEncodingHeader() finds at the start of the file. The public reads and writes go through
 * readBytes() and writeBytes(), which check handle, access mode and encoding; the text overloads
 * convert between NyxString and bytes on top of them. Reopening keeps the encoding already found
 * but starts again at offset 0, which is before any mark.
 */
#include "nyx/Files/NyxFile.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

#include <prio.h>
#include <private/pprio.h>

namespace {

constexpr int kChunkSize = 4095;

// The length is kept apart because shorter marks are padded with zeros, and zero is also a real
// mark byte, as in 00 00 FE FF.
struct ByteOrderMark {
    unsigned char bytes[5];
    unsigned int length;
    int encoding;
};

// Longest marks first, so that a mark is never taken for the shorter one it begins with.
constexpr ByteOrderMark kMarks[] = {
    {{0x2B, 0x2F, 0x76, 0x38, 0x2D}, 5, NyxFile::UTF7},
    {{0x00, 0x00, 0xFE, 0xFF}, 4, NyxFile::UTF32BigEndian},
    {{0xFF, 0xFE, 0x00, 0x00}, 4, NyxFile::UTF32LittleEndian},
    {{0x2B, 0x2F, 0x76, 0x38}, 4, NyxFile::UTF7},
    {{0x2B, 0x2F, 0x76, 0x39}, 4, NyxFile::UTF7},
    {{0x2B, 0x2F, 0x76, 0x2B}, 4, NyxFile::UTF7},
    {{0x2B, 0x2F, 0x76, 0x2F}, 4, NyxFile::UTF7},
    {{0xDD, 0x73, 0x66, 0x73}, 4, NyxFile::UTFEBCDIC},
    {{0xEF, 0xBB, 0xBF}, 3, NyxFile::UTF8},
    {{0x0E, 0xFE, 0xFF}, 3, NyxFile::SCSU},
    {{0xFB, 0xEE, 0x28}, 3, NyxFile::BOCU1},
    {{0xFE, 0xFF}, 2, NyxFile::UTF16BigEndian},
    {{0xFF, 0xFE}, 2, NyxFile::UTF16LittleEndian},
};

// The converter's name for the encodings that the text operations decode and encode.
char const* codepageOf(int encoding)
{
    // Null tells the callers there is no converter: reading text then answers 0, and writing it
    // falls back on the plain-byte check.
    switch (encoding) {
    case NyxFile::NotExamined:
    case NyxFile::UTF8:
        return "UTF-8";
    case NyxFile::UTF16BigEndian:
        return "UTF-16BE";
    case NyxFile::UTF16LittleEndian:
        return "UTF-16LE";
    case NyxFile::UTF32BigEndian:
        return "UTF-32BE";
    case NyxFile::UTF32LittleEndian:
        return "UTF-32LE";
    default:
        return nullptr;
    }
}

PRIntn openFlags(NyxFile::FileAccess access)
{
    // No flag truncates, so opening for writing leaves existing contents in place.
    switch (access) {
    case NyxFile::ReadAccess:
        return PR_RDONLY;
    case NyxFile::WriteAccess:
        return PR_WRONLY | PR_CREATE_FILE;
    case NyxFile::ReadWriteAccess:
        return PR_RDWR | PR_CREATE_FILE;
    default:
        return 0;
    }
}

} // namespace

NyxFile::NyxFile(NyxSharedPtr<NyxPath> path, FileAccess access, FileAccess shareAccess,
                 FileAttrib attributes)
    : NyxFile(path, access, shareAccess, attributes, 1)
{
}

NyxFile::NyxFile(NyxSharedPtr<NyxPath> path, FileAccess access, FileAccess shareAccess,
                 FileAttrib attributes, int examineHeader)
    : m_path(new NyxPath(path)), m_access(access), m_shareAccess(shareAccess),
      m_attributes(attributes)
{
    // The directories must exist before open(), since PR_CREATE_FILE creates the file alone.
    NyxPath directory(m_path->getParent());
    if (writeable() && !directory.exists())
        directory.createDirectory();
    open();
    if (examineHeader)
        parseEncodingHeader();
}

// Takes over an open handle, or null for a file that reports itself closed. The encoding is set
// directly, as a new file has no header to examine.
NyxFile::NyxFile(NyxSharedPtr<NyxPath> path, PRFileDesc* handle)
    : m_path(path), m_handle(handle), m_access(ReadWriteAccess), m_shareAccess(ReadWriteAccess),
      m_attributes(NoAttributes), m_encoding(UTF8)
{
}

NyxFile::~NyxFile()
{
    close();
}

NyxSharedPtr<NyxFile> NyxFile::createTempFile(NyxSharedPtr<NyxString> prefix,
                                              NyxSharedPtr<NyxString> extension)
{
    int descriptor = -1;
    NyxSharedPtr<NyxPath> path = NyxPath::openTempFile(prefix, extension, descriptor);
    PRFileDesc* handle = descriptor >= 0 ? PR_ImportFile(descriptor) : nullptr;
    // A successful import hands the descriptor to the NSPR handle, and PR_Close later closes both.
    // After a failed one nothing else would close it. The :: picks the system call over
    // NyxFile::close().
    if (descriptor >= 0 && !handle)
        ::close(descriptor);
    return NyxSharedPtr<NyxFile>(new NyxFile(path, handle));
}

void NyxFile::open()
{
    close();
    m_handle = PR_Open(m_path->systemPath().c_str(), openFlags(m_access), 0666);
}

void NyxFile::close()
{
    if (m_handle)
        PR_Close(m_handle);
    m_handle = nullptr;
}

long long NyxFile::position()
{
    return isOpen() ? PR_Seek64(m_handle, 0, PR_SEEK_CUR) : 0;
}

int NyxFile::seek(unsigned long long offset)
{
    // A larger offset would turn negative in the cast to the signed PRInt64.
    if (!isOpen() || offset > static_cast<unsigned long long>(LL_MAXINT))
        return 0;
    PRInt64 const target = static_cast<PRInt64>(offset);
    return PR_Seek64(m_handle, target, PR_SEEK_SET) == target ? 1 : 0;
}

unsigned long long NyxFile::getLength()
{
    if (!isOpen())
        return 0;
    PRFileInfo64 info;
    if (PR_GetOpenFileInfo64(m_handle, &info) != PR_SUCCESS)
        return ~0ULL;
    return static_cast<unsigned long long>(info.size);
}

int NyxFile::setLength(unsigned long long length)
{
    // seek() doubles as the range check: a length that does not fit a signed 64-bit offset is
    // refused before the file is closed or cut.
    if (!writeable() || !isOpen() || !seek(length))
        return 0;
    // truncate() works on the path, so the handle is closed around it. The file is reopened even
    // when the cut failed, and the length is read back to confirm the result.
    close();
    int const cut = truncate(m_path->systemPath().c_str(), static_cast<off_t>(length));
    open();
    return cut == 0 && getLength() == length ? 1 : 0;
}

int NyxFile::readBytes(unsigned char* data, int count, bool plainBytesOnly)
{
    if (!isOpen() || !data || count <= 0)
        return 0;
    if (!readable() || (plainBytesOnly && !plainBytes()))
        return -1;
    // PR_Read gives 0 at the end of the file and a negative number on failure; both become -1,
    // because 0 here means closed or nothing asked for.
    PRInt32 const got = PR_Read(m_handle, data, count);
    return got > 0 ? got : -1;
}

int NyxFile::writeBytes(unsigned char const* data, int count, bool plainBytesOnly)
{
    if (!isOpen() || !data || count <= 0 || !writeable())
        return 0;
    if (plainBytesOnly && !plainBytes())
        return -1;
    // A short write leaves the rest for another call, so nothing is lost half-way.
    while (count > 0) {
        PRInt32 const written = PR_Write(m_handle, data, count);
        // Earlier rounds may already have written bytes, so 0 does not mean the file is unchanged.
        if (written <= 0)
            return 0;
        data += written;
        count -= written;
    }
    return 1;
}

int NyxFile::read(unsigned char* data, int count)
{
    return readBytes(data, count, true);
}

int NyxFile::write(unsigned char const* data, int count)
{
    return writeBytes(data, count, true);
}

int NyxFile::sync()
{
    if (!isOpen())
        return 0;
    return PR_Sync(m_handle) == PR_SUCCESS ? 0 : -1;
}

int NyxFile::readRest(NyxBuffer<char>& buffer, bool plainBytesOnly)
{
    unsigned char chunk[kChunkSize];
    int total = 0;
    // The final -1 ends the loop before it can reach total: 10000 remaining bytes may come as
    // 4095, 4095 and 1810, then -1, and total is 10000.
    for (int got; (got = readBytes(chunk, kChunkSize, plainBytesOnly)) > 0; total += got)
        buffer.append(reinterpret_cast<char const*>(chunk), static_cast<std::uint32_t>(got));
    return total;
}

int NyxFile::read(NyxSharedPtr<NyxBuffer<char>> buffer)
{
    return buffer ? readRest(*buffer, true) : 0;
}

// The bytes are gathered first and decoded once, so a character split between two reads and the
// byte order of the whole text come out right.
int NyxFile::read(NyxSharedPtr<NyxString> text)
{
    char const* codepage = codepageOf(m_encoding);
    if (!text || !codepage)
        return 0;
    NyxBuffer<char> bytes;
    // False lets UTF-16 and UTF-32 bytes past the plain-byte check, since they are decoded below.
    int const total = readRest(bytes, false);
    if (total > 0) {
        NyxSharedPtr<NyxString> decoded = NyxString::make(bytes.data(), codepage, total);
        if (decoded)
            text->append(*decoded);
    }
    return total;
}

int NyxFile::write(NyxSharedPtr<NyxString> text)
{
    if (!text)
        return 0;
    char const* codepage = codepageOf(m_encoding);
    NyxSharedPtr<NyxBuffer<char> const> bytes = codepage ? text->toCodepage(codepage) : text->toUTF8();
    if (!bytes)
        return 0;
    auto const* data = reinterpret_cast<unsigned char const*>(bytes->data());
    // Text encoded for the file's own mark skips the plain-byte check. Without a converter the
    // check applies: for UTF7 (7) on an open, writeable file, non-empty text yields -1 and nothing
    // is written.
    return writeBytes(data, static_cast<int>(bytes->length()), codepage == nullptr);
}

bool NyxFile::compareHeader(unsigned char const* header, unsigned char const* mark,
                            unsigned int count)
{
    return header && mark && std::memcmp(header, mark, count) == 0;
}

bool NyxFile::compareHeader(NyxSharedPtr<NyxBuffer<unsigned char>> header,
                            unsigned char const* mark, unsigned int count)
{
    return header && header->length() >= count && compareHeader(header->data(), mark, count);
}

void NyxFile::parseEncodingHeader()
{
    m_encoding = UTF8;
    m_bomLength = 0;
    if (m_access == WriteAccess)
        return;
    unsigned long long const length = getLength();
    if (length < 2 || length == ~0ULL)
        return;
    unsigned char header[5] = {};
    unsigned int got = 0;
    seek(0);
    for (int n; got < sizeof header && (n = PR_Read(m_handle, header + got, int(sizeof header - got))) > 0;)
        got += static_cast<unsigned int>(n);
    for (ByteOrderMark const& mark : kMarks) {
        // The header starts zero-filled, so comparing past got could match bytes that were never
        // read: a file of just FF FE would pass for the UTF-32 mark FF FE 00 00. With got at 2
        // that mark is skipped and the two-byte UTF-16 one matches.
        if (mark.length <= got && compareHeader(header, mark.bytes, mark.length)) {
            m_encoding = mark.encoding;
            m_bomLength = static_cast<int>(mark.length);
            break;
        }
    }
    seek(static_cast<unsigned long long>(m_bomLength));
}

// The encoding stays NotExamined (0), which is below UTF16BigEndian, so the plain-byte check
// passes everything; text is handled as UTF-8.
NyxBinaryFile::NyxBinaryFile(NyxSharedPtr<NyxPath> path, FileAccess access,
                             FileAccess shareAccess, FileAttrib attributes)
    : NyxFile(path, access, shareAccess, attributes, 0)
{
}

NyxTextFile::NyxTextFile(NyxSharedPtr<NyxPath> path, FileAccess access, FileAccess shareAccess,
                         FileAttrib attributes)
    : NyxFile(path, access, shareAccess, attributes, 1)
{
}

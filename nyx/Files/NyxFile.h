#pragma once

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Files/NyxPath.h"

struct PRFileDesc;

// An open file: a path, an access mode and a system handle, with byte reads and writes, absolute
// seeks, length, truncation, flushing to disk and whole-file reads. On request, opening examines
// the byte-order mark and leaves the position after it. Byte reads and writes pass only plain
// bytes (encoding 0 or 1); the text operations read(NyxString) and write(NyxString) decode and
// encode the Unicode forms the mark names (UTF-8, UTF-16 and UTF-32 in either byte order).
// Construction never fails: a file that cannot be opened reports isOpen() false, and every later
// operation answers 0 without touching the file system. Used by one thread at a time.
class NyxFile : public virtual NyxObject {
public:
    enum FileAccess : int { NoAccess = 0, ReadAccess = 1, WriteAccess = 2, ReadWriteAccess = 3 };
    enum FileAttrib : int { NoAttributes = 0 };
    // What the byte-order mark says; NotExamined until the header is looked at, UTF8 also for a
    // file without a mark.
    enum Encoding : int {
        NotExamined = 0,
        UTF8 = 1,
        UTF16BigEndian = 2,
        UTF16LittleEndian = 3,
        UTF32BigEndian = 4,
        UTF32LittleEndian = 5,
        SCSU = 6,
        UTF7 = 7,
        UTFEBCDIC = 8,
        BOCU1 = 9,
    };

    // With writing access a missing file is created, and its missing directories first. The
    // second access value and the attributes are kept with the file and change nothing.
    NyxFile(NyxSharedPtr<NyxPath> path, FileAccess access, FileAccess shareAccess,
            FileAttrib attributes);
    NyxFile(NyxSharedPtr<NyxPath> path, FileAccess access, FileAccess shareAccess,
            FileAttrib attributes, int examineHeader);
    NyxFile(NyxFile const&) = delete;
    NyxFile& operator=(NyxFile const&) = delete;
    ~NyxFile() override;

    // A new empty file in the temporary directory (see NyxPath::getTempFile), open for reading
    // and writing; created in one step, so no one else can take its name.
    static NyxSharedPtr<NyxFile> createTempFile(NyxSharedPtr<NyxString> prefix,
                                                NyxSharedPtr<NyxString> extension);

    // (Re)opens from the stored path and access, at position 0; an existing file keeps its
    // contents.
    void open();
    void close();
    bool isOpen() const { return m_handle != nullptr; }
    NyxSharedPtr<NyxPath> path() const { return m_path; }
    int encoding() const { return m_encoding; }
    int bomLength() const { return m_bomLength; }

    long long position();
    // 1 when the absolute offset was set.
    int seek(unsigned long long offset);
    // All bits set when the size cannot be read.
    unsigned long long getLength();
    // Cuts or extends with zero bytes, then reopens at position 0; 1 when the file has that
    // length afterwards. Needs writing access.
    int setLength(unsigned long long length);

    // Bytes read; 0 when closed or nothing is asked for; -1 at the end of the file, on failure,
    // without reading access, or when the mark named an encoding other than UTF-8.
    int read(unsigned char* data, int count);
    // 1 when every byte was written; 0 when closed, nothing is given, without writing access or
    // on failure; -1 when the mark named an encoding other than UTF-8.
    int write(unsigned char const* data, int count);
    // 0 on success, -1 on failure; 0 when closed.
    int sync();

    // Appends the rest of the file; the number of bytes appended.
    int read(NyxSharedPtr<NyxBuffer<char>> buffer);
    // Appends the rest of the file, decoded as one whole in the encoding the mark named; the
    // number of bytes read (0 for an encoding without a decoder here).
    int read(NyxSharedPtr<NyxString> text);
    // Writes the text encoded as the mark named (UTF-8 when there was none); what
    // write(unsigned char const*, int) answers for those bytes.
    int write(NyxSharedPtr<NyxString> text);

    static bool compareHeader(unsigned char const* header, unsigned char const* mark,
                              unsigned int count);
    static bool compareHeader(NyxSharedPtr<NyxBuffer<unsigned char>> header,
                              unsigned char const* mark, unsigned int count);
    // Sets the encoding and the mark's length from the first bytes and leaves the position
    // after the mark (at 0 without one). A write-only file or one shorter than 2 bytes is UTF-8
    // without a mark.
    void parseEncodingHeader();

private:
    NyxFile(NyxSharedPtr<NyxPath> path, PRFileDesc* handle);

    bool readable() const { return (m_access & ReadAccess) != 0; }
    bool writeable() const { return (m_access & WriteAccess) != 0; }
    bool plainBytes() const { return m_encoding < UTF16BigEndian; }
    int readBytes(unsigned char* data, int count, bool plainBytesOnly);
    int writeBytes(unsigned char const* data, int count, bool plainBytesOnly);
    int readRest(NyxBuffer<char>& buffer, bool plainBytesOnly);

    NyxSharedPtr<NyxPath> m_path;
    PRFileDesc* m_handle = nullptr;
    FileAccess m_access;
    FileAccess m_shareAccess;
    FileAttrib m_attributes;
    int m_encoding = NotExamined;
    int m_bomLength = 0;
};

// A file whose header is never examined: every byte passes.
class NyxBinaryFile : public virtual NyxFile {
public:
    NyxBinaryFile(NyxSharedPtr<NyxPath> path, FileAccess access, FileAccess shareAccess,
                  FileAttrib attributes);
};

// A file whose byte-order mark is always examined.
class NyxTextFile : public virtual NyxFile {
public:
    NyxTextFile(NyxSharedPtr<NyxPath> path, FileAccess access, FileAccess shareAccess,
                FileAttrib attributes);
};

#pragma once

#include "nyx/Common/NyxString.h"
#include "nyx/Files/NyxFile.h"

#include <map>
#include <memory>

// Open flags of data sources, combined bitwise.
extern int const DS_OpenFlag_Read;         // 1
extern int const DS_OpenFlag_Write;        // 2
extern int const DS_OpenFlag_Create;       // 4: start empty
extern int const DS_OpenFlag_Overwrite;    // 6: write and create
extern int const DS_OpenFlag_Append;       // 8: start at the end
extern int const DS_OpenFlag_Appendwrite;  // 10: write and append

// An openable byte source and sink with one position for reading and writing: the bodies of the
// embedded HTTP messages. Read and Write give 0 while the source is closed.
class NyxDataSource : public virtual NyxObject {
public:
    NyxDataSource();
    ~NyxDataSource() override;

    virtual bool Open(int flags) = 0;
    virtual void Close();
    virtual int Read(char* destination, int n) = 0;
    virtual int Write(char const* source, int n) = 0;
    virtual bool IsAtEOF() const = 0;
    // In bytes; -1 when unknown.
    virtual long long GetSize() const = 0;
    // The text's bytes without the terminator; 0 for an empty text.
    virtual int WriteString(char const* text);
    // The number in decimal.
    virtual int WriteNumber(int n);

    bool isOpen() const { return m_open != 0; }

protected:
    int m_open = 0;
};

// A growable memory buffer. Writes grow the capacity to twice itself plus 2 until they fit.
class NyxBufferDataSource : public NyxDataSource {
public:
    explicit NyxBufferDataSource(int capacity);
    NyxBufferDataSource(char const* bytes, int n);
    ~NyxBufferDataSource() override;

    bool Open(int flags) override;
    void Close() override;
    int Read(char* destination, int n) override;
    int Write(char const* source, int n) override;
    bool IsAtEOF() const override { return m_position == m_size; }
    long long GetSize() const override { return static_cast<long long>(m_size); }
    char const* GetBuffer() const { return m_data.get(); }
    std::size_t capacity() const { return m_capacity; }

private:
    std::size_t m_capacity = 0;
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_position = 0;
};

// A file at a path, opened on Open. The file-sharing bits 0x100 and 0x200 of the flags are
// passed to the file as its share value.
class NyxFileDataSource : public NyxDataSource {
public:
    explicit NyxFileDataSource(NyxSharedPtr<NyxString> path);
    ~NyxFileDataSource() override;

    bool Open(int flags) override;
    void Close() override;
    // Closes the source without closing its file: the open file, handed to the caller (who may
    // end it on another thread); none while the source is closed.
    NyxSharedPtr<NyxFile> TakeFile();
    int Read(char* destination, int n) override;
    int Write(char const* source, int n) override;
    bool IsAtEOF() const override { return m_atEnd != 0; }
    // The offered size when one is set, else the open file's length, else the size of the file
    // at the path; -1 when there is none.
    long long GetSize() const override;
    // The size that the peer announced for the file; 0 for none.
    void SetSize(long long size) { m_offeredSize = size; }
    long long GetOfferedSize() const { return m_offeredSize; }
    void SetToken(NyxSharedPtr<NyxString> token) { m_token = std::move(token); }

    void SetFilename(NyxSharedPtr<NyxString> path);
    NyxSharedPtr<NyxString> GetFilename() const { return m_path; }
    NyxSharedPtr<NyxString> GetDisplayName() const { return m_displayName; }
    NyxSharedPtr<NyxString> GetToken() const { return m_token; }

private:
    NyxSharedPtr<NyxFile> m_file;
    int m_atEnd = 0;
    NyxSharedPtr<NyxString> m_path;
    NyxSharedPtr<NyxString> m_displayName;
    NyxSharedPtr<NyxString> m_token;
    long long m_offeredSize = 0;
};

// Keeps nothing: every write is taken, nothing is read.
class NyxNullDataSource : public NyxDataSource {
public:
    NyxNullDataSource();
    ~NyxNullDataSource() override;

    bool Open(int flags) override;
    void Close() override;
    int Read(char*, int) override { return 0; }
    int Write(char const*, int n) override { return n; }
    bool IsAtEOF() const override { return false; }
    long long GetSize() const override { return 0; }
};

// Numbered pairs of data sources: where a request's body comes from and where its answer goes.
class NyxDataSourceCache : public virtual NyxObject {
public:
    NyxDataSourceCache();
    ~NyxDataSourceCache() override;

    // The new pair's id: 1 first, then counting up.
    unsigned int InsertNewSourceAndTarget(NyxSharedPtr<NyxDataSource> source, NyxSharedPtr<NyxDataSource> target);
    NyxSharedPtr<NyxDataSource> GetSource(unsigned int id) const;
    NyxSharedPtr<NyxDataSource> GetTarget(unsigned int id) const;
    // Drops one reference of the pair; the last one erases it.
    void RemoveDataSource(unsigned int id);

private:
    struct Entry {
        NyxSharedPtr<NyxDataSource> source;
        NyxSharedPtr<NyxDataSource> target;
        int references = 0;
    };
    unsigned int m_lastId = 0;
    std::map<unsigned int, Entry> m_entries;
};

#pragma once
// A read stream over an open file: readable at once, and again after every read that found data.
// The end of the file and a failed read both answer -1 with the error clear.

#include "nyx/Files/NyxFile.h"
#include "nyx/Streams/NyxStream.h"

class NyxFileStream : public virtual NyxStream {
public:
    explicit NyxFileStream(NyxSharedPtr<NyxFile> file);
    NyxFileStream(NyxFileStream const& other);
    NyxFileStream& operator=(NyxFileStream const& other) = default;
    ~NyxFileStream() override;

protected:
    int lengthImpl(NyxError& error) override;
    int readImpl(void* buffer, unsigned int size, NyxError& error) override;

private:
    NyxSharedPtr<NyxFile> m_file;
};

#include "nyx/Streams/NyxFileStream.h"

NyxFileStream::NyxFileStream(NyxSharedPtr<NyxFile> file) : m_file(file) { postOnceConstructed(ReadEvent); }

NyxFileStream::NyxFileStream(NyxFileStream const& other)
    : NyxObject(), NyxEventEmitter(), NyxStream(other), m_file(other.m_file)
{
}

NyxFileStream::~NyxFileStream() = default;

int NyxFileStream::lengthImpl(NyxError&) { return m_file ? static_cast<int>(m_file->getLength()) : -1; }

int NyxFileStream::readImpl(void* buffer, unsigned int size, NyxError&)
{
    int result = m_file ? m_file->read(static_cast<unsigned char*>(buffer), static_cast<int>(size)) : -1;
    if (result >= 1)
        postEvent(ReadEvent);
    return result;
}

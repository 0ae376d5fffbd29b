// Reads arbitrary bytes as a text file. Whatever the bytes, opening must name one of the known
// encodings and leave the position right after the mark, and reading the text must take in the
// rest of the file for the Unicode forms it decodes.
#include "nyx/Files/NyxFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Opens the file as text and checks what the header and the text read say.
void readAsText(NyxSharedPtr<NyxPath> const& path, std::size_t size) {
    NyxTextFile file(path, NyxFile::ReadAccess, NyxFile::ReadAccess, NyxFile::NoAttributes);
    check(file.isOpen() && file.encoding() >= NyxFile::UTF8 && file.encoding() <= NyxFile::BOCU1);
    check(file.position() == file.bomLength());
    NyxSharedPtr<NyxString> text = NyxString::make("");
    bool const decoded = file.encoding() <= NyxFile::UTF32LittleEndian;
    check(file.read(text) == (decoded ? static_cast<int>(size) - file.bomLength() : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NyxSharedPtr<NyxPath> path =
        NyxPath::getTempFile(NyxString::make("nyxtext"), NyxString::make("txt"));
    check(!path->isEmpty());
    std::FILE* out = std::fopen(path->systemPath().c_str(), "wb");
    bool const written = out && (size == 0 || std::fwrite(data, 1, size, out) == size);
    if (out)
        std::fclose(out);
    if (written)
        readAsText(path, size);
    path->remove();
    check(written);
    return 0;
}

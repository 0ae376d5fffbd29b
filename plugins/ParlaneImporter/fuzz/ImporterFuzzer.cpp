// Reads arbitrary bytes as an archive file through the importer's GetMetadataForFile.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "plugins/ParlaneImporter/ImporterAttributes.h"

namespace {

// The file each input is read from, in the run's temporary folder; removed when the run ends.
struct InputFile {
    std::string path;
    int descriptor;

    InputFile()
    {
        char const* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/parlane-import-fuzz-XXXXXX";
        descriptor = mkstemp(path.data());
    }
    ~InputFile()
    {
        if (descriptor >= 0) {
            close(descriptor);
            unlink(path.c_str());
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static InputFile const input;
    if (input.descriptor < 0 || ftruncate(input.descriptor, 0) != 0 || pwrite(input.descriptor, data, size, 0) != ssize_t(size))
        return 0;
    ParlaneImporterAttributes attributes;
    (void)GetMetadataForFile(nullptr, &attributes, "net.parlane.orvchat", input.path.c_str());
    return 0;
}

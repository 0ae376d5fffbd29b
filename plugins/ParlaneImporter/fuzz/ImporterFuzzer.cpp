// Reads arbitrary bytes as an archive file through the importer's GetMetadataForFile.
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "plugins/ParlaneImporter/ImporterAttributes.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static char path[] = "/tmp/parlane-import-fuzz-XXXXXX";
    static int const descriptor = mkstemp(path);
    if (descriptor < 0 || ftruncate(descriptor, 0) != 0 || pwrite(descriptor, data, size, 0) != ssize_t(size))
        return 0;
    ParlaneImporterAttributes attributes;
    (void)GetMetadataForFile(nullptr, &attributes, "net.parlane.orvchat", path);
    return 0;
}

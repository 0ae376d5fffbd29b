// Arbitrary bytes as a program of dynamic string and memory source operations: each step is an
// operation byte, a 16-bit argument and the bytes after it as data; a step that takes data goes on
// after it, so that each byte is data once. After every step the contents that it changed are
// checked against a plain model, with the length and the terminator, and at the end all of them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/j2k/CDynStr.h"
#include "app/j2k/CMemorySrc.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    CDynStr text(nullptr, 0, 0, 1 + (size ? data[0] % 64 : 0));
    std::string model;
    CMemorySrc source;
    kdu_byte buffer[512];
    auto const sameAsModel = [&](std::size_t from) {
        return text.GetLength() == int(model.size()) &&
               (!text.GetData() || (std::memcmp(text.GetData() + from, model.data() + from, model.size() - from) == 0 &&
                                    text.GetData()[text.GetLength()] == 0));
    };
    for (size_t at = 1; at + 3 <= size; at += 3) {
        int const op = data[at] % 6;
        int const argument = data[at + 1] | (data[at + 2] << 8);
        char const* rest = reinterpret_cast<char const*>(data + at + 3);
        int const available = int(size - at - 3);
        int const length = available ? 1 + argument % available : 0;
        std::size_t changed = model.size();  // where the contents may differ from the step on
        switch (op) {
        case 0:
            at += std::size_t(length);
            if (length > 0 && std::memchr(rest, 0, std::size_t(length)) == nullptr && text.append(rest, length))
                model.append(rest, std::size_t(length));
            break;
        case 1:
            changed = 0;
            at += std::size_t(length);
            if (length > 0 && std::memchr(rest, 0, std::size_t(length)) == nullptr
                && text.assign(rest, length, argument % 64 <= int(model.size()) ? argument % 64 : 0))
                model = model.substr(0, std::size_t(argument % 64 <= int(model.size()) ? argument % 64 : 0))
                        + std::string(rest, std::size_t(length));
            break;
        case 2:
            text.erase();
            model.clear();
            break;
        case 3:
            at += std::size_t(length);
            source.SetData(rest, length);
            break;
        case 4:
            source.seek(kdu_long(argument) - 1000);
            break;
        case 5:
            source.read(buffer, argument % int(sizeof buffer));
            break;
        }
        if (!sameAsModel(std::min(changed, model.size())))
            std::abort();
    }
    if (!sameAsModel(0))
        std::abort();
    return 0;
}

#pragma once
// A libplist tree as one text that tells every value and structure apart, for comparing the trees
// of two readers: an integer with its width (libplist marks one past the signed range), a real and a
// date by their bits, texts and data by their bytes, entries in their order.

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/preferences/PlistInput.h"
#include "platform/preferences/PlistTree.h"

namespace plist_description {

// A date node's seconds, from its binary form: plist_get_date_val holds them in 32 bits.
inline double dateSeconds(plist_t date)
{
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(date, &bytes, &length);
    std::uint64_t bits = 0;
    if (bytes && length >= 17)
        bits = platform::preferences::readBigEndian(reinterpret_cast<unsigned char const*>(bytes) + 9, 8);
    plist_to_bin_free(bytes);
    return std::bit_cast<double>(bits);
}

// The text of the tree, walked without recursion.
inline std::string describe(plist_t root)
{
    std::string out;
    char number[64];
    std::vector<plist_t> pending{root};  // nodes, and null for the end of a container
    while (!pending.empty()) {
        plist_t const node = pending.back();
        pending.pop_back();
        if (!node) {
            out += ')';
            continue;
        }
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN:
            out += plist_bool_val_is_true(node) ? "true " : "false ";
            break;
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            plist_t const plain = plist_new_uint(value);
            std::snprintf(number, sizeof number, "int%s:%llu ", plist_compare_node_value(plain, node) ? "" : "16",
                          static_cast<unsigned long long>(value));
            plist_free(plain);
            out += number;
            break;
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            std::snprintf(number, sizeof number, "real:%016llx ", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
            out += number;
            break;
        }
        case PLIST_DATE:
            std::snprintf(number, sizeof number, "date:%.17g ", dateSeconds(node));
            out += number;
            break;
        case PLIST_STRING: {
            // libplist's XML reader can hold a text longer than its bytes up to a NUL, which is all
            // that its readers take of it.
            char const* const text = plist_get_string_ptr(node, nullptr);
            out += "text:" + std::to_string(std::strlen(text)) + ':' + text + ' ';
            break;
        }
        case PLIST_KEY: {
            char* key = nullptr;
            plist_get_key_val(node, &key);
            out += "key:" + std::to_string(std::strlen(key)) + ':' + key + ' ';
            std::free(key);
            break;
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            out += "data:";
            for (std::uint64_t i = 0; i < length; ++i) {
                std::snprintf(number, sizeof number, "%02x", static_cast<unsigned char>(bytes[i]));
                out += number;
            }
            out += ' ';
            std::free(bytes);
            break;
        }
        case PLIST_ARRAY: {
            out += "array(";
            std::size_t const first = pending.size() + 1;
            pending.push_back(nullptr);
            platform::preferences::forEachPlistItem(node, [&](plist_t item) { pending.push_back(item); });
            std::reverse(pending.begin() + std::ptrdiff_t(first), pending.end());  // taken in their order
            break;
        }
        case PLIST_DICT: {
            // Entries in their order, each key before its value.
            out += "dict(";
            std::size_t const first = pending.size() + 1;
            pending.push_back(nullptr);
            platform::preferences::forEachPlistEntry(node, [&](char const*, plist_t value) {
                pending.push_back(plist_dict_item_get_key(value));
                pending.push_back(value);
            });
            std::reverse(pending.begin() + std::ptrdiff_t(first), pending.end());  // taken in their order
            break;
        }
        default:
            out += "other ";
        }
    }
    return out;
}

} // namespace plist_description

#pragma once
// A connection for fuzzers that hands out a fixed input in pieces of a chosen size, then ends,
// and takes everything written.

#include "nyx/Network/NyxNetworkConnection.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kalo_test {

// Gives the input out in pieces, then ends; takes everything written.
class ScriptedConnection : public NyxNetworkConnection {
public:
    ScriptedConnection(std::string_view input, std::size_t piece) : m_input(input), m_piece(piece) {}

    NyxSharedPtr<NyxString> localConnectionString() const override { return NyxString::make("127.0.0.1:1"); }
    NyxSharedPtr<NyxString> remoteConnectionString() const override { return NyxString::make("127.0.0.1:2"); }
    void shutdown() override { m_connected = false; }
    int isAsynchronous() const override { return 1; }
    int isConnected() const override { return m_connected; }
    int read(char* buffer, int length) override {
        if (m_position == m_input.size()) {
            m_connected = false;
            return -1;
        }
        std::size_t const count = std::min({static_cast<std::size_t>(length), m_piece, m_input.size() - m_position});
        std::memcpy(buffer, m_input.data() + m_position, count);
        m_position += count;
        return static_cast<int>(count);
    }
    int read(char* buffer, int length, unsigned int) override { return read(buffer, length); }
    int write(char const*, int length) override { return length; }
    int write(char const*, int length, unsigned int) override { return length; }
    void processEvent(NyxSharedPtr<NyxEvent>) override {}
    bool exhausted() const { return m_position == m_input.size(); }

private:
    std::string_view m_input;
    std::size_t m_piece;
    std::size_t m_position = 0;
    bool m_connected = true;
};

}  // namespace kalo_test

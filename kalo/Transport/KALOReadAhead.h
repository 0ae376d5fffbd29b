#pragma once
// Bytes read from a connection ahead of their reader. Each read asks for a whole block, so one
// read usually takes in every record that has come, and what follows the record being read waits
// here for the next one. A read event starts a pass; on a connection whose short read empties it
// (a plain TCP stream) a read that got less than it asked for ends the pass, which spares the
// read that would come back empty. Other connections are read until they answer 0.

#include "nyx/Network/NyxNetworkConnection.h"

#include <memory>

class KALOReadAhead {
public:
    static constexpr int s_blockSize = 16384;

    void beginPass() { m_emptied = false; }
    // Drops the waiting bytes.
    void clear() { m_at = m_end = 0; }
    // Makes sure bytes are waiting, reading a block when none are; false when none are for now
    // (or the connection ended).
    bool fill(NyxNetworkConnection& connection);
    char const* data() const { return m_block.get() + m_at; }
    int waiting() const { return m_end - m_at; }
    void consume(int count) { m_at += count; }
    // Fills the missing bytes that end at end, counting missing down as they come; false while
    // some are still missing.
    bool take(NyxNetworkConnection& connection, char* end, int& missing);
    // Drops the waiting bytes and reads and drops up to limit more; true when the connection has
    // run out before the limit, false when it may hold more (its next read event reports them).
    bool discard(NyxNetworkConnection& connection, int limit);

private:
    std::unique_ptr<char[]> m_block{new char[s_blockSize]};
    int m_at = 0;
    int m_end = 0;
    bool m_emptied = false;  // this pass's last read emptied the connection
};

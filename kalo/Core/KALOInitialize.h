#pragma once
// The protocol library's process-wide start and stop. Calls are counted under one recursive
// lock, so nested users can each call the pair once: the first start brings up the foundation,
// the TLS library and the HTTP library and sets the version and vendor id of every new packet
// header; the last stop shuts the three down in reverse order.

extern "C" {
void KALOInitialize(unsigned short vendor, unsigned short version);
void KALOCleanup();
}

// KALOInitialize calls not yet matched by KALOCleanup.
int KALOStartupCount();

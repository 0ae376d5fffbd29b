// A seam for tests of the engine's users: entry points made to refuse, counted calls, and the
// number of live pins of an engine.
#pragma once

#include <cstddef>
#include <string>

#include "platform/flux_audio/flux_audio.h"

namespace flux_audio::testing {

// The entry point of that name refuses (NULL, false or 0) until clear().
void refuse(const std::string& call);
void clear();
// How often the entry point of that name was called since the last clear().
int calls(const std::string& call);
size_t live_pins(tag_service_handle engine);
// Engines created while set work only when advanced, on the caller's thread, block by block.
void set_manual_clock(bool manual);
bool advance(tag_service_handle engine, int blocks);

} // namespace flux_audio::testing

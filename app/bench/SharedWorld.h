#pragma once
// The one world of a benchmark program (its services, profile and scratch folders), made at its
// first use and ended with the program's static objects however the program exits, so that what
// it made goes with it.

namespace bench {

template <typename World>
World& sharedWorld()
{
    static World world;
    return world;
}

} // namespace bench

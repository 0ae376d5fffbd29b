#pragma once
// How many times slower than the plain build this build runs: one factor for the sanitizer
// builds, by which the fixtures stretch their bounded waits (a wait still ends as soon as its
// event has come), and the choice of a smaller case of the same path for the sanitizer stages.

#include <chrono>

namespace parlane_test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized = true;
inline constexpr int sanitizer_slowdown = 5;
#else
inline constexpr bool sanitized = false;
inline constexpr int sanitizer_slowdown = 1;
#endif

// A bound on a wait, stretched by the build's slowdown.
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> bound)
{
    return bound * sanitizer_slowdown;
}

// The plain build's case, or the sanitizer stage's smaller one.
template <class T>
constexpr T plain_or_sanitized(T plain, T smaller)
{
    return sanitized ? smaller : plain;
}

} // namespace parlane_test

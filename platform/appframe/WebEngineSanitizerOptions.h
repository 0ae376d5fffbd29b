#pragma once
// For a program that runs the web engine, included by one source file of it: the web engine's
// library and the font library it calls are not built with the sanitizers; the engine frees some
// objects through a base of another size, and both keep some to the end. What the project's code
// does is still checked.

extern "C" char const* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
extern "C" char const* __lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}

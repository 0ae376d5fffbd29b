#pragma once
// The definition mark of a namespace-scope constant that other translation units read (the text
// constants of the application's headers): it is built ahead of the binary's other dynamic
// initialisers, which may read it at their own start.
#define APPFRAME_CONSTANT __attribute__((init_priority(200)))

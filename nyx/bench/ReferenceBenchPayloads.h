#pragma once
// The objects that the reference benchmarks count: one of ours, and a plain one for the C++
// library's shared pointers.

#include "nyx/Common/NyxObject.h"

namespace {

class Payload : public virtual NyxObject {
public:
    int value = 0;
};

struct PlainPayload {
    int value = 0;
};

} // namespace

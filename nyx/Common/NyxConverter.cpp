#include "nyx/Common/NyxConverter.h"

NyxConverter::~NyxConverter() = default;

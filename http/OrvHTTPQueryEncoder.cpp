#include "http/OrvHTTPQueryEncoder.h"

void OrvHTTPQueryEncoder::add(NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>) {}

#include "http/OrvHTTPHandler.h"

char const* const OrvHTTPHandler::ResponseReadyEvent = "OrvHTTPHandler::ResponseReadyEvent";

OrvHTTPHandler::~OrvHTTPHandler() = default;

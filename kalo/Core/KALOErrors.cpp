#include "kalo/Core/KALOErrors.h"

char const* const KALO_NetworkFailure = "KALO.NetworkFailure";
char const* const KALO_OperationCancelled = "KALO.OperationCancelled";
char const* const KALO_ServerClosedConnection = "KALO.ServerClosedConnection";
char const* const KALO_PortSelectorTimeout = "KALO.PortSelectorTimeout";
char const* const KALO_ProxyAuthenticationFailed = "KALO.ProxyAuthenticationFailed";

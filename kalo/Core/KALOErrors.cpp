#include "kalo/Core/KALOErrors.h"

char const* const KALO_NetworkFailure = "KALO.NetworkFailure";
char const* const KALO_OperationCancelled = "KALO.OperationCancelled";
char const* const KALO_ServerClosedConnection = "KALO.ServerClosedConnection";
char const* const KALO_PortSelectorTimeout = "KALO.PortSelectorTimeout";
char const* const KALO_ProxyAuthenticationFailed = "KALO.ProxyAuthenticationFailed";
char const* const KALO_InvalidState = "KALO.InvalidState";
char const* const KALO_ParlaneSystemBusy = "KALO.ParlaneSystemBusy";
char const* const KALO_LoginAtOtherPlace = "KALO.LoginAtOtherPlace";
char const* const KALO_InternalServerError = "KALO.InternalServerError";
char const* const KALO_HiddenAliasOnlyLoginError = "KALO.HiddenAliasOnlyLoginError";
char const* const KALO_HiddenAliasWithORVIDLoginError = "KALO.HiddenAliasWithORVIDLoginError";
char const* const KALO_InvalidLoginCredentials = "KALO.InvalidLoginCredentials";
char const* const KALO_UserAccountIsLocked = "KALO.UserAccountIsLocked";

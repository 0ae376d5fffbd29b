#pragma once
// The protocol library's error codes, in the foundation's form: each constant is the address of
// its code text, and errors compare by that address.

extern char const* const KALO_NetworkFailure;          // "KALO.NetworkFailure"
extern char const* const KALO_OperationCancelled;      // "KALO.OperationCancelled"
extern char const* const KALO_ServerClosedConnection;  // "KALO.ServerClosedConnection"
extern char const* const KALO_PortSelectorTimeout;     // "KALO.PortSelectorTimeout"
extern char const* const KALO_ProxyAuthenticationFailed;  // "KALO.ProxyAuthenticationFailed"
extern char const* const KALO_InvalidState;            // "KALO.InvalidState"
extern char const* const KALO_ParlaneSystemBusy;       // "KALO.ParlaneSystemBusy"
extern char const* const KALO_LoginAtOtherPlace;       // "KALO.LoginAtOtherPlace"
extern char const* const KALO_InternalServerError;     // "KALO.InternalServerError"
extern char const* const KALO_HiddenAliasOnlyLoginError;       // "KALO.HiddenAliasOnlyLoginError"
extern char const* const KALO_HiddenAliasWithORVIDLoginError;  // "KALO.HiddenAliasWithORVIDLoginError"
// The application ends a logon whose token login failed with it.
extern char const* const KALO_InvalidLoginCredentials;  // "KALO.InvalidLoginCredentials"
// A locked account; the application ends a session that ends with it for good.
extern char const* const KALO_UserAccountIsLocked;  // "KALO.UserAccountIsLocked"

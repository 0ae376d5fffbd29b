#include "tokenauth/TokenAuthErrors.h"

char const* const TokenAuthErrors::TokenAuth_GeneralError = "General error";
char const* const TokenAuthErrors::TokenAuth_UDBIsDown = "UDB is down";
char const* const TokenAuthErrors::TokenAuth_PartnerSSLSubmit = "Partner must submit over SSL";
char const* const TokenAuthErrors::TokenAuth_InvalidPassword = "ORVID/Alias or password is invalid";
char const* const TokenAuthErrors::TokenAuth_Antibot = "User's account is in antibot state";
char const* const TokenAuthErrors::TokenAuth_Antibot_Max =
    "User's account is in antibot state and max failed tries reached";
char const* const TokenAuthErrors::TokenAuth_AccountIsLocked = "User's account is in locked state";
char const* const TokenAuthErrors::TokenAuth_InvalidChallenge = "Challenge is invalid";
char const* const TokenAuthErrors::TokenAuth_UnverifiedAccount = "'Special handling' flag is set";
char const* const TokenAuthErrors::TokenAuth_IdDoesNotExist = "ID does not exist";
char const* const TokenAuthErrors::TokenAuth_SystemIsDown = "System is down";
char const* const TokenAuthErrors::TokenAuth_AccountSuspended = "Account is suspended";
char const* const TokenAuthErrors::TokenAuth_AccountBelongsToMinor = "Account belongs to a minor";
char const* const TokenAuthErrors::TokenAuth_UnknownStatus = "Unknown status";

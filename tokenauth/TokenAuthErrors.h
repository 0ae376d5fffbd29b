#pragma once

// The token login's error codes, in the foundation's form: each constant is the address of its
// text, which is the message itself, and errors compare by that address. The first thirteen
// stand for the login server's status numbers (TokenAuth::status2Error).
class TokenAuthErrors {
public:
    TokenAuthErrors() = delete;

    static char const* const TokenAuth_GeneralError;            // 100, and every unusable reply
    static char const* const TokenAuth_UDBIsDown;               // 200
    static char const* const TokenAuth_PartnerSSLSubmit;        // 1205
    static char const* const TokenAuth_InvalidPassword;         // 1212
    static char const* const TokenAuth_Antibot;                 // 1213
    static char const* const TokenAuth_Antibot_Max;             // 1214
    static char const* const TokenAuth_AccountIsLocked;         // 1218
    static char const* const TokenAuth_InvalidChallenge;        // 1219
    static char const* const TokenAuth_UnverifiedAccount;       // 1221
    static char const* const TokenAuth_IdDoesNotExist;          // 1235
    static char const* const TokenAuth_SystemIsDown;            // 1236
    static char const* const TokenAuth_AccountSuspended;        // 2210
    static char const* const TokenAuth_AccountBelongsToMinor;   // 2220
    static char const* const TokenAuth_UnknownStatus;           // any other non-zero status
};

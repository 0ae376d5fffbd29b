#pragma once
// The user's own sign out (File ▸ Sign Out, the status menu's Sign Out). Signing out ends every
// call: while one is on, the user is asked first and signs out only on "Sign Out".

class PrlNetworkStatusHelper;

// Signs out, unless a call is on and the user keeps it; true when it signed out.
bool signOutAskingAboutCalls(PrlNetworkStatusHelper& networkStatus);

#pragma once
// The user's own sign out (File ▸ Sign Out, the status menu's Sign Out). Signing out ends every
// call: while one is on, the user is asked first and signs out only on "Sign Out".

#include <QString>

class PrlNetworkStatusHelper;

// While a call is on, asks whether to go on with what ends it (the question, the title of the
// button that goes on, the texts for one call and for several, each looked up in the strings);
// true when no call is on or the user goes on, false on Cancel.
bool confirmEndingCalls(QString const& question, QString const& goOn, QString const& oneCall, QString const& severalCalls);

// Signs out, unless a call is on and the user keeps it; true when it signed out.
bool signOutAskingAboutCalls(PrlNetworkStatusHelper& networkStatus);

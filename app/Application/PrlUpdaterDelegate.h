#pragma once
// The answers an update check takes from the application: the user is never asked whether to
// check, and an update feed counts only when its "rss" element carries the maker's signature, as
// the content feeds do. The program's updates come with the system's packages, so nothing checks
// on its own; these are the answers whatever offers an update calls.

#include <QByteArray>

namespace PrlUpdaterDelegate {
bool updaterShouldPromptForPermissionToCheckForUpdates();
// True when the feed is a document whose root holds an "rss" element signed by the maker.
bool validateContentFeed(QByteArray const& feed);
} // namespace PrlUpdaterDelegate

#pragma once
// The voxclip sets that the service withdraws (feed element "voxcliprevoked"), kept per account:
// each time the element is loaded, from the feed or from its cache file at start, the movies of
// every listed set are deleted from the voxclip folder. A set's voxclip identifiers begin with the
// set's own, so its movies are the ".swf" files whose names begin with it.

#include "app/ContentFeeds/PrlContentCache.h"

class PrlVoxclipRevokedCache : public PrlContentCache {
public:
    QString cacheFilePath() const override;  // "voxclipsrevoked.<account>.xml"
    bool loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text) override;

    // Deletes the set's movies from the voxclip folder (one level); nothing for an empty
    // identifier, which would name every movie.
    static void revokeVoxclipSet(QString const& identifier);
};

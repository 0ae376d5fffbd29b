#pragma once
// The attributes an import sets, for the C++ callers of the importer: by key, texts
// (kMDItemDisplayName, kMDItemTitle, kMDItemTextContent), a date (kMDItemContentCreationDate)
// and a list of texts (kMDItemAuthors).

#include <QVariantMap>

#include "plugins/ParlaneImporter/ParlaneImporter.h"

struct ParlaneImporterAttributes {
    QVariantMap values;
};

namespace ParlaneImporterKeys {
inline QString const kMDItemDisplayName = QStringLiteral("kMDItemDisplayName");
inline QString const kMDItemTitle = QStringLiteral("kMDItemTitle");
inline QString const kMDItemContentCreationDate = QStringLiteral("kMDItemContentCreationDate");
inline QString const kMDItemAuthors = QStringLiteral("kMDItemAuthors");
inline QString const kMDItemTextContent = QStringLiteral("kMDItemTextContent");
// The text content is cut at this many characters: an archive's messages may share one text.
inline constexpr qsizetype maximumTextContent = 16 * 1024 * 1024;
} // namespace ParlaneImporterKeys

#pragma once
// A scratch folder for a test, removed with it.

#include <QTemporaryDir>

struct ScratchFolder {
    QTemporaryDir dir;
    QString path(QString const& name = {}) const { return name.isEmpty() ? dir.path() : dir.filePath(name); }
};

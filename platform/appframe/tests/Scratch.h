#pragma once
// A scratch folder removed at the end of the test.

#include <QTemporaryDir>

struct ScratchFolder {
    QTemporaryDir dir;
    QString path(QString const& name = {}) const { return name.isEmpty() ? dir.path() : dir.filePath(name); }
};

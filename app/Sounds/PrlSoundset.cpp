/*
 * Locates the default sound set's folder and hands out the shared objects, each built on first
 * use.
 */
#include "app/Sounds/PrlSoundset.h"

#include <QFileInfo>

#include "platform/appframe/Bundle.h"

PrlSoundsetPtr PrlSoundset::defaultSoundset()
{
    static PrlSoundsetPtr const shared = defaultSoundsetInBundle(appframe::Bundle::main());
    return shared;
}

PrlSoundsetPtr PrlSoundset::defaultSoundsetInBundle(appframe::Bundle const& bundle)
{
    QString const path = bundle.pathForResource(QStringLiteral("Default"), QStringLiteral("prlSoundset"));
    // A plain file of that name does not count; the set then carries an empty URL.
    bool const isFolder = !path.isEmpty() && QFileInfo(path).isDir();
    return std::make_shared<PrlSoundset>(isFolder ? QUrl::fromLocalFile(path) : QUrl());
}

PrlSoundsController& PrlSoundsController::sharedController()
{
    // Never deleted, so it outlasts static destruction.
    static PrlSoundsController* const shared = new PrlSoundsController;
    return *shared;
}

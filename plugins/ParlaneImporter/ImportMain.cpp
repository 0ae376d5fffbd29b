// parlane-import FILE...: what the importer finds in each archive file, as a desktop search tool
// would index it: its title, creation date, authors and text. Exit status 1 when a file is no
// readable archive of a discussion.

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

#include "plugins/ParlaneImporter/ImporterAttributes.h"

using namespace ParlaneImporterKeys;

namespace {

// The importer interface of a new instance, as a host would take it.
MetadataImporterPluginType* importer()
{
    ParlaneUUID* const type = ParlaneUUIDCreateFromString(kParlaneImporterTypeID);
    void* const plugin = MetadataImporterPluginFactory(nullptr, type);
    ParlaneUUIDRelease(type);
    if (!plugin)
        return nullptr;
    ParlaneUUID* const interface = ParlaneUUIDCreateFromString(kParlaneImporterInterfaceID);
    void* found = nullptr;
    static_cast<MetadataImporterPluginType*>(plugin)->conduitInterface->QueryInterface(plugin, ParlaneUUIDGetBytes(interface), &found);
    ParlaneUUIDRelease(interface);
    MetadataImporterPluginRelease(plugin);  // the factory's reference; the interface holds its own
    return static_cast<MetadataImporterPluginType*>(found);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout), err(stderr);
    QStringList const files = application.arguments().mid(1);
    if (files.isEmpty()) {
        err << "usage: parlane-import FILE...\n";
        return 2;
    }
    MetadataImporterPluginType* const plugin = importer();
    if (!plugin)
        return 2;
    int status = 0;
    for (QString const& file : files) {
        ParlaneImporterAttributes attributes;
        if (!plugin->conduitInterface->ImporterImportData(plugin, &attributes, "net.parlane.orvchat", file.toUtf8().constData())) {
            err << file << ": not a readable archive of a discussion\n";
            status = 1;
            continue;
        }
        QVariantMap const& values = attributes.values;
        out << file << '\n'
            << "title: " << values.value(kMDItemTitle).toString() << '\n'
            << "date: " << values.value(kMDItemContentCreationDate).toDateTime().toUTC().toString(Qt::ISODate) << '\n'
            << "authors: " << values.value(kMDItemAuthors).toStringList().join(QStringLiteral(", ")) << '\n'
            << "text: " << values.value(kMDItemTextContent).toString() << '\n';
    }
    plugin->conduitInterface->Release(plugin);
    return status;
}

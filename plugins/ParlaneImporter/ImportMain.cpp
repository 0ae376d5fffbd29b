// parlane-import FILE...: what the importer finds in each archive file, as a desktop search tool
// would index it: its title, creation date, authors and text. Exit status 1 when a file is no
// readable archive of a discussion. Control characters of the values print as "\\xHH".

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

#include "plugins/ParlaneImporter/ImporterAttributes.h"

using namespace ParlaneImporterKeys;

namespace {

// A value of the file as a terminal may show it: the control characters (C0, DEL and C1), which
// could move the cursor, retitle the window or reach the clipboard, as "\xHH".
QString printable(QString const& value)
{
    QString shown;
    shown.reserve(value.size());
    for (QChar const c : value) {
        char16_t const unit = c.unicode();
        if (unit < 0x20 || (unit >= 0x7f && unit < 0xa0))
            shown += QStringLiteral("\\x%1").arg(unsigned(unit), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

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
            err << printable(file) << ": not a readable archive of a discussion\n";
            status = 1;
            continue;
        }
        QVariantMap const& values = attributes.values;
        out << printable(file) << '\n'
            << "title: " << printable(values.value(kMDItemTitle).toString()) << '\n'
            << "date: " << values.value(kMDItemContentCreationDate).toDateTime().toUTC().toString(Qt::ISODate) << '\n'
            << "authors: " << printable(values.value(kMDItemAuthors).toStringList().join(QStringLiteral(", "))) << '\n'
            << "text: " << printable(values.value(kMDItemTextContent).toString()) << '\n';
    }
    plugin->conduitInterface->Release(plugin);
    return status;
}

/*
 * Hosts the movie page of a bar of voxclips, tells it which set to show and acts on the commands
 * it sends back. After the page has loaded, a delayed doVoxclipLoad() passes the active set to the
 * movie as a batch of variable calls. The movie asks for the set menu or for a send through
 * doFSCommand(). A choice in the menu replaces m_activeSet and runs doVoxclipLoad() again on the
 * same page, while a send is parsed from XML and goes to m_delegate. m_activeSet links these
 * steps, since it also supplies the hash of the voxclip sent.
 */
#include "app/Voxclips/VoxclipBarView.h"

#include <QBoxLayout>
#include <QCursor>
#include <QIcon>
#include <QPixmap>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/Utility/PrlStringAdditions.h"
#include "app/WebWindows/PrlWebModule.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/RunLoop.h"

QString const VoxclipBarView::defaultSetIdentifier APPFRAME_CONSTANT = QStringLiteral("base.us.hello");

namespace {

QStringList argumentList(QVariant const& arguments)
{
    // A lone string is one argument, taken whole. An invalid value falls through to an empty list,
    // which invokeSendVoxclip() refuses.
    if (arguments.typeId() == QMetaType::QString)
        return {arguments.toString()};
    return arguments.toStringList();
}

// A marker image on the left of a main image, as high as "voxclip".
QImage composedIcon(QImage const& marker, QImage const& main, QSize size, qreal markerWidth)
{
    // The main image starts at markerWidth whatever the marker's own width, so icons with either
    // marker line up.
    QImage icon = appframe::blankImage(size);
    appframe::drawImage(icon, marker, QPointF(0, 0), marker.deviceIndependentSize());
    appframe::drawImage(icon, main, QPointF(markerWidth, 0), main.deviceIndependentSize());
    return icon;
}

} // namespace

VoxclipBarView::VoxclipBarView(OrvContentController& feeds, QWidget* parent)
    : QWidget(parent), m_feeds(feeds), m_flashView(PrlWebModule::shared().makeMovieView(this))
{
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_flashView->widget());
    // The height, the delegates and the command handler are set before setupContents(): loadSWF()
    // writes the height into the page's address, and a handler counts only from the next page on.
    m_flashView->setHeight(QStringLiteral("72"));
    m_flashView->setDelegates(this, this);
    m_flashView->setCommandHandler([this](QString const& command, QVariant const& arguments) { doFSCommand(command, arguments); });
    setupCache();
    setupContents();
}

VoxclipBarView::~VoxclipBarView()
{
    // A delayed doVoxclipLoad() captures this view and must not run after its end.
    appframe::cancelPreviousPerformRequests(this);
}

void VoxclipBarView::setupCache()
{
    m_cachePath = PrlVoxclips::makeCacheSubfolder(QStringLiteral("Voxclips"));
}

void VoxclipBarView::setupContents()
{
    m_flashView->loadSWF(appframe::Bundle::main().pathForResource(QStringLiteral("voxclipbar"), QStringLiteral("html")));
}

void VoxclipBarView::didFinishLoad(appframe::WebView& view)
{
    // The loaded view can be deleted during the delay, so it is held by a pointer that then turns
    // null and the load is skipped.
    QPointer<QWidget> const loaded(&view);
    appframe::performAfterDelay(this, QStringLiteral("doVoxclipLoad:"), setLoadDelay, [this, loaded] {
        if (loaded)
            doVoxclipLoad(loaded);
    });
}

void VoxclipBarView::doFSCommand(QString const& command, QVariant const& arguments)
{
    if (command == u"FSCommand:SendVoxclip")
        invokeSendVoxclip(argumentList(arguments));
    else if (command == u"FSCommand:ShowVoxclipMenu")
        invokeShowVoxclipMenu(argumentList(arguments));
}

void VoxclipBarView::doVoxclipLoad(QWidget* view)
{
    // The default set is looked up only while no set is active. If the cache or the set is not
    // there yet, m_activeSet stays null and the next load tries again.
    if (!m_activeSet)
        if (PrlVoxclipCache* cache = m_feeds.voxclipCache())
            m_activeSet = cache->voxclipSetForIdentifier(defaultSetIdentifier);
    if (view != m_flashView->widget())
        return;
    // Without a set both texts are null, and optionalArgument() then leaves out the value, so the
    // movie gets only the variable's name.
    QString const name = m_activeSet ? m_activeSet->name() : QString();
    QString const identifier = m_activeSet ? m_activeSet->identifier() : QString();
    QStringList identifiers;
    if (m_activeSet)
        for (PrlVoxclipDescriptionPtr const& voxclip : m_activeSet->voxclips())
            identifiers << voxclip->identifier();
    // "Initialize" has to come before the voxclips are added, and each "Exec" after the variables
    // it uses.
    std::vector<PrlMovieView::Call> calls{PrlMovieView::setVariable({QStringLiteral("/KALOR/:SetName"), optionalArgument(name)}),
                                          PrlMovieView::setVariable({QStringLiteral("/KALOR/:SetID"), optionalArgument(identifier)}),
                                          PrlMovieView::setVariable({QStringLiteral("/KALOR/:VoxclipIDs"), identifiers.join(u'\t')}),
                                          PrlMovieView::setVariable({QStringLiteral("/KALOR/:Exec"), QStringLiteral("Initialize")})};
    // Three calls for each voxclip: the same Path and ID variables are set again and "AddVoxclip"
    // uses them before the next round overwrites them. A set of two voxclips makes 4 + 2 * 3 = 10
    // calls.
    if (m_activeSet)
        for (PrlVoxclipDescriptionPtr const& voxclip : m_activeSet->voxclips()) {
            QString const path = QStringLiteral("file://") +
                                 PrlStringAdditions::stringByAddingPercentEscapes(m_activeSet->diskPathForVoxclip(*voxclip));
            calls.push_back(PrlMovieView::setVariable({QStringLiteral("/KALOR/:Path"), path}));
            calls.push_back(PrlMovieView::setVariable({QStringLiteral("/KALOR/:ID"), voxclip->identifier()}));
            calls.push_back(PrlMovieView::setVariable({QStringLiteral("/KALOR/:Exec"), QStringLiteral("AddVoxclip")}));
        }
    // Sent as one batch, so that a load started while these calls wait follows them and cannot mix
    // its Path and ID with theirs.
    m_flashView->callFunctions(std::move(calls));
}

void VoxclipBarView::invokeShowVoxclipMenu(QStringList const&)
{
    // Built afresh for each request, so it shows the feed's present content. The member keeps the
    // menu alive after this method returns and lets go of the one shown before.
    m_shownMenu = std::make_unique<appframe::Menu>(QStringLiteral("Voxclips"));
    setupVoxclipImages();
    if (PrlVoxclipMenuCache* cache = m_feeds.voxclipMenu())
        loadVoxclipMenuChildren(cache->menuRoot(), *m_shownMenu);
    m_shownMenu->popup(QCursor::pos());
}

// Adds the item's children to the menu in their order and calls itself for a child that has
// children of its own.
void VoxclipBarView::loadVoxclipMenuChildren(VoxclipMenuItem const& item, appframe::Menu& menu)
{
    PrlVoxclipCache* const sets = m_feeds.voxclipCache();
    for (std::unique_ptr<VoxclipMenuItem> const& child : item.children()) {
        bool const hasChildren = !child->children().empty();
        if (child->separator()) {
            menu.addSeparatorItem();
        } else if (child->text().isEmpty()) {
            // An item without text is left out together with everything below it, as this also
            // skips the submenu step.
            continue;
        } else {
            appframe::MenuItem* const entry = menu.addItem(child->text(), "doVoxclipMenuSelect:", QKeySequence());
            entry->setTarget(this);
            // The entry carries its set, so that doVoxclipMenuSelect() needs no second lookup.
            // With no cache it carries nothing, and choosing it has no effect.
            if (sets)
                entry->setRepresentedObject(QVariant::fromValue(sets->voxclipSetForIdentifier(child->voxclipSetID())));
            // Two questions pick one of four icons: a new item with children gets
            // m_voxclipFolderNew, an old one without children m_voxclipNotNew.
            QImage const& icon = child->newItem() ? (hasChildren ? m_voxclipFolderNew : m_voxclipNew)
                                                  : (hasChildren ? m_voxclipFolderNotNew : m_voxclipNotNew);
            entry->setIcon(QIcon(QPixmap::fromImage(icon)));
        }
        if (hasChildren) {
            auto* const submenu = new appframe::Menu(QStringLiteral("Submenu"), &menu);
            loadVoxclipMenuChildren(*child, *submenu);
            menu.addSubmenuItem(QStringLiteral("Submenu"), submenu);
        }
    }
}

void VoxclipBarView::doVoxclipMenuSelect(appframe::Sender sender)
{
    auto const* const item = qobject_cast<appframe::MenuItem*>(sender);
    // Null for a sender that is no menu item, and for an entry that holds no set; in both cases
    // the active set stays as it was.
    PrlVoxclipSetPtr const set = item ? item->representedObject().value<PrlVoxclipSetPtr>() : nullptr;
    if (!set)
        return;
    m_activeSet = set;
    // The page is not loaded again: "Initialize" goes to the movie once more with the new set's
    // voxclips.
    doVoxclipLoad(m_flashView->widget());
}

void VoxclipBarView::setupVoxclipImages()
{
    // The four icons are made together, so one of them tells whether all exist. If the attempt
    // below gave up, it is still null and the next menu tries again.
    if (!m_voxclipNew.isNull())
        return;
    QImage const voxclip = appframe::imageNamed(QStringLiteral("voxclip"));
    QImage const folder = appframe::imageNamed(QStringLiteral("voxclip_folder"));
    QImage const marked = appframe::imageNamed(QStringLiteral("voxclip_new"));
    QImage const unmarked = appframe::imageNamed(QStringLiteral("voxclip_notnew"));
    qreal const markerWidth = marked.deviceIndependentSize().width();
    // With a voxclip image of 20 by 16 and a marker 8 wide, each icon is 28 by 16. Sizes are
    // device-independent, so a high-resolution image counts by the size it is shown at.
    QSize const size = QSizeF(voxclip.deviceIndependentSize().width() + markerWidth, voxclip.deviceIndependentSize().height()).toSize();
    // Missing images give an empty size; the menu then shows its entries with null icons.
    if (size.isEmpty())
        return;
    m_voxclipNew = composedIcon(marked, voxclip, size, markerWidth);
    m_voxclipNotNew = composedIcon(unmarked, voxclip, size, markerWidth);
    m_voxclipFolderNew = composedIcon(marked, folder, size, markerWidth);
    m_voxclipFolderNotNew = composedIcon(unmarked, folder, size, markerWidth);
}

void VoxclipBarView::invokeSendVoxclip(QStringList const& arguments)
{
    if (!m_delegate || arguments.isEmpty())
        return;
    if (std::optional<QVariantMap> const request = sendRequestFromXML(arguments.first(), m_activeSet.get()))
        m_delegate->sendVoxclip(*request);
}

// Each child element of the root becomes an entry, its name the key and its "data" attribute the
// value: a Voxclip element with data "a%20b" gives "Voxclip" = "a b". Of two elements with the
// same name the later one wins.
std::optional<QVariantMap> VoxclipBarView::sendRequestFromXML(QString const& xml, PrlVoxclipSet const* set)
{
    // Tested before parsing, so that an oversized text costs no parser work; the limit counts
    // UTF-16 units.
    if (xml.size() > largestSendRequest)
        return std::nullopt;
    NyxSharedPtr<NyxXMLNode> const root = PrlContent::parse(xml);
    if (!root.get())
        return std::nullopt;
    QVariantMap request;
    for (NyxSharedPtr<NyxXMLNode> const& element : root->childElements()) {
        QString const data = PrlContent::attribute(element, "data");
        // Data whose escapes do not form UTF-8 is kept as it came: "%FF" stays "%FF" and does not
        // void the request.
        request[PrlContent::qText(element->nameView())] = PrlStringAdditions::stringByReplacingPercentEscapes(data).value_or(data);
    }
    QString const voxclipID = request.value(QStringLiteral("Voxclip")).toString();
    // The hash comes from the set, not from the movie, and is written last so that it replaces a
    // "Hash" element of the XML. With no set, or an identifier the set does not know, the request
    // goes on without this step.
    if (PrlVoxclipDescriptionPtr const voxclip = set ? set->voxclipForIdentifier(voxclipID) : nullptr)
        request[QStringLiteral("Hash")] = voxclip->hash();
    return request;
}

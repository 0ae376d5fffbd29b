// Reads arbitrary bytes as an address-book document: the import, the download (the same-text
// rule, the enciphered file, the own card) and the reader of an addition's reply. Whatever the
// document, the tables hold exactly the persons of the sorted list.
#include <cstdint>
#include <cstdlib>

#include "testing/app/ContentWorld.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static ContentWorld* const world = [] {
        auto* made = new ContentWorld(QString());
        ContentWorld::signInCurrentAccount(QStringLiteral("me"), QStringLiteral("fuzz"));
        made->makeController();
        return made;
    }();
    PrlAddressBookCache& book = *world->addressBook();
    QByteArray const bytes(reinterpret_cast<char const*>(data), qsizetype(size));
    QString const text = QString::fromUtf8(bytes);
    NyxSharedPtr<NyxXMLNode> const root = PrlContent::parseUtf8(bytes);
    book.loadFromXML(root, text);
    book.updateCacheFromXML(root, text);
    ab::PersonPtr const added = ab::Person::initSolitary();
    book.submitAddForPerson(added);
    book.readSubmitReply({added}, bytes);
    for (ab::PersonPtr const& person : book.sortedPeople())
        if (book.userWithABUID(person->text(kOrvaneABUIDProperty)) != person)
            std::abort();
    book.loadFromCache();
    return 0;
}

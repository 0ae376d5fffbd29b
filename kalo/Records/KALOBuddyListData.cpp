#include "kalo/Records/KALOBuddyListData.h"

#include <string>

int KALOGroupItemList::loadFromStringList(NyxSharedPtr<NyxString> const& text)
{
    std::string bytes;
    if (text) {
        NyxSharedPtr<NyxBuffer<char> const> utf8 = text->toUTF8();
        if (utf8 && utf8->length())
            bytes.assign(utf8->data(), utf8->length());
    }
    int made = 0;
    std::string name;
    std::string members;
    bool inList = false;
    auto finishGroup = [&] {
        if (inList && !name.empty() && !members.empty()) {
            NyxSharedPtr<KALOGroupItem> group(new KALOGroupItem);
            group->setDisplayName(NyxString::make(name.c_str()));
            group->users()->loadCommaString(NyxString::make(members.c_str()));
            pushBack(group);
            ++made;
        }
        name.clear();
        members.clear();
        inList = false;
    };
    for (char const byte : bytes) {
        if (!inList) {
            if (byte == ':')
                inList = true;
            else
                name += byte;
        } else if (byte == '\n') {
            finishGroup();
        } else {
            members += byte;
        }
    }
    finishGroup();
    m_count = made;
    return made;
}

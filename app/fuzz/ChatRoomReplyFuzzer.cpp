// Reads arbitrary bytes as the room list of a chat category: the reply's checks (UTF-8, XML, the
// envelope and its time stamp), the rooms and lobbies with their counters, and the room file.
#include <cstdint>

#include "app/ContentFeeds/PrlChatCategoriesCache.h"
#include "testing/app/ContentWorld.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static ContentWorld* const world = [] {
        auto* made = new ContentWorld(QStringLiteral(PARLANE_SOURCE_ROOT "/app/fuzz/key"));
        made->makeController();
        return made;
    }();
    auto category = std::make_shared<PrlChatCategory>();
    category->setCategoryID(7);
    world->controller->chatCategoriesCache()->updateRoomsWithData(QByteArray(reinterpret_cast<char const*>(data), qsizetype(size)),
                                                                  category);
    for (PrlChatRoomPtr const& room : category->rooms())
        for (PrlChatBrowserNodePtr const& lobby : room->childNodes())
            (void)static_cast<PrlChatRoomLobby const&>(*lobby).identity();
    return 0;
}

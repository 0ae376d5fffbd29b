#pragma once
// A web game of the service as the games-presence module knows it: the columns of the game text
// that announced it, and the fields of its data text and its image as fetched from the games host.

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Common/NyxString.h"
#include "nyx/Log/NyxLogLogger.h"

#include "kalo/Records/KALOIdentity.h"

#include <cstdint>
#include <utility>
#include <vector>

class KALOGameData : public NyxObject {
public:
    enum GameStatus : std::int32_t { Playing = 1, Stopped = 2 };

    NyxSharedPtr<NyxString> gameText;  // the whole text of the first announcement
    std::int32_t serverDataFlag = 0;   // 1 once the data text was recognised
    NyxSharedPtr<NyxString> gameId;
    NyxSharedPtr<NyxString> gameNumber;
    NyxSharedPtr<NyxString> serverLine1;
    NyxSharedPtr<NyxString> column6;  // long form only, line breaks kept
    NyxSharedPtr<NyxString> column5;  // long form only
    NyxSharedPtr<NyxString> imageURL;
    NyxSharedPtr<NyxBuffer<unsigned char>> image;  // null until the image arrived
    NyxSharedPtr<NyxString> form1Line3;
    NyxSharedPtr<NyxString> form1Line4;
    NyxSharedPtr<NyxString> form3Line3;
    NyxSharedPtr<NyxString> dataLineA;
    NyxSharedPtr<NyxString> dataLineB;
    NyxSharedPtr<NyxString> dataLineC;
    NyxSharedPtr<NyxString> dataLineD;
};

// The module's own record: where its fetching stands and the calls that wait for it.
class KALOGameDataInternal : public KALOGameData {
public:
    enum State : std::int32_t { Created = 0, Ready = 1, DataDownload = 2, ImageDownload = 3 };

    std::int32_t state = Created;
    std::vector<std::pair<NyxSharedPtr<KALOIdentity>, GameStatus>> pendingCalls;

    // A game text of the short form "<number>\t<id>\t2" or the long form
    // "<number>\t<id>\t1\t<number>\t<column 5>\t<column 6>". The outputs are written only when it
    // is recognised, and only those its form carries; otherwise an error is logged.
    static bool parseGameString(NyxSharedPtr<NyxString const> const& text, GameStatus& status, NyxSharedPtr<NyxString>& gameId,
                                NyxSharedPtr<NyxString>& gameNumber, NyxSharedPtr<NyxString>& column5,
                                NyxSharedPtr<NyxString>& column6, NyxSharedPtr<NyxLogLogger> const& logger);
    // A data text of form 1 (a line "1", then eight non-empty lines) or form 3 (a line "3", then
    // seven); line feeds end the lines. Fills the server fields when recognised; otherwise the
    // record stays as it was and an error with the text's start is logged.
    bool parseServerGameData(NyxSharedPtr<NyxString const> const& text, NyxSharedPtr<NyxLogLogger> const& logger);
};

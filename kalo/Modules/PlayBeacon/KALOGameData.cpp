#include "kalo/Modules/PlayBeacon/KALOGameData.h"

#include "platform/Patmatch/PatmatchRegex.h"

namespace {

// The match of the pattern against the whole text, or none; a pattern that does not compile
// never matches.
NyxSharedPtr<PatmatchRegexMatch> matchOf(char const* pattern, int flags, NyxSharedPtr<NyxString const> const& text)
{
    PatmatchRegex regex;
    NyxError error;
    if (!text || !regex.compile(pattern, flags, error, nullptr))
        return {};
    return regex.match(text, 0, error);
}

}  // namespace

bool KALOGameDataInternal::parseGameString(NyxSharedPtr<NyxString const> const& text, GameStatus& status,
                                           NyxSharedPtr<NyxString>& gameId, NyxSharedPtr<NyxString>& gameNumber,
                                           NyxSharedPtr<NyxString>& column5, NyxSharedPtr<NyxString>& column6,
                                           NyxSharedPtr<NyxLogLogger> const& logger)
{
    if (NyxSharedPtr<PatmatchRegexMatch> m = matchOf("^([0-9]+)\t([^\t]+)\t2$", PatmatchRegex::DotAll, text)) {
        status = Stopped;
        gameId = m->capturedString(2);
        gameNumber = m->capturedString(1);
        return true;
    }
    if (NyxSharedPtr<PatmatchRegexMatch> m =
            matchOf("^([0-9]+)\t([^\t]+)\t1\t([0-9]+)\t([^\t]+)\t(.*)$", PatmatchRegex::DotAll, text)) {
        status = Playing;
        gameId = m->capturedString(2);
        gameNumber = m->capturedString(1);
        column5 = m->capturedString(4);
        column6 = m->capturedString(5);
        return true;
    }
    if (logger)
        logger->error(NyxString::make("KALOGameDataInternal::parseGameString: Unrecognized game string: ") +
                      (text ? text : NyxString::make("")));
    return false;
}

bool KALOGameDataInternal::parseServerGameData(NyxSharedPtr<NyxString const> const& text, NyxSharedPtr<NyxLogLogger> const& logger)
{
    if (NyxSharedPtr<PatmatchRegexMatch> m = matchOf(
            "^1\n([^\n]+)\n([^\n]+)\n([^\n]+)\n([^\n]+)\n([^\n]+)\n([^\n]+)\n([^\n]+)\n([^\n]+)", 0, text)) {
        serverDataFlag = 1;
        serverLine1 = m->capturedString(1);
        imageURL = m->capturedString(2);
        form1Line3 = m->capturedString(3);
        form1Line4 = m->capturedString(4);
        dataLineA = m->capturedString(5);
        dataLineB = m->capturedString(6);
        dataLineD = m->capturedString(7);
        dataLineC = m->capturedString(8);
        return true;
    }
    if (NyxSharedPtr<PatmatchRegexMatch> m =
            matchOf("^3\n([^\n]+)\n([^\n]+)\n([^\n]+)\n([^\n]+)\n([^\n]+)\n([^\n]+)\n([^\n]+)", 0, text)) {
        serverDataFlag = 1;
        serverLine1 = m->capturedString(1);
        imageURL = m->capturedString(2);
        form3Line3 = m->capturedString(3);
        dataLineA = m->capturedString(4);
        dataLineB = m->capturedString(5);
        dataLineC = m->capturedString(6);
        dataLineD = m->capturedString(7);
        return true;
    }
    if (logger) {
        NyxSharedPtr<NyxString> start = text ? text->substring(0, 100) : NyxString::make("");
        logger->error(NyxString::make("KALOGameDataInternal::parseServerGameData: Unrecognized game data: ") +
                      (start ? start : NyxString::make("")) + NyxString::make("..."));
    }
    return false;
}

/*
 * Turns numeric codes from the media SDK into errors with texts for the user. The three lookups
 * hand their own tables to one shared search, so the same number can mean different things: 7 is a
 * missing network as a release reason and a local audio fault as a call-information value. The
 * texts in a row are lookup keys, and they go through the string table only once the row has
 * matched. A code without a row gives an empty optional, which lets a caller pass in ordinary
 * values too and react only when an error comes back.
 */
#include "mediakit/OrvMediaError.h"

#include "platform/appframe/Bundle.h"

#include <initializer_list>

namespace {

// One table row; its codes share the texts. A null pointer leaves that entry out of userInfo, but
// description is used without a null check, so a row must have one. The code list does not own its
// numbers, so a table has to be written in the call itself and not kept beyond it.
struct ErrorTexts {
    std::initializer_list<int> codes;
    char const* description;
    char const* failureReason;
    char const* suggestion;
    char const* option;
};

// Searches from the top and stops at the first match, so a code listed twice would take the upper
// row's texts. Release reason 22, for example, matches {2, 9, 22, 23, 24} and gets a description
// and a suggestion, but no failure reason and no options.
std::optional<OrvMediaError> errorFromTable(int code, std::initializer_list<ErrorTexts> table)
{
    for (ErrorTexts const& row : table) {
        for (int const listed : row.codes) {
            if (listed != code)
                continue;
            OrvMediaError error;
            // The code that was looked up is kept, not the first of its row, so reasons with
            // shared texts can still be told apart.
            error.code = code;
            error.userInfo.insert(NSLocalizedDescriptionKey, OrvMediaKitLocalizedString(row.description));
            if (row.failureReason)
                error.userInfo.insert(NSLocalizedFailureReasonErrorKey, OrvMediaKitLocalizedString(row.failureReason));
            if (row.suggestion)
                error.userInfo.insert(NSLocalizedRecoverySuggestionErrorKey, OrvMediaKitLocalizedString(row.suggestion));
            // The specific action is at index 0 and "Cancel" at index 1. Without an option the key
            // is absent, so "Cancel" is not offered alone.
            if (row.option)
                error.userInfo.insert(NSLocalizedRecoveryOptionsErrorKey,
                                      QStringList{OrvMediaKitLocalizedString(row.option), OrvMediaKitLocalizedString("Cancel")});
            return error;
        }
    }
    return std::nullopt;
}

// Used by reasons 12 (the call is not made) and 18 (the call is cut off), so both look up the same
// key.
char const* const kAddCreditSuggestion = "You can add credit by visiting your Orvane! Voice account page.";
char const* const kCheckConnections = "Please check your internet connections and try again.";

} // namespace

QString OrvMediaKitLocalizedString(char const* key)
{
    // The keys are the English texts themselves, so a failed lookup still shows a readable
    // sentence. Rewording a key in a table above or below also means changing it in the string
    // table, or its translation is no longer found.
    return appframe::Bundle::main().localizedString(QString::fromUtf8(key), {}, QStringLiteral("OrvMediaKit"));
}

std::optional<OrvMediaError> OrvMediaErrorForCallReleaseReason(int reason)
{
    // Reasons 0, 3, 4, 5 and those above 25 have no row and give no error.
    return errorFromTable(
        reason,
        {
            {{1, 10}, "No one answered the call.", nullptr, nullptr, nullptr},
            {{2, 9, 22, 23, 24}, "The Orvane! Voice service could not make this call right now.", nullptr,
             "Please try again a little bit later.", nullptr},
            {{6}, "The call attempt failed.  The destination user is unknown.", nullptr, nullptr, nullptr},
            {{7}, "Your computer is not connected to the network.", nullptr, nullptr, nullptr},
            {{8}, "The call has ended because it reached the mamimum time allowed.", nullptr, nullptr, nullptr},
            {{11}, "The call attempt failed.  The maximum number of active calls has been reached.", nullptr, nullptr,
             nullptr},
            {{12}, "You do not have enough Orvane! Phone Call credit to make this call.", nullptr, kAddCreditSuggestion,
             "Add Credit"},
            {{13, 14}, "The Orvane! Voice service could not connect your call.", nullptr,
             "Please check your number then try again.  You may also click \"More Info\" for information on restricted "
             "numbers.",
             "More Info"},
            {{15}, "The phone number you called is no longer in service.", nullptr, nullptr, nullptr},
            {{16}, "The Orvane! Voice service could not connect to this number.", nullptr,
             "Please check the number and your country setting.  Click \"Calling Info\" to learn how to dial numbers "
             "correctly.",
             "Calling Info"},
            {{17}, "The line is busy.", nullptr, nullptr, nullptr},
            {{18}, "This call ended because you do not have enough Orvane! Phone Call credit remaining.", nullptr,
             kAddCreditSuggestion, "Add Credit"},
            {{19}, "To make this call, you need to sign up for Orvane! Dial Away.", nullptr, nullptr, nullptr},
            {{20}, "This call ended because you failed to verify your credit card.", nullptr, nullptr, nullptr},
            {{25}, "The person you called is not available.", nullptr, "Please try again later.", nullptr},
            {{21}, "The call could not be completed.", nullptr,
             "Please make sure your audio equipment is connected to your computer and working properly, and then try "
             "again.",
             nullptr},
        });
}

std::optional<OrvMediaError> OrvMediaErrorForCallInfo(int value)
{
    // Here the description is a short title and the detail sits in the failure reason. Values 24
    // and 27 have the same title, so showing localizedDescription() alone does not tell them
    // apart.
    return errorFromTable(
        value,
        {
            {{4}, "Audio Devices Error", "The Audio Devices could not be located.",
             "Please check your connections and try again.", nullptr},
            {{5}, "Audio Devices Error", "The Audio Devices could not be opened.",
             "Please quit any other applications using these devices and try again.", nullptr},
            {{7}, "Local Audio Error", "An unknown audio error has occurred locally.",
             "Please check your microphone, headset or other input device is properly connected and try again.",
             nullptr},
            {{10}, "Remote Audio Error", "An unknown audio error has occurred on the other side.",
             "This may be due to an internet connection issue on your side, or your friend may not have their "
             "microphone connected.",
             nullptr},
            {{24}, "Audio Connection Error", "Your network connection seems unstable.", kCheckConnections, nullptr},
            {{25}, "Video Connection Error", "Your video connection seems unstable.", kCheckConnections, nullptr},
            {{27}, "Audio Connection Error", "Audio receive codev not found.", kCheckConnections, nullptr},
            {{36}, "Hold Failed", "Call could not be put on hold, try again", nullptr, nullptr},
        });
}

std::optional<OrvMediaError> OrvMediaErrorForLocalVideoEvent(int kind)
{
    std::optional<OrvMediaError> error = errorFromTable(
        kind,
        {
            {{0}, "Local Video Camera Error", nullptr, "Unable to find an attached Camera Device", nullptr},
            {{1}, "Unable to use Camera", nullptr,
             "Unable to use a the requested video Device. It may be in use by another application. Please try quiting "
             "other applications that use the video camera",
             nullptr},
            {{2}, "Local Video System Error", nullptr,
             "An error in the video system has occurred. This may be where you start crying about it.", nullptr},
        });
    // Shifted only after the search, because the rows list the plain kinds: kind 1 becomes 4001.
    // This keeps the video codes clear of the two other tables, whose highest code is 36.
    if (error)
        error->code = 4000 + kind;
    return error;
}

#include "kalo/Modules/SpamReport/KALOSpimModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"
#include "nyx/Common/NyxTime.h"
#include "nyx/Errors/NyxCommonErrors.h"

#include <algorithm>
#include <string>

using namespace kalo_modules;

namespace {

constexpr int s_record = KALO_FLD_MSG_RECORD;

// The bytes one field takes on the wire: key, separator, value, separator.
std::size_t fieldSize(unsigned int key, std::size_t valueLength)
{
    return std::to_string(key).size() + valueLength + 4;
}

std::size_t textSize(NyxSharedPtr<NyxString> const& text)
{
    return text ? text->toUTF8()->length() : 0;
}

std::size_t recordSize(KALOSpimModule::ArchivedIm const& im)
{
    std::size_t const marker = fieldSize(KALO_FLD_START_OF_RECORD, 3);
    std::size_t size = 2 * marker + fieldSize(KALO_FLD_MSG, textSize(im.messageText)) + fieldSize(KALO_FLD_FLAG, 1);
    if (im.messageHash)
        size += fieldSize(KALO_FLD_HASH, textSize(im.messageHash));
    return size;
}

std::size_t payloadSize(KALOMessage const& message)
{
    std::size_t size = 0;
    for (unsigned int i = 0; i < message.fieldCount(); ++i)
        size += fieldSize(message.getFieldTypeAt(i), message.fieldBytesAt(i).size());
    return size;
}

}  // namespace

KALOSpimModule::KALOSpimModule() : KALOModule(NyxString::make(KALO_MODULE_NAME)) {}

void KALOSpimModule::reportSpim(NyxSharedPtr<KALOIdentity> reporter, NyxSharedPtr<KALOIdentity> reported, int initiator,
                                std::vector<NyxSharedPtr<ArchivedIm>> const& messages, NyxError& error)
{
    if (error != NyxError())
        return;
    bool const complete = std::all_of(messages.begin(), messages.end(),
                                      [](NyxSharedPtr<ArchivedIm> const& im) { return im && im->messageText; });
    if (messages.empty() || !complete || !reported) {
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return;
    }
    NyxSharedPtr<KALOService> owner = service();
    if (!owner || (owner->connectionState() != PrlS_LoggingIn && owner->connectionState() != PrlS_Online)) {
        error = NyxError(NyxCommonErrors::FND_netConnectionClosed);
        return;
    }
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_REPORT_SPIM);
    appendText(*message, KALO_FLD_CURRENT_ID, reporter ? NyxSharedPtr<KALOIdentity const>(reporter)->username() : nullptr);
    appendIdentity(*message, KALO_FLD_SPAMMER_ID, reported);
    message->appendFieldWithIntValue(KALO_FLD_TIME, static_cast<long long>(NyxTime::now() / 1000000));
    message->appendFieldWithIntValue(KALO_FLD_INITIATOR, static_cast<unsigned int>(initiator));
    message->appendFieldWithIntValue(KALO_FLD_START_OF_LIST, s_record);

    // The latest messages say most about the spam: count back from the end while they fit.
    std::size_t room = s_maxPayload - std::min<std::size_t>(s_maxPayload, payloadSize(*message) +
                                                                               fieldSize(KALO_FLD_END_OF_LIST, 3));
    auto first = messages.end();
    while (first != messages.begin() && recordSize(**std::prev(first)) <= room)
        room -= recordSize(**--first);
    if (first == messages.end()) {
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return;
    }
    for (auto at = first; at != messages.end(); ++at) {
        ArchivedIm const& im = **at;
        message->appendFieldWithIntValue(KALO_FLD_START_OF_RECORD, s_record);
        message->appendField(KALO_FLD_MSG, im.messageText);
        if (im.messageHash)
            message->appendField(KALO_FLD_HASH, im.messageHash);
        message->appendFieldWithIntValue(KALO_FLD_FLAG, im.fromReportedUser ? 2 : 1);
        message->appendFieldWithIntValue(KALO_FLD_END_OF_RECORD, s_record);
    }
    message->appendFieldWithIntValue(KALO_FLD_END_OF_LIST, s_record);
    if (!owner->sendMessage(message))
        error = NyxError(NyxCommonErrors::FND_netConnectionClosed);
}

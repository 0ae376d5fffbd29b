/*
 * Turns photo-sharing calls into messages and received messages into observer calls. On the way
 * out, start() checks the arguments and builds a message with both names, the caller adds the
 * fields of its operation, and send() passes it to the service. On the way in, processMessage()
 * chooses a handler by service and status, decode() collects the fields into a Decoded, and the
 * handler checks what its event needs before it fires. Requests, confirmations and errors of one
 * operation share a service code and differ only in status.
 */
#include "kalo/Modules/PhotoSharing/KALOPhotoSharingModule.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Util/KALOLogging.h"

#include <algorithm>

using namespace kalo_modules;

namespace {

// Session actions travel under a service shared by several panel features; this id marks the ones
// that belong to photo sharing.
constexpr int s_photoFeature = 1;
// Marks a confirmation, both when one is sent and when processMessage() sorts what arrives.
constexpr int s_statusAck = 18;

}  // namespace

// Every value a photo-sharing message can carry, with the defaults of an absent field; the last
// occurrence of a key wins.
struct KALOPhotoSharingModule::Decoded {
    // Each Decoded makes identities of its own, so decode() can set names on them without a null
    // check. They stay invalid until a name arrives.
    Identity target{new KALOIdentity};
    Identity sender{new KALOIdentity};
    Text objectId, objectName, url, thumbnail, transferTag, token, checksum, abuseSignature;
    // Records that the field was present, even with an empty value; the text alone would not show
    // that.
    bool hasTransferTag = false;
    int action = 0;
    // -1 stands for "no sequence number", because 0 is a usable one. Select and pointer messages
    // are dropped when it is still -1.
    int sequence = -1;
    int x = 0;
    int y = 0;
    int flag = 0;
    int size = 1;
    // Type 2 is the default and needs a transfer tag, so a file request with neither a type nor a
    // tag is refused by validRequest().
    int type = 2;
    int fileSize = 0;
    // The default lies inside the accepted range of -3 to -1, so an error reply without a code is
    // still reported, as -2.
    int error = -2;

    bool hasObject() const { return hasText(objectId); }
    bool validSize() const { return size >= 1 && size <= 3; }
    // With size 1 and an object id, types 1 and 3 pass as they are, while type 2 passes only if a
    // tag field was present. Type 4 or size 0 fails.
    bool validRequest() const
    {
        return validSize() && hasObject() && (type == 1 || type == 3 || (type == 2 && hasTransferTag));
    }
};

KALOPhotoSharingModule::KALOPhotoSharingModule() : KALOModule(NyxString::make(KALO_MODULE_NAME), s_capabilities) {}

KALOPhotoSharingModule::~KALOPhotoSharingModule() = default;

// ---- sending ----

NyxSharedPtr<KALOMessage> KALOPhotoSharingModule::start(char const* operation, unsigned int code, int status,
                                                        Identity const& from, Identity const& to,
                                                        std::initializer_list<Text const*> required) const
{
    // The list holds pointers to the caller's texts, and only their presence is tested: a missing
    // text stops the message, while a text that exists but is empty passes.
    bool const complete = isIdentityValid(from) && isIdentityValid(to) &&
                          std::all_of(required.begin(), required.end(), [](Text const* text) { return static_cast<bool>(*text); });
    if (!complete || !service()) {
        // The reason is logged here under the name of the operation, so callers just return when
        // they get no message.
        KALOLogFormat(logger(), NyxLogLevel::Error, "KALOPhotoSharingModule::%s(): not sent: %s", operation,
                      complete ? "no service" : "an identity or a text is missing");
        return nullptr;
    }
    NyxSharedPtr<KALOMessage> message = newRequest(code, status);
    // The local user goes into the current-id field, not the sender field. On a direct peer link
    // the receiving side renames it before the message reaches a handler.
    appendText(*message, KALO_FLD_CURRENT_ID, NyxSharedPtr<KALOIdentity const>(from)->username());
    appendText(*message, KALO_FLD_TARGET_USER, NyxSharedPtr<KALOIdentity const>(to)->username());
    return message;
}

void KALOPhotoSharingModule::send(NyxSharedPtr<KALOMessage> const& message) const
{
    // start() has already seen a service, but the pointer is fetched again and tested, so a
    // service that is gone by now means the message is not sent.
    if (NyxSharedPtr<KALOService> const owner = service())
        owner->sendMessage(message);
}

// All five session messages have the same form and differ only in the action number. The number is
// not checked here, but the receiving side drops anything outside 1 to 5.
void KALOPhotoSharingModule::sendPhotoSharingSessionAction(Identity from, Identity to, std::uint32_t action)
{
    NyxSharedPtr<KALOMessage> const message =
        start("sendPhotoSharingSessionAction", SVC_IM_PANEL_FEATURE, SVC_STATUS_OK, from, to, {});
    if (!message)
        return;
    message->appendFieldWithIntValue(KALO_FLD_FEATURE_ID, s_photoFeature);
    message->appendFieldWithIntValue(KALO_FLD_ACTION_TYPE, static_cast<unsigned int>(action));
    send(message);
}

// The numbers 1 to 5 must stay in step with the switch in handleSessionAction(), which maps them
// back to the matching observer calls.
void KALOPhotoSharingModule::sendPhotoSharingInvite(Identity from, Identity to) { sendPhotoSharingSessionAction(from, to, 1); }
void KALOPhotoSharingModule::sendPhotoSharingAccept(Identity from, Identity to) { sendPhotoSharingSessionAction(from, to, 2); }
void KALOPhotoSharingModule::sendPhotoSharingDecline(Identity from, Identity to) { sendPhotoSharingSessionAction(from, to, 3); }
void KALOPhotoSharingModule::sendPhotoSharingCancel(Identity from, Identity to) { sendPhotoSharingSessionAction(from, to, 4); }
void KALOPhotoSharingModule::sendPhotoSharingClose(Identity from, Identity to) { sendPhotoSharingSessionAction(from, to, 5); }

void KALOPhotoSharingModule::sendPhotoSharingAdd(Identity from, Identity to, Text objectId, Text objectName, Text url,
                                                 Text thumbnail)
{
    NyxSharedPtr<KALOMessage> const message =
        start("sendPhotoSharingAdd", SVC_PHOTO_ADD, SVC_STATUS_OK, from, to, {&objectId, &objectName});
    if (!message)
        return;
    appendText(*message, KALO_FLD_OBJECT_ID, objectId);
    appendText(*message, KALO_FLD_OBJECT_NAME, objectName);
    // The address and the thumbnail are optional, so start() is not asked to require them.
    if (url)
        appendText(*message, KALO_FLD_URL, url);
    // The thumbnail is tried first with testAppendField(). If that fails, the photo is still
    // announced, just without a thumbnail.
    if (thumbnail && message->testAppendField(KALO_FLD_THUMBNAIL, thumbnail))
        appendText(*message, KALO_FLD_THUMBNAIL, thumbnail);
    send(message);
}

// Uses the same service code as the add itself; the ack status is what leads the other side to
// handlePhotoAddAck().
void KALOPhotoSharingModule::sendPhotoSharingAddConfirm(Identity from, Identity to, Text objectId)
{
    NyxSharedPtr<KALOMessage> const message =
        start("sendPhotoSharingAddConfirm", SVC_PHOTO_ADD, s_statusAck, from, to, {&objectId});
    if (!message)
        return;
    appendText(*message, KALO_FLD_OBJECT_ID, objectId);
    send(message);
}

void KALOPhotoSharingModule::sendPhotoSharingDelete(Identity from, Identity to, Text objectId)
{
    NyxSharedPtr<KALOMessage> const message =
        start("sendPhotoSharingDelete", SVC_PHOTO_DELETE, SVC_STATUS_OK, from, to, {&objectId});
    if (!message)
        return;
    appendText(*message, KALO_FLD_OBJECT_ID, objectId);
    send(message);
}

void KALOPhotoSharingModule::sendPhotoSharingSelect(Identity from, Identity to, Text objectId, std::uint32_t sequence)
{
    NyxSharedPtr<KALOMessage> const message =
        start("sendPhotoSharingSelect", SVC_PHOTO_SELECT, SVC_STATUS_OK, from, to, {&objectId});
    if (!message)
        return;
    appendText(*message, KALO_FLD_OBJECT_ID, objectId);
    // The receiver reads -1 as "no sequence number" and drops the message, so the largest unsigned
    // value is not usable as a sequence.
    message->appendFieldWithIntValue(KALO_FLD_SEQUENCE_NO, static_cast<unsigned int>(sequence));
    send(message);
}

void KALOPhotoSharingModule::sendPhotoSharingPointer(Identity from, Identity to, Text objectId, std::int32_t x,
                                                     std::int32_t y, std::int32_t flag, std::uint32_t sequence)
{
    NyxSharedPtr<KALOMessage> const message =
        start("sendPhotoSharingPointer", SVC_PHOTO_POINTER, SVC_STATUS_OK, from, to, {&objectId});
    if (!message)
        return;
    appendText(*message, KALO_FLD_OBJECT_ID, objectId);
    message->appendFieldWithIntValue(KALO_FLD_XPOS, static_cast<int>(x));
    message->appendFieldWithIntValue(KALO_FLD_YPOS, static_cast<int>(y));
    // Any flag other than 0 is sent as "1", so 5 and -1 both arrive as 1. decode() reduces the
    // value in the same way.
    appendText(*message, KALO_FLD_FLAG, NyxString::make(flag != 0 ? "1" : "0"));
    message->appendFieldWithIntValue(KALO_FLD_SEQUENCE_NO, static_cast<int>(sequence));
    send(message);
}

// Writes the part that a file request, its confirmation and its error have in common, so that the
// answer repeats what was asked for. Size and type are not checked here: the receiving side
// ignores a request whose size is outside 1 to 3.
void KALOPhotoSharingModule::appendFileRequest(KALOMessage& message, Text const& objectId, ObjectSizeType size,
                                               TransferType type, Text const& transferTag) const
{
    appendText(message, KALO_FLD_OBJECT_ID, objectId);
    message.appendFieldWithIntValue(KALO_FLD_OBJECT_SIZE, static_cast<int>(size));
    message.appendFieldWithIntValue(KALO_FLD_TRANSFER_TYPE, static_cast<int>(type));
    appendText(message, KALO_FLD_TRANSFER_TAG, transferTag);
}

void KALOPhotoSharingModule::sendPhotoSharingFileRequest(Identity from, Identity to, Text objectId, ObjectSizeType size,
                                                         TransferType type, Text transferTag)
{
    NyxSharedPtr<KALOMessage> const message =
        start("sendPhotoSharingFileRequest", SVC_PHOTO_FILE_REQUEST, SVC_STATUS_OK, from, to, {&objectId});
    if (!message)
        return;
    appendFileRequest(*message, objectId, size, type, transferTag);
    send(message);
}

// The token and the checksum must be present, and a confirmation with file size 0 is ignored on
// receipt, so callers need the real size.
void KALOPhotoSharingModule::sendPhotoSharingFileRequestConfirm(Identity from, Identity to, Text objectId,
                                                                ObjectSizeType size, TransferType type, Text transferTag,
                                                                Text token, Text checksum, std::uint32_t fileSize)
{
    NyxSharedPtr<KALOMessage> const message = start("sendPhotoSharingFileRequestConfirm", SVC_PHOTO_FILE_REQUEST,
                                                    s_statusAck, from, to, {&objectId, &token, &checksum});
    if (!message)
        return;
    appendFileRequest(*message, objectId, size, type, transferTag);
    appendText(*message, KALO_FLD_TOKEN, token);
    appendText(*message, KALO_FLD_CHECKSUM, checksum);
    message->appendFieldWithIntValue(KALO_FLD_FILE_SIZE, static_cast<int>(fileSize));
    send(message);
}

// Needs the same texts as a confirmation, so even a failed request must supply a token and a
// checksum or nothing is sent. Only error codes from -3 to -1 are reported on the other side.
void KALOPhotoSharingModule::sendPhotoSharingFileRequestError(Identity from, Identity to, Text objectId,
                                                              ObjectSizeType size, TransferType type, Text transferTag,
                                                              Text token, Text checksum, std::uint32_t fileSize,
                                                              TransferError error)
{
    NyxSharedPtr<KALOMessage> const message = start("sendPhotoSharingFileRequestError", SVC_PHOTO_FILE_REQUEST,
                                                    SVC_STATUS_ERR, from, to, {&objectId, &token, &checksum});
    if (!message)
        return;
    appendFileRequest(*message, objectId, size, type, transferTag);
    appendText(*message, KALO_FLD_TOKEN, token);
    appendText(*message, KALO_FLD_CHECKSUM, checksum);
    message->appendFieldWithIntValue(KALO_FLD_FILE_SIZE, static_cast<int>(fileSize));
    message->appendFieldWithIntValue(KALO_FLD_ERROR_CODE, static_cast<int>(error));
    send(message);
}

// ---- receiving ----

void KALOPhotoSharingModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message)
        return;
    int const status = message->header.status;
    // For add, select, delete and pointer messages a plain request and a notification mean the
    // same. Session actions and file requests are stricter and do not accept the OK status.
    bool const notice = status == SVC_STATUS_OK || status == SVC_STATUS_NOTIFY;
    switch (message->header.service) {
    case SVC_IM_PANEL_FEATURE:
        if (status == SVC_STATUS_NOTIFY) {
            // Only the first feature id in the message counts. The break below leaves this loop,
            // not the switch, so a later feature id cannot turn another feature's message into a
            // photo-sharing one.
            for (unsigned int i = 0; i < message->fieldCount(); ++i)
                if (message->getFieldTypeAt(i) == KALO_FLD_FEATURE_ID) {
                    if (numberAt(*message, i) == s_photoFeature)
                        handleSessionAction(*message);
                    break;
                }
        }
        break;
    case SVC_PHOTO_ADD:
        if (notice)
            handlePhotoAdd(*message);
        else if (status == s_statusAck)
            handlePhotoAddAck(*message);
        break;
    case SVC_PHOTO_SELECT:
        if (notice)
            handlePhotoSelect(*message);
        break;
    case SVC_PHOTO_DELETE:
        if (notice)
            handlePhotoDelete(*message);
        break;
    case SVC_PHOTO_FILE_REQUEST:
        // The status is passed on because one handler serves all three cases: a new request, its
        // confirmation and its error.
        if (status == SVC_STATUS_NOTIFY || status == s_statusAck || status == SVC_STATUS_ERR)
            handlePhotoFileRequest(*message, status);
        break;
    case SVC_PHOTO_POINTER:
        if (notice)
            handlePhotoPointer(*message);
        break;
    default: break;
    }
}

// The result is true only if someone observes the module, both names are valid and the sender is
// not ignored. On false, out may be partly filled and must not be used. The caller lists the
// fields that may name the sender, as this differs between messages.
bool KALOPhotoSharingModule::decode(KALOMessage const& message, std::initializer_list<unsigned int> senderKeys,
                                    Decoded& out) const
{
    // Tested first, so that no field is read when there is nobody to tell.
    if (!isObserved())
        return false;
    for (unsigned int i = 0; i < message.fieldCount(); ++i) {
        unsigned int const key = message.getFieldTypeAt(i);
        Text const value = message.getFieldValueAt(i);
        // Sender fields are taken out before the switch. If several are present, the last one in
        // the message wins, whatever the order of senderKeys.
        if (std::find(senderKeys.begin(), senderKeys.end(), key) != senderKeys.end()) {
            out.sender->setUsername(value);
            continue;
        }
        switch (key) {
        case KALO_FLD_TARGET_USER: out.target->setUsername(value); break;
        case KALO_FLD_ACTION_TYPE: {
            int const action = StrToIntegerValue(value);
            // A number out of range is skipped and does not replace an earlier one: 2 followed by
            // 9 stays 2, and 9 alone leaves 0, which handleSessionAction() takes as "no action".
            if (action >= 1 && action <= 5)
                out.action = action;
            break;
        }
        case KALO_FLD_OBJECT_ID: out.objectId = value; break;
        case KALO_FLD_OBJECT_NAME: out.objectName = value; break;
        case KALO_FLD_URL: out.url = value; break;
        case KALO_FLD_THUMBNAIL: out.thumbnail = value; break;
        // An empty value counts as a missing one, so it becomes -1 and not a valid-looking 0.
        case KALO_FLD_SEQUENCE_NO: out.sequence = hasText(value) ? StrToIntegerValue(value) : -1; break;
        case KALO_FLD_XPOS: out.x = StrToIntegerValue(value); break;
        case KALO_FLD_YPOS: out.y = StrToIntegerValue(value); break;
        case KALO_FLD_FLAG: out.flag = StrToIntegerValue(value) != 0 ? 1 : 0; break;
        case KALO_FLD_OBJECT_SIZE: out.size = StrToIntegerValue(value); break;
        case KALO_FLD_TRANSFER_TYPE: out.type = StrToIntegerValue(value); break;
        case KALO_FLD_TRANSFER_TAG:
            out.transferTag = value;
            out.hasTransferTag = true;
            break;
        case KALO_FLD_TOKEN: out.token = value; break;
        case KALO_FLD_CHECKSUM: out.checksum = value; break;
        case KALO_FLD_FILE_SIZE: out.fileSize = StrToIntegerValue(value); break;
        case KALO_FLD_ERROR_CODE: out.error = StrToIntegerValue(value); break;
        case KALO_FLD_ABUSE_SIGNATURE: out.abuseSignature = value; break;
        default: break;
        }
    }
    if (!isIdentityValid(out.sender) || !isIdentityValid(out.target))
        return false;
    NyxSharedPtr<KALOService> const owner = service();
    // Without a service there is no ignore list to ask, and the message is let through.
    return !owner || !owner->isIgnored(out.sender, 0);
}

void KALOPhotoSharingModule::handleSessionAction(KALOMessage const& message)
{
    Decoded in;
    if (!decode(message, {KALO_FLD_CURRENT_ID, KALO_FLD_SENDER}, in) || in.action == 0)
        return;
    // The lambda refers to the local Decoded, so it is usable only during this call. Observers get
    // the target first and then the sender, which on receipt means the local user first, like the
    // from and to of the sending methods.
    fireEvent([&](KALOPhotoSharingObserver& o) {
        switch (in.action) {
        case 1: o.onPhotoSharingInvite(in.target, in.sender); break;
        case 2: o.onPhotoSharingAccept(in.target, in.sender); break;
        case 3: o.onPhotoSharingDecline(in.target, in.sender); break;
        case 4: o.onPhotoSharingCancel(in.target, in.sender); break;
        // decode() admits only 1 to 5 and 0 was turned away above, so this branch can only be 5,
        // the close.
        default: o.onPhotoSharingClose(in.target, in.sender); break;
        }
    });
}

void KALOPhotoSharingModule::handlePhotoAdd(KALOMessage const& message)
{
    Decoded in;
    // The object id is the only field an add must have; name, address and thumbnail may reach the
    // observer empty. An add accepts the current-id field as a sender name, which the ack below
    // does not.
    if (!decode(message, {KALO_FLD_USER_NAME, KALO_FLD_CURRENT_ID, KALO_FLD_SENDER}, in) || !in.hasObject())
        return;
    fireEvent([&](KALOPhotoSharingObserver& o) {
        o.onPhotoSharingAdd(in.target, in.sender, in.objectId, in.objectName, in.url, in.thumbnail);
    });
}

void KALOPhotoSharingModule::handlePhotoAddAck(KALOMessage const& message)
{
    Decoded in;
    // An ack that names its sender only in the current-id field leaves the sender invalid, and
    // decode() rejects it.
    if (!decode(message, {KALO_FLD_USER_NAME, KALO_FLD_SENDER}, in) || !in.hasObject())
        return;
    fireEvent([&](KALOPhotoSharingObserver& o) { o.onPhotoSharingAddConfirm(in.target, in.sender, in.objectId); });
}

void KALOPhotoSharingModule::handlePhotoDelete(KALOMessage const& message)
{
    Decoded in;
    // Without an object id the observer could not tell which photo is meant, so the message is
    // dropped.
    if (!decode(message, {KALO_FLD_USER_NAME, KALO_FLD_SENDER}, in) || !in.hasObject())
        return;
    fireEvent([&](KALOPhotoSharingObserver& o) { o.onPhotoSharingDelete(in.target, in.sender, in.objectId); });
}

void KALOPhotoSharingModule::handlePhotoSelect(KALOMessage const& message)
{
    Decoded in;
    if (!decode(message, {KALO_FLD_USER_NAME, KALO_FLD_SENDER}, in) || !in.hasObject() || in.sequence == -1)
        return;
    // Only -1 was ruled out above. Other negative numbers wrap around, so -2 reaches the observer
    // as 4294967294, which restores large unsigned values.
    auto const sequence = static_cast<std::uint32_t>(in.sequence);
    fireEvent([&](KALOPhotoSharingObserver& o) { o.onPhotoSharingSelect(in.target, in.sender, in.objectId, sequence); });
}

void KALOPhotoSharingModule::handlePhotoPointer(KALOMessage const& message)
{
    Decoded in;
    // The position is not required: a missing coordinate is reported as 0. The object id and the
    // sequence number are.
    if (!decode(message, {KALO_FLD_USER_NAME, KALO_FLD_SENDER}, in) || !in.hasObject() || in.sequence == -1)
        return;
    auto const sequence = static_cast<std::uint32_t>(in.sequence);
    fireEvent([&](KALOPhotoSharingObserver& o) {
        o.onPhotoSharingPointer(in.target, in.sender, in.objectId, in.x, in.y, in.flag, sequence);
    });
}

void KALOPhotoSharingModule::handlePhotoFileRequest(KALOMessage const& message, int status)
{
    Decoded in;
    // The object id is not tested here as in the other handlers, because an error reply is
    // reported without one; validRequest() covers the other two cases.
    if (!decode(message, {KALO_FLD_USER_NAME, KALO_FLD_SENDER}, in))
        return;
    auto const size = static_cast<ObjectSizeType>(in.size);
    auto const type = static_cast<TransferType>(in.type);
    auto const fileSize = static_cast<std::uint32_t>(in.fileSize);
    if (status == SVC_STATUS_NOTIFY) {
        // For example, size 2, type 2 and an object id but no tag field is dropped; the same
        // request with type 1 is reported.
        if (in.validRequest())
            fireEvent([&](KALOPhotoSharingObserver& o) {
                o.onPhotoSharingFileRequest(in.target, in.sender, in.objectId, size, type, in.transferTag, in.token);
            });
    } else if (status == s_statusAck) {
        // A confirmation must satisfy the rules of a request and also bring a checksum, a file
        // size other than 0 and an abuse signature. If one is missing, the observer hears nothing.
        // The token is passed on without a check.
        if (in.validRequest() && hasText(in.checksum) && in.fileSize != 0 && hasText(in.abuseSignature))
            fireEvent([&](KALOPhotoSharingObserver& o) {
                o.onPhotoSharingFileRequestConfirm(in.target, in.sender, in.objectId, size, type, in.transferTag,
                                                   in.token, in.checksum, fileSize, in.abuseSignature);
            });
    } else if (in.validSize() && (in.type != 2 || in.hasTransferTag) && in.error >= -3 && in.error <= -1) {
        // The range was checked before this cast. An error reply needs a valid size, and a tag if
        // its type is 2, but its token and checksum may be empty.
        auto const error = static_cast<TransferError>(in.error);
        fireEvent([&](KALOPhotoSharingObserver& o) {
            o.onPhotoSharingFileRequestError(in.target, in.sender, in.objectId, size, type, in.transferTag, in.token,
                                             in.checksum, fileSize, error);
        });
    }
}

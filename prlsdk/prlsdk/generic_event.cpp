/*
 * Deep-copies one callback payload and rebuilds it in the layout the host expects. The constructor
 * runs two passes: copy() moves the payload into owned members, then flatten() builds flat_ from
 * those members without reading the payload again. get() copies flat_ out as it stands, so the
 * texts and media records it names last only as long as the event.
 */
#include "prlsdk/prlsdk/generic_event.h"

#include <cstring>

namespace prlsdk {
namespace {

// Both passes branch on this test, so a code added here is read as a tag_pod_string by copy() and
// laid out as text by flatten().
bool is_text_code(int32_t code)
{
    switch (code) {
    case PRLSDK_CB_CHALLENGE:
    case PRLSDK_CB_CALL_STATS:
    case PRLSDK_CB_CALL_STATS_OTHER:
    case PRLSDK_CB_SDK_STATS:
    case PRLSDK_CB_ACCOUNT_INFO:
    case PRLSDK_CB_TEXT_MESSAGE:
    case PRLSDK_CB_FORWARDED: return true;
    default: return false;
    }
}

// The size of the payload of a code that holds no pointer.
size_t fixed_size(int32_t code)
{
    switch (code) {
    case PRLSDK_CB_AUDIO_EVENT: return sizeof(tag_prlsdk_audio_event);
    case PRLSDK_CB_BILLING: return sizeof(prlsdk_pstn_call_billing_info_data);
    case PRLSDK_CB_SOUND_BOARD:
    case PRLSDK_CB_SOUND_TRACK:
    case PRLSDK_CB_STREAMING_STATUS: return sizeof(uint8_t);
    case PRLSDK_CB_BANDWIDTH: return sizeof(tag_prlsdk_bw_result);
    case PRLSDK_CB_TEXT_RESULT: return sizeof(tag_prlsdk_text_result);
    case PRLSDK_CB_LOCAL_VIDEO: return sizeof(tag_prlsdk_local_video_event);
    case PRLSDK_CB_SNAPSHOT: return sizeof(tag_prlsdk_video_snapshot); // the pixels stay the SDK's
    // A code with a larger payload needs its own case above, or only its first four bytes are
    // kept.
    default: return sizeof(int32_t);
    }
}

// The typed data of the information values that carry data words: 47 and 54.
std::shared_ptr<const call_info_data_base> info_data(const tag_prlsdk_call_info& info)
{
    // Other values give null: their data words are dropped and flatten() passes on the value
    // alone.
    if (info.value == 47)
        return std::make_shared<incoming_frame_rate_data>(info.data[0], info.data[1]);
    if (info.value == 54)
        return std::make_shared<incoming_frame_size>(info.data[0], info.data[1]);
    return nullptr;
}

} // namespace

generic_event::generic_event(void* call, int32_t code, const void* payload) : call_(call), code_(code)
{
    // Such an event still keeps its code and call, and get() still works; flat_ just stays as
    // initialised.
    if (payload == nullptr || code <= 0 || code > PRLSDK_CB_SNAPSHOT)
        return;
    copy(payload);
    flatten();
}

void generic_event::copy(const void* payload)
{
    if (is_text_code(code_)) {
        texts_[0] = orvcl::pod::copy(*static_cast<const tag_pod_string*>(payload));
        return;
    }
    switch (code_) {
    case PRLSDK_CB_CALL_STATE: {
        const auto& state = *static_cast<const tag_prlsdk_call_state*>(payload);
        // The connect and release pointers are not put into fixed_, so flat_ never inherits the
        // caller's addresses.
        fixed_.state.state = state.state;
        if (state.connect != nullptr)
            media_ = std::make_shared<const media_copy>(*state.connect);
        if (state.release != nullptr)
            release_ = std::make_shared<const release_copy>(*state.release);
        return;
    }
    case PRLSDK_CB_CALL_INFO: {
        const auto& info = *static_cast<const tag_prlsdk_call_info*>(payload);
        fixed_.info.value = info.value;
        info_data_ = info_data(info);
        return;
    }
    case PRLSDK_CB_INCOMING_CALL: {
        const auto& incoming = *static_cast<const tag_prlsdk_incoming_call*>(payload);
        fixed_.incoming.call = incoming.call;
        fixed_.incoming.origin = incoming.origin;
        texts_[0] = orvcl::pod::copy(incoming.caller);
        // The caller has slot 0, so data[0] to data[2] land in texts_[1] to texts_[3].
        for (int i = 0; i < 3; ++i)
            texts_[i + 1] = orvcl::pod::copy(incoming.data[i]);
        // Set for every incoming call, which is why flatten() dereferences media_ without a check.
        media_ = std::make_shared<const media_copy>(incoming.media);
        return;
    }
    default: std::memcpy(&fixed_, payload, fixed_size(code_));
    }
}

void generic_event::flatten()
{
    // Must come first: the pointers set below would be overwritten by a later assignment.
    flat_ = fixed_;
    if (is_text_code(code_)) {
        flat_.text = host_text(texts_[0]);
        return;
    }
    switch (code_) {
    case PRLSDK_CB_CALL_STATE: flatten_state(); break;
    case PRLSDK_CB_CALL_INFO:
        // A null info_data_ fails both casts, leaving the value already taken from fixed_.
        if (const auto* rate = dynamic_cast<const incoming_frame_rate_data*>(info_data_.get()))
            flat_.info = {fixed_.info.value, {rate->first, rate->second}};
        if (const auto* size = dynamic_cast<const incoming_frame_size*>(info_data_.get()))
            flat_.info = {fixed_.info.value, {size->first, size->second}};
        break;
    case PRLSDK_CB_INCOMING_CALL: {
        tag_prlsdk_incoming_call& incoming = flat_.incoming;
        incoming.caller = host_text(texts_[0]);
        for (int i = 0; i < 3; ++i)
            incoming.data[i] = host_text(texts_[i + 1]);
        media_record_ = std::make_unique<public_media_list>(media_->media, media_->custom_data);
        incoming.media = media_record_->record(); // its audio and video point into the media record
        break;
    }
    default: break;
    }
}

// Each record is optional; an absent one leaves its pointer as fixed_ had it.
void generic_event::flatten_state()
{
    if (media_) {
        media_record_ = std::make_unique<public_media_list>(media_->media, media_->custom_data);
        flat_.state.connect = &media_record_->record();
    }
    if (release_) {
        release_record_ = {release_->reason, host_text(release_->text), release_->hours, release_->minutes,
                           release_->seconds};
        flat_.state.release = &release_record_;
    }
}

// Ownership is not counted here: repeated calls name the same event and the same copies.
void generic_event::get(prlsdk_generic_event& record)
{
    std::memset(&record, 0, sizeof record);
    record.code = code_;
    record.call = call_;
    record.payload = flat_;
    record.queued = this;
}

} // namespace prlsdk

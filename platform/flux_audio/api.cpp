// The C interface: every handle is looked up among the live engines and pins, and no exception
// leaves an entry point.
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "orvlog/orvlog.h"
#include "platform/flux_audio/Conference.h"
#include "platform/flux_audio/Engine.h"
#include "platform/flux_audio/FluxAudioTesting.h"
#include "platform/flux_audio/flux_audio.h"

using flux_audio::engine;
using flux_audio::pin_kind;

namespace {

const char* module() { return "flux_audio"; }

// Entries are shared pointers so that a caller can copy one under the lock and go on using the
// object after another thread has erased it from the map.
struct registry {
    // Guards the user count and both maps. It is not recursive, so code holding it must not call
    // anything that looks up a handle.
    std::mutex lock;
    // Inits not yet matched by a free. Engines and conferences can be registered only while it is
    // above zero.
    int users = 0;
    // Keyed by the number handed out as the handle, not by the engine's address.
    std::map<uintptr_t, std::shared_ptr<engine>> engines;
    std::map<uintptr_t, std::shared_ptr<flux_audio::conference_mix>> conferences;
};

registry& live()
{
    static registry* instance = new registry; // outlives every static that might release an engine
    return *instance;
}

// The test seam: calls counted by name, and names made to refuse.
struct seam_state {
    std::mutex lock;
    std::map<std::string, int> calls;
    std::set<std::string> refused;
};

seam_state& seam()
{
    static seam_state* instance = new seam_state;
    return *instance;
}

// Counts the call; true when a test made it refuse.
bool refused(const char* call)
{
    auto& s = seam();
    std::lock_guard hold(s.lock);
    // Counted before the refusal is decided, so refused calls show up in the count too.
    ++s.calls[call];
    return s.refused.contains(call);
}

// Read once for each engine, when it is created; changing it later leaves existing engines as they
// were.
std::atomic<bool>& manual_clock()
{
    static std::atomic<bool> manual{false};
    return manual;
}

// Handles are numbers dressed as pointers. They are only compared and looked up here, never
// dereferenced, so a stale one simply fails to be found.
uintptr_t id_of(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

std::shared_ptr<engine> find(tag_service_handle handle, const char* call)
{
    auto& r = live();
    std::lock_guard hold(r.lock);
    const auto it = r.engines.find(id_of(handle));
    if (it != r.engines.end())
        return it->second;
    orvlog_warning(module(), "api", "%s: no such engine", call);
    return nullptr;
}

// Runs the body on the live engine; an unknown handle or an exception gives the failure value.
template <class R, class Body>
R with_engine(tag_service_handle handle, const char* call, R failure, const Body& body)
{
    try {
        // The seam comes before the lookup, so a call on an unknown handle is counted as well.
        if (refused(call))
            return failure;
        const auto target = find(handle, call);
        if (!target)
            return failure;
        // The registry lock is already free here, so the body may run long or enter this interface
        // again. It also means that two calls on one engine can overlap; nothing at this level
        // puts them in order. The local reference keeps the engine alive until the body returns,
        // even if it is released meanwhile.
        return body(*target);
    } catch (const std::exception& error) {
        orvlog_error(module(), "api", "%s: %s", call, error.what());
    } catch (...) {
        orvlog_error(module(), "api", "%s: failed", call);
    }
    return failure;
}

// A pin call whose pin the engine does not know is refused and logged.
template <class Body>
bool with_pin(tag_service_handle handle, tag_pin_dummy* pin, const char* call, const Body& body)
{
    // The pin number is passed on unchecked; the engine decides whether it knows it. When the
    // engine itself is unknown or the seam refuses, the body never runs and the pin warning below
    // is not logged.
    return with_engine(handle, call, false, [&](engine& e) {
        const bool done = body(e, id_of(pin));
        if (!done)
            orvlog_warning(module(), "api", "%s: refused for pin %p", call, static_cast<void*>(pin));
        return done;
    });
}

tag_pin_dummy* make_pin(tag_service_handle handle, const char* call, const void* info, pin_kind kind,
                        int32_t level = 0, const flux_audio_input_pin_info* input = nullptr,
                        const flux_audio_output_pin_info* output = nullptr, const flux_audio_local_play_info* play = nullptr)
{
    // The untyped info serves only for this null check, made before the call is counted. What the
    // pin needs travels in the level or in one of the typed pointers.
    if (info == nullptr)
        return nullptr;
    return with_engine(handle, call, static_cast<tag_pin_dummy*>(nullptr), [&](engine& e) {
        return reinterpret_cast<tag_pin_dummy*>(e.add_pin(kind, level, input, output, play));
    });
}

} // namespace

extern "C" {

// Keeps the low 32 bits of the handle: with 64-bit pointers, 0x100000002 gives 2.
int32_t flux_audio_pin_word(const tag_pin_dummy* pin) { return int32_t(id_of(pin)); }

bool flux_audio_init(void)
{
    auto& r = live();
    std::lock_guard hold(r.lock);
    // Inits nest: after two of them the first free only lowers the count, and the second tears
    // everything down.
    ++r.users;
    return true;
}

void flux_audio_free(void)
{
    // Engines are moved here under the lock and shut down after it is dropped, so a shutdown that
    // waits for a thread using this interface does not block on the registry.
    std::map<uintptr_t, std::shared_ptr<engine>> left;
    {
        auto& r = live();
        std::lock_guard hold(r.lock);
        // The zero test comes first, so a free without an init does nothing and the count never
        // goes negative.
        if (r.users == 0 || --r.users > 0)
            return;
        left.swap(r.engines);
        // Mixes close before any engine shuts down, and with the registry lock held, so closing
        // one must not lead back into a handle lookup.
        for (auto& [id, mix] : r.conferences)
            mix->close();
        r.conferences.clear();
    }
    for (auto& [id, e] : left)
        e->shut_down();
}

tag_service_handle flux_audio_create(const tag_flux_audio_create_info* info)
{
    if (info == nullptr)
        return nullptr;
    try {
        // Built before the lock is taken, so a slow constructor does not hold up other calls.
        auto made = std::make_shared<engine>(*info, manual_clock().load());
        const uintptr_t id = flux_audio::next_handle();
        auto& r = live();
        std::lock_guard hold(r.lock);
        // Checked under the same lock as the insert, so the last free either sees this engine in
        // the map or makes the creation fail. On failure the lock, declared later, is dropped
        // before the engine is destroyed.
        if (r.users == 0) {
            orvlog_error(module(), "api", "%s", "flux_audio_create before flux_audio_init");
            return nullptr;
        }
        r.engines.emplace(id, std::move(made));
        return reinterpret_cast<tag_service_handle>(id);
    } catch (const std::exception& error) {
        orvlog_error(module(), "api", "flux_audio_create: %s", error.what());
        return nullptr;
    }
}

bool flux_audio_start(tag_service_handle h)
{
    return with_engine(h, "flux_audio_start", false, [](engine& e) { return e.start(); });
}

bool flux_audio_stop(tag_service_handle h)
{
    return with_engine(h, "flux_audio_stop", false, [](engine& e) { return e.stop(); });
}

// Looks the engine up itself rather than through the shared wrapper, because finding and erasing
// have to happen under one lock. Of two releases racing on the same handle, only one finds it and
// the other returns false. The test seam does not see this call.
bool flux_audio_release(tag_service_handle h)
{
    try {
        std::shared_ptr<engine> target;
        {
            auto& r = live();
            std::lock_guard hold(r.lock);
            const auto it = r.engines.find(id_of(h));
            // A call from the engine's own thread leaves the engine registered and running, so it
            // can still be released from another thread.
            if (it == r.engines.end() || it->second->on_engine_thread()) {
                orvlog_warning(module(), "api", "%s", "flux_audio_release: no such engine, or called from its own thread");
                return false;
            }
            target = std::move(it->second);
            // From here new calls on the handle fail, while calls already under way hold their own
            // reference and finish on the live object.
            r.engines.erase(it);
        }
        target->stop();
        // Success is that of the shutdown alone; the result of the stop before it is ignored.
        return target->shut_down();
    } catch (...) {
        orvlog_error(module(), "api", "%s", "flux_audio_release failed");
        return false;
    }
}

tag_service_callback_handle flux_audio_register_callback(tag_service_handle h, flux_audio_callback_fn fn, void* user)
{
    // Turned away before the seam, so a null function is neither counted nor logged.
    if (fn == nullptr)
        return nullptr;
    return with_engine(h, "flux_audio_register_callback", static_cast<tag_service_callback_handle>(nullptr),
                       [&](engine& e) { return reinterpret_cast<tag_service_callback_handle>(e.add_callback(fn, user)); });
}

bool flux_audio_unregister_callback(tag_service_handle h, tag_service_callback_handle registration)
{
    return with_engine(h, "flux_audio_unregister_callback", false,
                       [&](engine& e) { return e.remove_callback(id_of(registration)); });
}

tag_pin_dummy* flux_audio_create_capture_pin(tag_service_handle h, const flux_audio_level_pin_info* info)
{
    // This argument is evaluated before the helper tests for null, so info has to be guarded here
    // as well.
    return make_pin(h, "flux_audio_create_capture_pin", info, pin_kind::capture, info ? info->level_interval_ms : 0);
}

tag_pin_dummy* flux_audio_create_rendering_pin(tag_service_handle h, const flux_audio_level_pin_info* info)
{
    return make_pin(h, "flux_audio_create_rendering_pin", info, pin_kind::rendering, info ? info->level_interval_ms : 0);
}

tag_pin_dummy* flux_audio_create_transport_input_pin(tag_service_handle h, const flux_audio_input_pin_info* info)
{
    // The kind is checked first because the choice below treats whatever is not RTP input as RTCP
    // input.
    if (info == nullptr || (info->kind != FLUX_AUDIO_PIN_RTP_INPUT && info->kind != FLUX_AUDIO_PIN_RTCP_INPUT))
        return nullptr;
    return make_pin(h, "flux_audio_create_transport_input_pin", info,
                    info->kind == FLUX_AUDIO_PIN_RTP_INPUT ? pin_kind::rtp_input : pin_kind::rtcp_input, 0, info);
}

tag_pin_dummy* flux_audio_create_transport_output_pin(tag_service_handle h, const flux_audio_output_pin_info* info)
{
    if (info == nullptr || info->kind != FLUX_AUDIO_PIN_RTP_OUTPUT)
        return nullptr;
    return make_pin(h, "flux_audio_create_transport_output_pin", info, pin_kind::rtp_output, 0, nullptr, info);
}

tag_pin_dummy* flux_audio_create_local_play_pin(tag_service_handle h, const flux_audio_local_play_info* info)
{
    if (info == nullptr || (info->format != FLUX_AUDIO_FORMAT_MP3 && info->format != FLUX_AUDIO_FORMAT_WAV))
        return nullptr;
    return make_pin(h, "flux_audio_create_local_play_pin", info, pin_kind::local_play, 0, nullptr, nullptr, info);
}

bool flux_audio_pin_start(tag_service_handle h, tag_pin_dummy* pin)
{
    return with_pin(h, pin, "flux_audio_pin_start", [](engine& e, uintptr_t id) { return e.start_pin(id); });
}

bool flux_audio_pin_stop(tag_service_handle h, tag_pin_dummy* pin)
{
    return with_pin(h, pin, "flux_audio_pin_stop", [](engine& e, uintptr_t id) { return e.stop_pin(id); });
}

bool flux_audio_release_pin(tag_service_handle h, tag_pin_dummy* pin)
{
    return with_pin(h, pin, "flux_audio_release_pin", [](engine& e, uintptr_t id) { return e.release_pin(id); });
}

tag_service_callback_handle flux_audio_pin_register_cb(tag_service_handle h, tag_pin_dummy* pin, flux_audio_callback_fn fn, void* user)
{
    // The result is a handle rather than a bool, so the pin wrapper does not fit, and an unknown
    // pin is not logged here. The function pointer goes to the engine as given, unlike in the
    // engine-wide registration.
    return with_engine(h, "flux_audio_pin_register_cb", static_cast<tag_service_callback_handle>(nullptr), [&](engine& e) {
        return reinterpret_cast<tag_service_callback_handle>(e.register_pin_callback(id_of(pin), fn, user));
    });
}

bool flux_audio_pin_set_mute(tag_service_handle h, tag_pin_dummy* pin, bool mute)
{
    return with_pin(h, pin, "flux_audio_pin_set_mute", [&](engine& e, uintptr_t id) { return e.set_mute(id, mute); });
}

bool flux_audio_pin_get_volume(tag_service_handle h, tag_pin_dummy* pin, int* volume)
{
    // The engine receives a reference to the caller's variable, so the pointer has to be tested
    // before the lambda can run.
    return volume != nullptr
           && with_pin(h, pin, "flux_audio_pin_get_volume", [&](engine& e, uintptr_t id) { return e.get_volume(id, *volume); });
}

bool flux_audio_pin_set_volume(tag_service_handle h, tag_pin_dummy* pin, int volume)
{
    return with_pin(h, pin, "flux_audio_pin_set_volume", [&](engine& e, uintptr_t id) { return e.set_volume(id, volume); });
}

bool flux_audio_pin_set_audio_volume_scale(tag_service_handle h, tag_pin_dummy* pin, float scale)
{
    return with_pin(h, pin, "flux_audio_pin_set_audio_volume_scale",
                    [&](engine& e, uintptr_t id) { return e.set_volume_scale(id, scale); });
}

// Refusing this name also makes both index lookups below fail, since they take their upper bound
// from here and no index is below 0.
int flux_audio_count_codecs(void) { return refused("flux_audio_count_codecs") ? 0 : int(flux_audio::codecs().size()); }

bool flux_audio_get_codec_info(int index, flux_audio_codec_info* info)
{
    // The bound check goes through the counted function, so listing three codecs records one count
    // call from the caller plus three from here.
    if (refused("flux_audio_get_codec_info") || info == nullptr || index < 0 || index >= flux_audio_count_codecs())
        return false;
    flux_audio::fill_info(flux_audio::codecs()[size_t(index)], *info);
    return true;
}

bool flux_audio_get_codec_capability(int index, flux_audio_codec_capability* capability)
{
    // This call has no name of its own in the seam; only the count call inside it is recorded.
    if (capability == nullptr || index < 0 || index >= flux_audio_count_codecs())
        return false;
    flux_audio::fill_capability(flux_audio::codecs()[size_t(index)], *capability);
    return true;
}

bool flux_audio_update_send_codec(tag_service_handle h, tag_pin_dummy* pin, const flux_audio_codec_list* list)
{
    return list != nullptr && with_pin(h, pin, "flux_audio_update_send_codec", [&](engine& e, uintptr_t id) {
               return e.update_send_codec(id, *list);
           });
}

bool flux_audio_pin_get_send_state(tag_service_handle h, tag_pin_dummy* pin, flux_audio_send_state* state)
{
    return state != nullptr && with_pin(h, pin, "flux_audio_pin_get_send_state", [&](engine& e, uintptr_t id) {
               return e.get_send_state(id, *state);
           });
}

bool flux_audio_pin_set_send_state(tag_service_handle h, tag_pin_dummy* pin, const flux_audio_send_state* state)
{
    return state != nullptr && with_pin(h, pin, "flux_audio_pin_set_send_state", [&](engine& e, uintptr_t id) {
               return e.set_send_state(id, *state);
           });
}

bool flux_audio_update_recv_codec(tag_service_handle h, tag_pin_dummy* pin, const flux_audio_codec_list* list)
{
    return list != nullptr && with_pin(h, pin, "flux_audio_update_recv_codec", [&](engine& e, uintptr_t id) {
               return e.update_recv_codec(id, *list);
           });
}

bool flux_audio_recieved_transport_data(tag_service_handle h, tag_pin_dummy* pin, const flux_audio_transport_data* data, int)
{
    // Accepts 1 to 65535 bytes. Zero and negative lengths must be stopped here, because the cast
    // to size_t below would turn -1 into an enormous size.
    if (data == nullptr || data->data == nullptr || data->length <= 0 || data->length > 65535)
        return false;
    // Uses the engine wrapper directly, so data the engine turns down returns false without a log
    // line for each packet.
    return with_engine(h, "flux_audio_recieved_transport_data", false, [&](engine& e) {
        return e.receive(id_of(pin), static_cast<const uint8_t*>(data->data), size_t(data->length));
    });
}

bool flux_audio_send_dtmf(tag_service_handle h, const flux_audio_dtmf_info* info)
{
    // The pin comes from inside info, so the null test has to stand first; the short circuit keeps
    // it from being read otherwise.
    return info != nullptr
           && with_pin(h, info->pin, "flux_audio_send_dtmf", [&](engine& e, uintptr_t id) { return e.send_dtmf(id, info->key); });
}

tag_flux_audio_conference* flux_audio_create_conference(void)
{
    try {
        auto made = std::make_shared<flux_audio::conference_mix>();
        const uintptr_t id = flux_audio::next_handle();
        auto& r = live();
        std::lock_guard hold(r.lock);
        // As with engines, the count is tested under the lock that guards the insert, so no
        // conference can slip in after the last free has cleared the map.
        if (r.users == 0)
            return nullptr;
        r.conferences.emplace(id, std::move(made));
        return reinterpret_cast<tag_flux_audio_conference*>(id);
    } catch (const std::exception& error) {
        orvlog_error(module(), "api", "flux_audio_create_conference: %s", error.what());
        return nullptr;
    }
}

bool flux_audio_release_conference(tag_flux_audio_conference* conference)
{
    std::shared_ptr<flux_audio::conference_mix> mix;
    {
        auto& r = live();
        std::lock_guard hold(r.lock);
        const auto it = r.conferences.find(id_of(conference));
        if (it == r.conferences.end()) {
            orvlog_warning(module(), "api", "%s", "flux_audio_release_conference: no such conference");
            return false;
        }
        // Taken out under the lock and closed after it, so closing does not hold up other calls. A
        // second release of the same handle finds nothing and returns false.
        mix = std::move(it->second);
        r.conferences.erase(it);
    }
    mix->close();
    return true;
}

bool flux_audio_set_conference(tag_service_handle h, tag_flux_audio_conference* conference)
{
    // Stays null for a null conference, and the engine is then given an empty mix. A handle that
    // is not null but unknown fails instead, leaving the engine's mix untouched.
    std::shared_ptr<flux_audio::conference_mix> mix;
    if (conference != nullptr) {
        auto& r = live();
        // This lock has to end with the block: the engine lookup below takes the same mutex and
        // would deadlock if it were still held.
        std::lock_guard hold(r.lock);
        const auto it = r.conferences.find(id_of(conference));
        if (it == r.conferences.end()) {
            orvlog_warning(module(), "api", "%s", "flux_audio_set_conference: no such conference");
            return false;
        }
        mix = it->second;
    }
    return with_engine(h, "flux_audio_set_conference", false, [&](engine& e) {
        // Moving out of the captured pointer is fine because the wrapper runs the body at most
        // once.
        e.set_conference_mix(std::move(mix));
        return true;
    });
}

bool flux_audio_add_to_conference(tag_service_handle h, bool contribute, bool take, bool reserved)
{
    // All three set join the mix, all clear leave it; a mixture means nothing.
    const bool join = contribute && take && reserved;
    // With only contribute set, join is false while the or is true, so the call is refused. The
    // two sides agree only when all three flags are equal.
    if (join != (contribute || take || reserved))
        return false;
    return with_engine(h, "flux_audio_add_to_conference", false, [&](engine& e) { return e.set_conference(join); });
}

bool flux_audio_set_vad_info(tag_service_handle h, const flux_audio_vad_info* info)
{
    return info != nullptr && with_engine(h, "flux_audio_set_vad_info", false, [&](engine& e) { return e.set_vad(*info); });
}

bool flux_audio_set_echo_info(tag_service_handle h, const flux_audio_echo_info* info)
{
    return info != nullptr && with_engine(h, "flux_audio_set_echo_info", false, [&](engine& e) { return e.set_echo(*info); });
}

bool flux_audio_set_noise_suppression_info(tag_service_handle h, const flux_audio_noise_suppression_info* info)
{
    return info != nullptr
           && with_engine(h, "flux_audio_set_noise_suppression_info", false, [&](engine& e) { return e.set_noise(*info); });
}

bool flux_audio_get_audio_eng(tag_service_handle h, flux_audio_eng_info* info)
{
    if (info == nullptr)
        return false;
    // The engine itself is not used; the wrapper serves to confirm that the handle is live before
    // info is filled.
    return with_engine(h, "flux_audio_get_audio_eng", false, [&](engine&) {
        // One static table shared by all engines, so the pointer handed out stays valid after the
        // call and the caller must not free or change it.
        static const flux_audio_voice_engine calls{&flux_audio_get_playout_info};
        *info = {};
        info->voice_engine = const_cast<flux_audio_voice_engine*>(&calls);
        // Only the low 32 bits of the handle fit, so this value cannot be turned back into a
        // handle where pointers are wider.
        info->audio_ch = int32_t(id_of(h));
        return true;
    });
}

bool flux_audio_get_playout_info(tag_service_handle h, flux_audio_playout_info* info)
{
    if (info == nullptr)
        return false;
    return with_engine(h, "flux_audio_get_playout_info", false, [&](engine& e) {
        *info = e.playout();
        return true;
    });
}

} // extern "C"

namespace flux_audio::testing {

// The name has to match the string an entry point passes to the seam, and it stays refused until
// everything is cleared.
void refuse(const std::string& call)
{
    std::lock_guard hold(seam().lock);
    seam().refused.insert(call);
}

void clear()
{
    std::lock_guard hold(seam().lock);
    seam().refused.clear();
    seam().calls.clear();
}

int calls(const std::string& call)
{
    std::lock_guard hold(seam().lock);
    // Looked up with find, since indexing the map would add an entry for each name merely asked
    // about.
    const auto it = seam().calls.find(call);
    return it == seam().calls.end() ? 0 : it->second;
}

size_t live_pins(tag_service_handle engine)
{
    // Goes straight to the lookup, so it is neither counted nor refusable. An unknown engine gives
    // 0, the same as one without pins, but leaves a warning in the log.
    const auto target = find(engine, "live_pins");
    return target ? target->pin_count() : 0;
}

} // namespace flux_audio::testing

namespace flux_audio::testing {

// Has to be set before the engine is created, because the engine takes the value in its
// constructor.
void set_manual_clock(bool manual) { manual_clock() = manual; }

bool advance(tag_service_handle engine, int blocks)
{
    // The held reference keeps the engine alive through all the blocks, even if it is released
    // meanwhile. False means only that the handle was not found.
    const auto target = find(engine, "advance");
    if (!target)
        return false;
    target->advance(blocks);
    return true;
}

} // namespace flux_audio::testing

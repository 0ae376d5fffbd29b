// Sounds played on the voice engine: a local-play pin fed from a byte stream, file players that
// play a WAV or MP3 file once or in a loop on a given channel, the ringing players (a file on an
// output device of their own, or an RTTTL tune), the call's sound-track and sound-board player,
// and the choice of a device manager's audio device by the SDK's device description.
#pragma once

#include <atomic>
#include <fstream>
#include <istream>
#include <memory>
#include <sstream>
#include <string>

#include "orvcl/rtttl.h"
#include "orvcl/sys/event.h"
#include "orvcl/sys/thread.h"
#include "prldm/audio/prldm_audio_device.h"
#include "prlsdk/prlsdk/flux_audio_engine.h"
#include "prlsdk/prlsdk/media_info.h"

namespace prldm::audio {

// One audio device service of the device manager, released with the object.
class device {
public:
    explicit device(tag_service_handle handle) : handle(handle) {}
    ~device() { prldm_audio_device_release(handle); }
    device(const device&) = delete;
    device& operator=(const device&) = delete;

    tag_service_handle handle;
};

} // namespace prldm::audio

namespace flux::audio {

using local_play_info = flux_audio_local_play_info;

// One local-play pin fed from the stream through the engine's data requests; the pin's events 1
// to 4 go to the owner callback. The stream and the channel must outlive the player. The engine's
// thread calls into the player through its virtual functions until close() has removed the
// callback, so a derived player closes in its own destructor, before its part of the object goes.
class player {
public:
    player(channel& ch, std::istream& stream, const local_play_info& info, const event_function& fn);
    virtual ~player();
    player(const player&) = delete;
    player& operator=(const player&) = delete;
    virtual void on_event(int code, void* data);
    static void static_on_event(int code, void* data, void* user);

    channel& ch;
    std::istream& stream;
    local_play_info info;
    event_function fn;
    tag_pin_dummy* pin = nullptr;
    bool playing = false;
    tag_service_callback_handle registration = nullptr;

protected:
    // Stops the pin, removes the callback (waiting out one that runs) and releases the pin; once.
    void close();

private:
    void answer_data_request(flux_audio_data_event& request);
};

class wav_player : public player {
public:
    using player::player;
    ~wav_player() override;
};

class mp3_player : public player {
public:
    using player::player;
    ~mp3_player() override;
};

} // namespace flux::audio

namespace prlsdk {

using prldm_audio_device_ptr = std::shared_ptr<prldm::audio::device>;

// The device the description names (kind 3, by its manager's name), else the system's default
// of the direction; raises orvcl::exception when there is neither.
prldm_audio_device_ptr create_prldm_audio_device(const media_device_info& device, bool capture);

class file_player_base {
public:
    virtual ~file_player_base() = default;
    flux::audio::event_function fn;
};

// Plays the file on the channel from construction to destruction, once or, looping, again each
// time the sound ends, through a new player each time, until a pin reports an error.
template <class T>
class file_player : public file_player_base {
public:
    file_player(flux::audio::channel& ch, const std::string& path, bool loop, const flux::audio::event_function& fn);
    ~file_player() override;
    virtual void on_event(int code, void* data);
    void start();

private:
    void loop_proc();

    std::atomic<bool> stop_{false};
    flux::audio::channel& ch_;
    std::ifstream file_;
    std::unique_ptr<T> player_;
    orvcl::sys::event wake_{false, ""};
    std::unique_ptr<orvcl::sys::thread_functor> loop_thread_;
};

// A file player over the format the file's extension names: ".mp3" MP3, anything else WAV.
std::shared_ptr<file_player_base> create_file_player(flux::audio::channel& ch, const std::string& path, bool loop,
                                                     const flux::audio::event_function& fn);

// Plays a file on an output device of its own: the device described, else the default one.
class audio_player {
public:
    audio_player(const media_device_info& device, const std::string& path, bool loop, const flux::audio::event_function& fn);
    virtual ~audio_player();

private:
    prldm_audio_device_ptr device_;
    flux::audio::channel channel_;
    std::shared_ptr<file_player_base> player_;
};

// An RTTTL tune read from a file and played on a thread of its own, its notes sounded on the
// default output device when there is one. A file that cannot be read, or one over 64 KiB, leaves
// the player silent.
class rtttl_player {
public:
    rtttl_player(const std::string& path, bool loop);
    virtual ~rtttl_player();
    // Returns once a tune that does not loop has ended, or at once when there is none.
    void wait();

    class tone_channel;
    struct threaded_player;

private:
    std::shared_ptr<threaded_player> player_;
};

// The call's sound track or sound board: a WAV file (by its ".wav" extension, in any case) or an
// MP3 file (any other extension) played into the connected call. A file that does not open
// leaves it without a player, and every operation then does nothing.
class sound_player {
public:
    sound_player(flux::audio::channel& ch, const std::string& path, const flux::audio::event_function& fn, bool volume_locked,
                 float volume, int repeat);
    ~sound_player();
    void start();
    void stop();
    void set_volume(float volume);

    bool has_player() const { return player_ != nullptr; }
    const flux::audio::local_play_info* play_info() const { return player_ ? &player_->info : nullptr; }

private:
    std::ifstream file_;
    bool volume_locked_;
    std::unique_ptr<flux::audio::player> player_;
};

} // namespace prlsdk

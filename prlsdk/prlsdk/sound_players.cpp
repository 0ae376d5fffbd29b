/*
 * Plays sound files and ring tunes through the flux audio engine. A player ties an input stream to
 * a local-play pin on a channel; the engine then calls back, either to ask for bytes, which are
 * read from the stream, or to report the end or an error, which goes to the owner's function.
 * Around it sit owners that differ in what they hold: a file with an optional loop thread, a whole
 * output channel, a tune turned into one tone per note, or one sound on a borrowed channel.
 * Teardown order matters throughout: a player must go before its stream and its channel.
 */
#include "prlsdk/prlsdk/sound_players.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "orvcl/exception.h"
#include "orvcl/strings.h"
#include "orvcl/sys/text.h"
#include "orvlog/orvlog.h"

namespace flux::audio {

player::player(channel& ch, std::istream& stream, const local_play_info& info, const event_function& fn)
    : ch(ch), stream(stream), info(info), fn(fn)
{
    // An MP3 is given its size in bytes, found by seeking to the end and back. The stream must not
    // be in a failed state, or tellg returns -1.
    if (this->info.format == FLUX_AUDIO_FORMAT_MP3) {
        const auto at = stream.tellg();
        stream.seekg(0, std::ios::end);
        this->info.length = int32_t(stream.tellg());
        stream.seekg(at);
    }
    pin = flux_audio_create_local_play_pin(ch.handle, &this->info);
    if (pin == nullptr)
        throw std::runtime_error("player: unable to create local_play_pin");
    // The engine keeps this object's address as the user pointer, so the player must stay at one
    // address until close unregisters it.
    registration = flux_audio_register_callback(ch.handle, &player::static_on_event, this);
    if (registration == nullptr) {
        // A constructor that throws gets no destructor call, so the pin has to be released by
        // hand.
        flux_audio_release_pin(ch.handle, pin);
        throw std::runtime_error("player: unable to register callback");
    }
}

player::~player() { close(); }

// Safe to repeat, because a null pin marks a closed player. The derived destructors call it first,
// and the call from the base destructor then returns at once.
void player::close()
{
    if (pin == nullptr)
        return;
    if (playing) {
        flux_audio_pin_stop(ch.handle, pin);
        playing = false;
    }
    // The callback goes before the pin, since on_event compares each event with the word of a live
    // pin.
    flux_audio_unregister_callback(ch.handle, registration);
    registration = nullptr;
    flux_audio_release_pin(ch.handle, pin);
    pin = nullptr;
    fn.clear();
}

wav_player::~wav_player() { close(); }

mp3_player::~mp3_player() { close(); }

void player::static_on_event(int code, void* data, void* user) { static_cast<player*>(user)->on_event(code, data); }

void player::on_event(int code, void* data)
{
    // The callback is registered for the channel, so events of other pins arrive here too. The
    // second 32-bit word of the event names the pin it belongs to.
    if (data == nullptr || static_cast<const int32_t*>(data)[1] != flux_audio_pin_word(pin))
        return;
    // The owner sees the codes from pin_error to play_ended; requests for data are answered here
    // and not passed on.
    if (code >= flux_audio_event_pin_error && code <= flux_audio_event_play_ended) {
        if (fn)
            fn(code, data);
    } else if (code == flux_audio_event_data_wanted) {
        answer_data_request(*static_cast<flux_audio_data_event*>(data));
    }
}

// Reads what the engine asks for. A stream that fails to read answers with what it gave and
// reports the pin's error to the owner; nothing is thrown into the engine.
void player::answer_data_request(flux_audio_data_event& request)
{
    // Set before anything can fail, so the engine finds a valid count on every way out.
    request.given = 0;
    if (request.length <= 0)
        return;
    // Straight from the stream's buffer: what is buffered is copied, and only a refill may fail,
    // so the count of bytes given stays exact when it does.
    auto* out = static_cast<char*>(request.data);
    bool failed = false;
    try {
        std::streambuf* source = stream.rdbuf();
        while (source != nullptr && request.given < request.length) {
            const std::streamsize wanted = request.length - request.given;
            // in_avail may give 0 or -1 when nothing is buffered. The single sbumpc below then
            // forces a refill, and the next round copies the rest of the buffer in one go.
            if (const std::streamsize buffered = std::min(source->in_avail(), wanted); buffered > 0) {
                request.given += int32_t(source->sgetn(out + request.given, buffered));
                continue;
            }
            const auto c = source->sbumpc();
            if (std::char_traits<char>::eq_int_type(c, std::char_traits<char>::eof())) {
                // Touching the buffer directly leaves the stream's state alone, so the end is
                // recorded by hand. A later pass must call clear before it can seek.
                stream.setstate(std::ios::eofbit | std::ios::failbit);
                break;
            }
            out[request.given++] = std::char_traits<char>::to_char_type(c);
        }
    } catch (...) {
        failed = true;
    }
    if (failed && fn) {
        // Built like an engine event, with the pin's word in second place, so the owner handles
        // both alike.
        flux_audio_pin_event error{0, flux_audio_pin_word(pin), {FLUX_AUDIO_ERROR_SOUND_FILE, 0}};
        fn(flux_audio_event_pin_error, &error);
    }
}

} // namespace flux::audio

namespace prlsdk {

namespace fa = flux::audio;

namespace {

// Being noreturn lets find_device end in this call without returning a device.
[[noreturn]] void device_error(int line, const char* message)
{
    orvcl::do_throw<orvcl::exception>(__FILE__, line, "prldm_audio_device", "cpp", true)(message);
}

// Walks the devices of the direction and keeps the first that `wanted` accepts.
template <class Wanted>
prldm_audio_device_ptr find_device(int direction, Wanted wanted, const char* none)
{
    const int count = prldm_audio_device_count_devices(prldm_device_type(direction));
    for (int index = 0; index < count; ++index) {
        const tag_prldm_audio_device_create_info record{1, 1, 1, direction, index};
        tag_service_handle handle = prldm_audio_device_create(&record);
        // A device that cannot be created ends the whole walk, while one whose info cannot be read
        // is merely passed over.
        if (handle == nullptr)
            device_error(__LINE__, "Unable to create the audio device service");
        auto found = std::make_shared<prldm::audio::device>(handle);
        tag_prldm_audio_device_info info{};
        if (prldm_audio_device_get_info(handle, &info) == 1 && wanted(info))
            return found;
    }
    device_error(__LINE__, none);
}

prldm_audio_device_ptr default_device(int direction)
{
    // The lowest bit of the flag is what marks a device as the default here; the other bits are
    // ignored.
    return find_device(direction, [](const tag_prldm_audio_device_info& info) { return (info.flag & 1) != 0; },
                       "Unable to create the device by type");
}

// An engine of its own on the output device, with no microphone and no statistics.
void create_output_channel(fa::channel& ch, tag_service_handle speaker)
{
    ch.info = {};
    ch.info.thread_priority = 1;
    ch.info.word4 = 1;
    ch.info.byte16 = 1;
    ch.info.speaker_kind = FLUX_AUDIO_DEVICE_SERVICE;
    // The engine gets the bare handle, so callers keep the device object alive for as long as the
    // channel.
    ch.info.speaker = speaker;
    ch.info.microphone_kind = FLUX_AUDIO_DEVICE_DEFAULT;
    ch.handle = flux_audio_create(&ch.info);
    ch.owned = true;
    if (ch.handle == nullptr)
        throw std::runtime_error("unable to create the channel");
    flux_audio_start(ch.handle);
}

void stop_channel(fa::channel& ch)
{
    // The handle is null when the channel could not be created, and then there is nothing to stop.
    if (ch.handle != nullptr)
        flux_audio_stop(ch.handle);
}

} // namespace

prldm_audio_device_ptr create_prldm_audio_device(const media_device_info& device, bool capture)
{
    const int direction = capture ? prldm_device_input : prldm_device_output;
    if (device.kind == device_kind_named) {
        orvlog_status("prldm_audio_device", "cpp", "creating PRLDM device: [%s]", device.name.c_str());
        try {
            // The name must match exactly, including case. Any orvcl::exception from the walk
            // leads to the default device, whose own failure does reach the caller.
            return find_device(direction, [&](const tag_prldm_audio_device_info& info) { return device.name == info.name_; },
                               "Unable to create the device by type and name");
        } catch (const orvcl::exception&) {
            // A named device that is gone plays on the default one.
        }
    }
    return default_device(direction);
}

template <class T>
file_player<T>::file_player(fa::channel& ch, const std::string& path, bool loop, const fa::event_function& fn) : ch_(ch)
{
    this->fn = fn;
    file_.open(path, std::ios::binary);
    if (!file_.is_open())
        ORVCL_THROW_LOGGED("prlsdk", "unable to open the wav file: [" + path + "]");
    // The thread exists before the first start, so it is already there when the first pass ends.
    // Until then it sleeps on wake_.
    if (loop)
        loop_thread_ = std::make_unique<orvcl::sys::thread_functor>([this] { loop_proc(); }, 1);
    try {
        start();
    } catch (...) {
        // The destructor will not run after a throw here, so the loop thread is ended first. stop_
        // is set before the wake so that the woken thread sees it and returns.
        stop_ = true;
        wake_.set();
        loop_thread_.reset();
        throw;
    }
}

template <class T>
file_player<T>::~file_player()
{
    // The loop thread replaces player_ itself, so it has to be gone before this thread touches
    // player_.
    if (loop_thread_) {
        stop_ = true;
        wake_.set();
        loop_thread_.reset();
    }
    if (player_) {
        flux_audio_pin_stop(ch_.handle, player_->pin);
        // Tells close that the pin is already stopped, so it is not stopped a second time.
        player_->playing = false;
        player_.reset();
    }
}

template <class T>
void file_player<T>::start()
{
    const bool mp3 = std::is_same_v<T, fa::mp3_player>;
    const fa::local_play_info info{mp3 ? FLUX_AUDIO_FORMAT_MP3 : FLUX_AUDIO_FORMAT_WAV, 0, 0, 250, 1.0f, false};
    // Cleared first, so that an MP3 measured after a pass that read to the end gets its size.
    file_.clear();
    // The old player goes before the new one is built, since both would read from the same file_.
    player_.reset();
    player_ = std::make_unique<T>(ch_, file_, info, [this](int code, void* data) { on_event(code, data); });
    player_->playing = true;
    file_.clear();
    // Measuring an MP3 or an earlier pass may have moved the position. The clear comes first
    // because seekg does nothing on a stream with failbit set.
    file_.seekg(0);
    if (!flux_audio_pin_start(ch_.handle, player_->pin)) {
        // The flag was raised before the start; it is lowered again so that close does not stop a
        // pin that never ran.
        player_->playing = false;
        throw std::runtime_error("player: unable to start");
    }
}

template <class T>
void file_player<T>::on_event(int code, void* data)
{
    // The owner hears of the event before the loop thread is woken, so the end of one pass is
    // reported ahead of the next start.
    if (fn)
        fn(code, data);
    if (code == flux_audio_event_play_ended) {
        // The restart is left to the loop thread: this runs inside the player's own callback, and
        // replacing the player here would destroy it while it is still in use.
        wake_.set();
    } else if (code == flux_audio_event_pin_error) {
        // An error ends the looping; the thread wakes, sees stop_ and returns.
        stop_ = true;
        wake_.set();
    }
}

template <class T>
void file_player<T>::loop_proc()
{
    while (!stop_) {
        wake_.wait();
        // Checked again after the wait, because the destructor and an error wake the thread as
        // well.
        if (stop_)
            return;
        flux_audio_pin_stop(ch_.handle, player_->pin);
        player_->playing = false;
        player_.reset();
        try {
            start();
        } catch (const std::exception& e) {
            // The loop ends here; the owner hears of it once, as an error of no pin.
            orvlog_error("prlsdk", "file_player", "restart failed: %s", e.what());
            stop_ = true;
            flux_audio_pin_event error{0, 0, {FLUX_AUDIO_ERROR_SOUND_FILE, 0}};
            if (fn)
                fn(flux_audio_event_pin_error, &error);
            return;
        }
    }
}

// The member templates are defined in this source file, so each player type used elsewhere needs
// its instantiation here.
template class file_player<fa::wav_player>;
template class file_player<fa::mp3_player>;

std::shared_ptr<file_player_base> create_file_player(fa::channel& ch, const std::string& path, bool loop, const fa::event_function& fn)
{
    // Only ".mp3", in any letter case, selects the MP3 player; every other extension, or none, is
    // treated as WAV.
    if (orvcl::to_lower(orvcl::sys::get_file_ext(path)) == ".mp3")
        return std::make_shared<file_player<fa::mp3_player>>(ch, path, loop, fn);
    return std::make_shared<file_player<fa::wav_player>>(ch, path, loop, fn);
}

audio_player::audio_player(const media_device_info& device, const std::string& path, bool loop, const fa::event_function& fn)
    : device_(create_prldm_audio_device(device, false))
{
    create_output_channel(channel_, device_->handle);
    try {
        player_ = create_file_player(channel_, path, loop, fn);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the engine started above is
        // stopped here.
        stop_channel(channel_);
        throw;
    }
}

audio_player::~audio_player()
{
    // The player's clean-up still uses the channel's handle, so it goes before the channel is
    // stopped.
    player_.reset();
    stop_channel(channel_);
}

// The notes of a tune as tones on the default output device, one local-play sound per note.
class rtttl_player::tone_channel : public orvcl::rtttl::tone_output {
public:
    tone_channel() : device_(default_device(prldm_device_output)) { create_output_channel(channel_, device_->handle); }
    ~tone_channel() override
    {
        stop();
        stop_channel(channel_);
    }

    void start(double hz, int length_ms) override
    {
        // The previous tone reads from sound_, so it must be gone before the text is replaced.
        stop();
        sound_.str(tone_wav(hz, length_ms));
        // Replacing the text does not reset the state flags, and the previous note may have left
        // the stream at its end.
        sound_.clear();
        const fa::local_play_info info{FLUX_AUDIO_FORMAT_WAV, 0, 0, 0, 1.0f, false};
        try {
            tone_ = std::make_unique<fa::wav_player>(channel_, sound_, info, fa::event_function());
            // A refused start is not thrown; playing stays false and the note is silent while the
            // tune goes on.
            tone_->playing = flux_audio_pin_start(channel_.handle, tone_->pin);
        } catch (const std::exception& e) {
            orvlog_error("prlsdk", "rtttl_player", "the note cannot sound: %s", e.what());
        }
    }
    void stop() override { tone_.reset(); }

private:
    // A sine of the pitch and length as 16-bit mono WAVE data at 16000 Hz.
    static std::string tone_wav(double hz, int length_ms)
    {
        constexpr uint32_t rate = 16000;
        // A note of 250 ms gives 4000 samples, which is 8000 bytes of data; a negative length
        // counts as zero and yields a header without samples.
        const uint32_t samples = uint32_t(std::max(length_ms, 0)) * rate / 1000;
        std::string out;
        // Writes the low byte first, as WAVE requires, whatever the byte order of the machine.
        const auto put = [&](uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                out.push_back(char(value >> (8 * i)));
        };
        out += "RIFF";
        // The RIFF size leaves out its own first 8 bytes: the 44-byte header contributes 36, so
        // 4000 samples give 8036.
        put(36 + samples * 2, 4);
        out += "WAVEfmt ";
        // In order: chunk size, PCM format, one channel, samples per second, bytes per second,
        // bytes per frame and bits per sample.
        put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2), put(16, 2);
        out += "data";
        put(samples * 2, 4);
        // The peak of 16000 is a little under half of the 16-bit range, so the cast to int16_t
        // cannot overflow.
        for (uint32_t i = 0; i < samples; ++i)
            put(uint16_t(int16_t(16000 * std::sin(2 * std::numbers::pi * hz * i / rate))), 2);
        return out;
    }

    // Members are destroyed in reverse order, so the tone goes first, then its stream and the
    // channel, and the device last.
    prldm_audio_device_ptr device_;
    fa::channel channel_;
    std::istringstream sound_;
    std::unique_ptr<fa::wav_player> tone_;
};

// The tune's player on its thread; the last owner stops it and waits for the thread's end.
struct rtttl_player::threaded_player {
    threaded_player(const std::string& text, bool loop) : output(open_output()), tune(text, loop, output.get()),
        thread([this] { tune.main(); }, 1)
    {
    }
    ~threaded_player()
    {
        // The tune is told to stop before the wait; otherwise a looping tune could keep this
        // thread waiting.
        tune.stop();
        thread.wait();
    }
    static std::unique_ptr<tone_channel> open_output()
    {
        try {
            return std::make_unique<tone_channel>();
        } catch (const std::exception& e) {
            orvlog_status("prlsdk", "rtttl_player", "no output device, the tune keeps silent: %s", e.what());
            // A null output is passed on to the tune, which still runs, so waiting on the player
            // works without a device.
            return nullptr;
        }
    }

    // The order is needed: the thread starts last because it runs tune, which in turn holds a
    // pointer to output.
    std::unique_ptr<tone_channel> output;
    orvcl::rtttl::player tune;
    orvcl::sys::thread_functor thread;
};

rtttl_player::rtttl_player(const std::string& path, bool loop)
{
    constexpr std::streamoff largest = 64 * 1024;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file.is_open())
        return;
    // Opening at the end makes tellg the file's size. Exactly 65536 bytes is still accepted.
    if (file.tellg() > largest) {
        orvlog_warning("prlsdk", "rtttl_player", "the ring tone [%s] is larger than 64 KiB and is not played", path.c_str());
        return;
    }
    file.seekg(0);
    std::ostringstream text;
    text << file.rdbuf();
    player_ = std::make_shared<threaded_player>(text.str(), loop);
}

rtttl_player::~rtttl_player() = default;

void rtttl_player::wait()
{
    // Without a player, after a missing or too large file, this returns at once.
    if (player_)
        player_->thread.wait();
}

sound_player::sound_player(fa::channel& ch, const std::string& path, const fa::event_function& fn, bool volume_locked, float volume,
                           int repeat)
    : file_(path, std::ios::binary), volume_locked_(volume_locked)
{
    // A missing file is not an error here: player_ stays empty, and start, stop and set_volume
    // then do no playing work.
    if (!file_.is_open())
        return;
    // The reverse of create_file_player: anything but ".wav" is taken as MP3. The repeat count is
    // passed on for MP3 alone.
    if (orvcl::to_lower(orvcl::sys::get_file_ext(path)) == ".wav")
        player_ = std::make_unique<fa::wav_player>(ch, file_, fa::local_play_info{FLUX_AUDIO_FORMAT_WAV, 0, 0, 250, volume, true}, fn);
    else
        player_ = std::make_unique<fa::mp3_player>(ch, file_, fa::local_play_info{FLUX_AUDIO_FORMAT_MP3, 0, repeat, 250, volume, true}, fn);
}

sound_player::~sound_player() { stop(); }

void sound_player::start()
{
    if (!player_)
        return;
    player_->playing = true;
    // Rewinds on each call, since building an MP3 player or an earlier pass may have moved the
    // position.
    file_.clear();
    file_.seekg(0);
    if (!flux_audio_pin_start(player_->ch.handle, player_->pin)) {
        player_->playing = false;
        throw std::runtime_error("player: unable to start");
    }
}

void sound_player::stop()
{
    // The player reads from file_, so it goes before the file is closed. Stopping is final: a
    // later start finds no player and returns.
    player_.reset();
    if (file_.is_open())
        file_.close();
}

void sound_player::set_volume(float volume)
{
    // A locked volume keeps the value given at creation, and later requests are ignored silently.
    if (!volume_locked_ && player_)
        flux_audio_pin_set_audio_volume_scale(player_->ch.handle, player_->pin, volume);
}

} // namespace prlsdk

/*
 * Builds the context shared by one signalling service and connects it to the log, the statistics
 * collector and the notification callback. The constructor copies the create record, installs the
 * process-wide stack logger on its first run, settles the session-timer values and derives the
 * accepted body types. The callback and its user pointer form one pair behind one mutex, so notify
 * never sees a callback with another's data. The stack's log lines arrive separately through
 * RsipLogger, which passes on a filtered part of them.
 */
#include "prlsdk/st_rsip_protocol/st_protocol_system.h"

#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/st_rsip_protocol/st_protocol_custom.h"

#include <cstring>
#include <mutex>

namespace st_protocol {

const char* get_service_name() { return "st_protocol"; }
const char* get_log_context() { return "st_protocol_log"; }

RsipLogger* RsipLogger::m_sInstance = nullptr;

namespace {
constexpr int stack_statistics_id = 701;
constexpr int default_session_timer = 90;
} // namespace

system::system(orvcl::smx::event_queue& queue, const tag_st_protocol_create_info& record)
    : orvcl::sf::system(queue, get_service_name(), get_log_context()), instance_id(generate_uuid()), info(record),
      session_expires(record.session_expires), min_se(record.min_se)
{
    orvlog_status(get_service_name(), get_log_context(), "%s", "st_rsip_protocol system ctor");
    // Once for the process, whichever SDK instance starts first: the stack logs through it.
    static std::once_flag logger_made;
    std::call_once(logger_made, [this] {
        // Stays allocated after the system is destroyed: call_once never makes a second logger, so
        // a later instance depends on this one.
        RsipLogger::m_sInstance = new RsipLogger;
        resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Debug, get_service_name(),
                               *RsipLogger::m_sInstance);
    });
    // A negative value replaces both timers: -1 with a min_se of 120 becomes 90 and 90, while 0 is
    // kept as given. The info member keeps the raw numbers, and its session_timers applies the
    // same rule, so change both together.
    if (session_expires < 0) {
        session_expires = default_session_timer;
        min_se = default_session_timer;
    }
    for (const auto& mime : info.custom_subtypes)
        supported_types.push_back("application/" + mime.subtype);
}

system::~system() { orvlog_status(get_service_name(), get_log_context(), "%s", "st_rsip_protocol system dtor..."); }

void system::get_server_domain(char* buffer, int size) const
{
    if (buffer == nullptr || size < 1)
        return;
    const std::string& domain = info.server_domain;
    // The strict comparison demands one spare byte beyond the terminator: an 11-character domain
    // needs a size of at least 13, and with 12 the caller gets an empty text.
    if (domain.size() + 1 < static_cast<size_t>(size))
        std::strncpy(buffer, domain.c_str(), static_cast<size_t>(size));
    else
        buffer[0] = '\0';
}

void system::get_call_stats(tag_service_handle* collector, std::string& out) const
{
    // The pointer's own value is the handle, so it is cast and not dereferenced.
    callstat_get_orvcallstats(reinterpret_cast<tag_service_handle>(collector), out);
}

void system::log_stats(const std::string& text)
{
    callstat_replacestats(reinterpret_cast<tag_service_handle>(info.callstat_handle), stack_statistics_id,
                          text.c_str());
}

void system::set_local_ip(const std::string& address)
{
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "local ip=[%s]", address.c_str());
    local_ip = address;
}

bool system::set_notification_callback(tag_service_callback callback, void* user)
{
    std::lock_guard guard(notification_lock_);
    if (notification_callback_ != nullptr)
        return false;
    notification_callback_ = callback;
    notification_data_ = user;
    return true;
}

void system::notify(int code, void* data)
{
    // The callback runs with the lock held and std::mutex is not recursive, so a callback must not
    // call notify, set_notification_callback or has_notification_callback on this object.
    std::lock_guard guard(notification_lock_);
    if (notification_callback_ != nullptr)
        notification_callback_(code, data, notification_data_);
}

bool system::has_notification_callback()
{
    std::lock_guard guard(notification_lock_);
    return notification_callback_ != nullptr;
}

bool RsipLogger::operator()(resip::Log::Level, const resip::Log::Subsystem&, const std::string&, const char* file,
                            int, const std::string& message, const std::string&)
{
    // The source file's name selects the line, not its level or subsystem.
    if (file != nullptr && std::strstr(file, "TransactionState") != nullptr)
        orvlog_status(get_service_name(), "RsipLogger", "message=%s", message.c_str());
    // False tells the stack not to do its own default logging of the line as well.
    return false;
}

} // namespace st_protocol

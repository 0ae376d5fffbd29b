// The registration and account-information adapters: every report code of the services copied
// into its SDK event (or none), the keep-alive values of a registration answer, an incoming call's
// create info, and the account information's "billing+xml" part.
#include "prlsdk/prlsdk/service_wrappers.h"
#include "prlsdk/prlsdk/sdk_events.h"
#include "prlsdk/prlsdk/system_events.h"
#include "testing/prlsdk/SdkFixture.h"

#include <functional>
#include <optional>

namespace {

using namespace sdk_test;
namespace streg = prlsdk::fsm::event::streg;

template <class E>
const E& as(const orvcl::smx::detail::event_holder_base& holder)
{
    return static_cast<const orvcl::smx::detail::event_holder<E>&>(holder).event();
}

class SdkAdapters : public testing::Test {
public:
    SdkAdapters()
    {
        info.thread_priority = 1;
        info.version_major = 1;
        info.server_domain = {static_cast<uint32_t>(domain_.size()), domain_.data()};
        info.session_expires = -1;
        protocol = std::make_unique<prlsdk::st_protocol_w>(info);
        st_protocol_start(protocol->c_handle());
        const tag_st_reg_create_info reg_info{1, 1, 1, protocol->c_handle(), 0, nullptr};
        reg = std::make_unique<prlsdk::st_reg>(reg_info, queue, protocol->c_handle());
    }
    ~SdkAdapters() override
    {
        reg.reset();
        st_protocol_stop(protocol->c_handle());
        protocol.reset();
    }
    // The one event that the call posted, or none.
    std::optional<int> posted()
    {
        auto event = queue.pop();
        if (!event)
            return std::nullopt;
        last = std::move(event);
        EXPECT_TRUE(queue.is_empty()) << "one event per report";
        return last->id();
    }

    call_service_test::ScratchSettings settings;
    std::string domain_ = "127.0.0.1";
    tag_st_protocol_create_info info{};
    orvcl::smx::event_queue queue;
    std::unique_ptr<prlsdk::st_protocol_w> protocol;
    std::unique_ptr<prlsdk::st_reg> reg;
    orvcl::smx::event_holder_ptr last;
};

tag_orvane_extension_data entry(const char* name, const char* value)
{
    return {{static_cast<uint32_t>(std::strlen(name)), name}, {static_cast<uint32_t>(std::strlen(value)), value}};
}

TEST_F(SdkAdapters, EveryRegistrationCodeBecomesItsEvent)
{
    tag_st_reg_fail_info refused{ST_REG_FAIL_FORBIDDEN, 0};
    tag_pod_string challenge{7, "\"nonce\""};
    tag_st_reg_network_fail_reason lost = 2;
    struct Row {
        int code;
        void* payload;
        std::optional<int> id;
    };
    const Row rows[] = {
        {ST_REG_REGISTER_FAILED, &refused, streg::login_failed::id},
        {ST_REG_CHALLENGE, &challenge, streg::authenticating::id},
        {ST_REG_NETWORK_FAILED, &lost, streg::network_error::id},
        {ST_REG_LOGGED_OUT, nullptr, streg::logout_ok::id},
        {ST_REG_LOGOUT_UNCONFIRMED, nullptr, streg::logout_ok::id},
        {0, nullptr, std::nullopt},
        {8, nullptr, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        reg->on_event(row.code, row.payload);
        EXPECT_EQ(posted(), row.id);
    }
    reg->on_event(ST_REG_REGISTER_FAILED, &refused);
    ASSERT_TRUE(posted());
    EXPECT_EQ(as<streg::login_failed>(*last).reason, ST_REG_FAIL_FORBIDDEN);
    reg->on_event(ST_REG_CHALLENGE, &challenge);
    ASSERT_TRUE(posted());
    EXPECT_EQ(as<streg::authenticating>(*last).challenge, "\"nonce\"");
}

TEST_F(SdkAdapters, TheRegistrationAnswerGivesItsAddressPortAndKeepAlive)
{
    struct Row {
        std::vector<tag_orvane_extension_data> headers;
        int32_t minimum, maximum;
    };
    const std::vector<Row> rows{
        {{}, 58, 598},
        {{entry("Orv-Keepalive", "min=30")}, 30, 598},
        {{entry("Orv-Keepalive", "min=30; max=400")}, 30, 400},
        {{entry("Orv-Other", "min=1")}, 58, 598},
    };
    for (const Row& row : rows) {
        std::vector<tag_orvane_extension_data> headers = row.headers;
        tag_st_reg_registered_info info{{9, "127.0.0.1"}, 5060, {}};
        info.custom.headers = {static_cast<int32_t>(headers.size()), headers.data()};
        reg->on_event(ST_REG_REGISTERED, &info);
        ASSERT_EQ(posted(), streg::login_ok::id);
        const auto& ok = as<streg::login_ok>(*last);
        EXPECT_EQ(ok.local_address, "127.0.0.1");
        EXPECT_EQ(ok.server_port, 5060);
        EXPECT_EQ(ok.keepalive_min, row.minimum);
        EXPECT_EQ(ok.keepalive_max, row.maximum);
    }
}

TEST_F(SdkAdapters, TheIncomingCallsRecordBecomesItsCreateInfo)
{
    std::vector<tag_orvane_extension_data> headers{entry("Orv-Token", "token-55"),
                                                   entry("Orv-Server-Info", "relay.example:443"),
                                                   entry("Orv-Conf-Info", "conf-id=870293"),
                                                   entry("Orv-PSTN-Info", "pstn=yes")};
    tag_st_reg_incoming_session_info info{};
    info.call = &info;
    info.params.local_user = {3, "bob"};
    info.params.remote_user = {5, "12345"};
    info.params.remote_display_name = {5, "Alice"};
    info.params.custom.headers = {static_cast<int32_t>(headers.size()), headers.data()};
    info.is_refresher = 1;
    info.refresh_interval = 900;
    const auto created = prlsdk::st_reg::incoming_create_info(info, protocol->c_handle());
    EXPECT_EQ(created->direction, ST_SESSION_DIR_INCOMING);
    EXPECT_EQ(created->nat_type, PNT_Error);
    EXPECT_EQ(created->from.point.kind, prlsdk::end_point::telephone);
    EXPECT_EQ(created->from.point.number, "12345");
    EXPECT_EQ(created->to.point.number, "bob");
    EXPECT_EQ(created->token, "token-55");
    EXPECT_EQ(created->relay, "relay.example:443");
    EXPECT_TRUE(created->pstn);
    EXPECT_EQ(created->conf_id, "870293");
    EXPECT_TRUE(created->has_conf_id);
    EXPECT_EQ(created->protocol_session, &info);
    EXPECT_EQ(created->session_flag, 1);
    EXPECT_EQ(created->session_param, 900);
}

TEST(SdkAccountInfo, OnlyTheBillingPartIsTaken)
{
    struct Row {
        std::vector<tag_orvane_extension_data> content;
        std::optional<std::string> text;
    };
    const std::vector<Row> rows{
        {{entry("billing+xml", "<billing>12.50</billing>")}, "<billing>12.50</billing>"},
        {{entry("text/plain", "x"), entry("billing+xml", "")}, ""},
        {{entry("text/plain", "x")}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Row& row : rows) {
        std::vector<tag_orvane_extension_data> content = row.content;
        tag_orvane_custom_data custom{};
        custom.content = {static_cast<int32_t>(content.size()), content.data()};
        EXPECT_EQ(prlsdk::billing_info(custom), row.text);
    }
}

} // namespace

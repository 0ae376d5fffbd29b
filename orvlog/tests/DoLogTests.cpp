// The bound log object: one level function, module and context for every line it writes.

#include "orvlog/do_log.h"

#include <gtest/gtest.h>

#include "orvlog/tests/LogFiles.h"

TEST(DoLog, WritesTextsAndFormatsUnderItsOwnModuleAndContext)
{
    orvlog_test::TempDir temp;
    orvlog_configure(temp.dir().c_str(), "dolog", ".log", 1, 1, 1 << 20);
    const orvlog_impl::do_log status(orvlog_status, "rm_network", "rm_network_context");
    const orvlog_impl::do_log error(orvlog_error, "ORVCL", "SM");
    // One argument picks the plain text overload, which passes the text as the value of "%s", so
    // the "% p" in it is not taken for a conversion.
    status("100% plain, not a format");
    error("port=%d host=%s", 3478, "stun");
    const int marker = 0;
    EXPECT_EQ(orvlog_impl::do_log::get(&marker), reinterpret_cast<std::uintptr_t>(&marker));
    orvlog_cleanup();

    const std::string text = orvlog_test::read_file(temp.file("dolog_0.log"));
    // The context is handed over as the submodule. It has no parameter list to cut off, so it
    // stands whole in the function name's place.
    EXPECT_NE(text.find("[I] [rm_network -  - rm_network_context]"), std::string::npos) << text;
    EXPECT_NE(text.find("100% plain, not a format"), std::string::npos);
    EXPECT_NE(text.find("[E] [ORVCL -  - SM]"), std::string::npos);
    EXPECT_NE(text.find("port=3478 host=stun"), std::string::npos);
}

/*
 * Fixes the texts that the exception classes report, how long messages are shortened, and what
 * copies carry over. An exception has three texts: what(), a user message and a system message,
 * and the classes differ in which of them the constructor argument fills. The second half covers
 * NyxErrorFunctions, which passes a shutdown to a handler set beforehand or throws a
 * NyxFaultException, and the stack trace helpers, which yield no trace of their own here.
 */
#include <string>

#include <gtest/gtest.h>

#include "nyx/Errors/NyxErrorFunctions.h"
#include "nyx/Errors/NyxException.h"
#include "nyx/Errors/NyxStack.h"

namespace {

// A null string gets a visible text, so it fails a comparison instead of crashing the test.
std::string text(NyxSharedPtr<NyxString> const& string)
{
    return string ? std::string(string->toUTF8()->data()) : std::string("<null>");
}

NyxSharedPtr<NyxString> str(std::string const& value)
{
    return NyxString::make(value.c_str());
}

struct Messages {
    std::string what;
    std::string user;
    std::string system;
};

// Takes the root class, as a general handler would, and copies the texts so that they outlast the
// temporary exceptions in the table below.
Messages messagesOf(NyxException const& exception)
{
    return {text(exception.what()), text(exception.userMessage()), text(exception.systemMessage())};
}

TEST(NyxException, TextsOfEachClass)
{
    struct Case {
        char const* name;
        Messages actual;
        Messages expected;
    };
    // The argument ends up in different places: NyxFatalException shows it in what(),
    // NyxOutOfMemoryException ignores it, NyxThreadLocalFailedException makes it the user message.
    // NyxCheckException formats its arguments like printf and ends the system message with a
    // newline.
    Case const cases[] = {
        {"NyxException", messagesOf(NyxException()), {"", "Unknown error occurred", "Exception: "}},
        {"NyxUnwindException", messagesOf(NyxUnwindException()), {"", "Unknown error occurred", "NyxUnwindException:Unknown error occurred"}},
        {"NyxAbortException", messagesOf(NyxAbortException()), {"", "Unknown error occurred", "NyxAbortException:Unknown error occurred"}},
        {"NyxFatalException", messagesOf(NyxFatalException(str("bad level"))), {"bad level", "Unknown error occurred", "NyxFatalException:Unknown error occurred"}},
        {"NyxOutOfMemoryException", messagesOf(NyxOutOfMemoryException(str("ignored"))), {"", "No more memory available", "NyxOutOfMemoryException:No more memory available"}},
        {"NyxFaultException", messagesOf(NyxFaultException(str("fault"))), {"fault", "Unknown error occurred", "Unknown error occurred"}},
        {"NyxBadWeakPtrException", messagesOf(NyxBadWeakPtrException()), {"", "Unknown error occurred", "Exception: "}},
        {"NyxCommandLineParserException", messagesOf(NyxCommandLineParserException(str("-x?"))), {"-x?", "Unknown error occurred", "Exception: "}},
        {"NyxThreadInterruptedException", messagesOf(NyxThreadInterruptedException()), {"", "Unknown error occurred", "Exception: "}},
        {"NyxThreadLocalFailedException", messagesOf(NyxThreadLocalFailedException(str("no slot"))), {"", "no slot", "Exception: "}},
        {"NyxThreadMaxLocalExceededException", messagesOf(NyxThreadMaxLocalExceededException()), {"", "", "Exception: "}},
        {"NyxCheckException", messagesOf(NyxCheckException("thread %s: %d", "worker", 7)), {"", "thread worker: 7", "thread worker: 7\n"}},
    };
    for (auto const& c : cases) {
        // Adds the class name to a failure, since the rows share the same three checks.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected.what, c.actual.what);
        EXPECT_EQ(c.expected.user, c.actual.user);
        EXPECT_EQ(c.expected.system, c.actual.system);
    }
}

TEST(NyxException, LogMessageIsUserThenSystemMessage)
{
    EXPECT_EQ("Unknown error occurred\nNyxFatalException:Unknown error occurred",
        text(NyxFatalException().formulateLogMessage()));
}

TEST(NyxException, MessagesAreCutOrDroppedToFitTheirFields)
{
    std::string long1500(1500, 'x');
    // Of 1500 characters the first 1023 are kept.
    EXPECT_EQ(std::string(1023, 'x'), text(NyxException(str(long1500)).what()));
    EXPECT_EQ(std::string(1023, 'x'), text(NyxThreadLocalFailedException(str(long1500)).userMessage()));

    std::string fits(1023, 'y');
    EXPECT_EQ(fits, text(NyxCheckException("%s", fits.c_str()).userMessage()));
    std::string tooLong(1024, 'y');
    // A formatted message is not cut: 1023 characters fit, but with 1024 the whole text is dropped
    // and just the newline of the system message remains.
    NyxCheckException dropped("%s", tooLong.c_str());
    EXPECT_EQ("", text(dropped.userMessage()));
    EXPECT_EQ("\n", text(dropped.systemMessage()));

    NyxException exception;
    exception.setStr(str("caf\xC3\xA9"));
    // The two UTF-8 bytes of the accented letter are one character and so become a single
    // substitute, 0x1A.
    EXPECT_EQ("caf\x1A", text(exception.what())) << "the message is kept in ASCII";
}

TEST(NyxException, CopiesCarryTextsAndFlagsButNotIdentity)
{
    NyxFaultException source(1);
    source.setStr(str("source"));
    NyxFaultException copy(source);
    EXPECT_EQ(1, copy.shutdownProgram());
    EXPECT_EQ("source", text(copy.what()));
    // The copy has a lifeline of its own, so pointers tied to the source do not follow the copy.
    EXPECT_NE(source.lifeline(), copy.lifeline());

    NyxFaultException assigned;
    assigned = source;
    EXPECT_EQ(1, assigned.shutdownProgram());
    EXPECT_EQ("source", text(assigned.what()));

    NyxCheckException check("code %d", 42);
    NyxCheckException checkCopy(check);
    EXPECT_EQ("code 42", text(checkCopy.userMessage()));
}

TEST(NyxException, CaughtThroughTheRootByReference)
{
    try {
        throw NyxCheckException("precondition %s", "failed");
    } catch (NyxException const& caught) {
        // Catching by reference keeps the object whole, so the text survives and the cast below
        // can find the derived class.
        EXPECT_EQ("precondition failed", text(caught.userMessage()));
        EXPECT_NE(nullptr, dynamic_cast<NyxFatalException const*>(&caught));
    }
}

struct ShutdownCall {
    int calls = 0;
    // -1 is neither of the flags the handler receives in these tests, so it shows that no call was
    // made.
    int flag = -1;
    std::string message;
};
// The handler is a plain function without state, so it leaves its results here.
ShutdownCall g_shutdown;

void recordShutdown(int flag, NyxSharedPtr<NyxString> message)
{
    ++g_shutdown.calls;
    g_shutdown.flag = flag;
    g_shutdown.message = text(message);
}

class NyxErrorFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override { g_shutdown = {}; }
    // The handler stays set beyond a single test, so it is removed here; the first calls in the
    // next test may rely on there being none.
    void TearDown() override { NyxErrorFunctions::onShutdown(nullptr); }
};

TEST_F(NyxErrorFunctionsTest, ShutDownReachesTheHandlerOnlyWhenOneIsSet)
{
    NyxErrorFunctions::shutDown(str("ignored"), str(""));
    NyxErrorFunctions::shutDown(str("ignored"));
    EXPECT_EQ(0, g_shutdown.calls);

    NyxErrorFunctions::onShutdown(recordShutdown);
    // An empty text is replaced by a general sentence. With two arguments the flag is 1 and the
    // closing sentence is added, while the details do not reach the handler.
    NyxErrorFunctions::shutDown(str(""), str("details"));
    EXPECT_EQ(1, g_shutdown.flag);
    EXPECT_EQ("An internal error occured. Nyx will shut down.", g_shutdown.message);

    NyxErrorFunctions::shutDown(str("Disk full."), str("details"));
    EXPECT_EQ("Disk full. Nyx will shut down.", g_shutdown.message);

    // With one argument the flag is 0 and the text is passed on unchanged.
    NyxErrorFunctions::shutDown(str("Thread ended"));
    EXPECT_EQ(0, g_shutdown.flag);
    EXPECT_EQ("Thread ended", g_shutdown.message);
    EXPECT_EQ(3, g_shutdown.calls);
}

TEST_F(NyxErrorFunctionsTest, GloballyHandleThrowsAFaultCarryingTheDisposition)
{
    struct Case {
        int disposition;
        int shutdownProgram;
    };
    // Disposition 1 alone asks for the program to end; 0 and 2 both give a fault with the flag at
    // 0.
    for (Case c : {Case{1, 1}, Case{0, 0}, Case{2, 0}}) {
        try {
            NyxErrorFunctions::globallyHandle(NyxException(), static_cast<NyxErrorFunctions::NyxDisposition>(c.disposition));
            // Returning normally is a failure: globallyHandle has to leave by the exception.
            FAIL() << "did not throw";
        } catch (NyxFaultException const& fault) {
            EXPECT_EQ(c.shutdownProgram, fault.shutdownProgram()) << "disposition " << c.disposition;
        }
    }
}

TEST(NyxStack, NoTraceOnThisPlatform)
{
    EXPECT_EQ("", text(NyxStack::getStackTrace()));
    EXPECT_EQ("", text(NyxStack::getStackTrace(nullptr, nullptr)));
    NyxStackTraceHelper helper(str("trace"));
    NyxStackTraceHelper copy(helper);
    EXPECT_EQ("trace", text(copy.trace()));
    // The texts are equal but the objects differ, so the copy holds its own string.
    EXPECT_NE(helper.trace().get(), copy.trace().get());
}

} // namespace

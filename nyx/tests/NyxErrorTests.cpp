/*
 * Checks that a NyxError is compared by the address of its code while its names and printed form
 * come from the text of that code. The part before the first dot is the resource name and the rest
 * is the error name. NyxErrorEx adds two system codes that travel with copies and assignments but
 * play no part in the comparisons made here.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Errors/NyxError.h"
#include "nyx/Errors/NyxErrorEx.h"

namespace {

std::string text(NyxSharedPtr<NyxString> const& string)
{
    return string->toUTF8()->data();
}

TEST(NyxError, EqualityIsTheIdentityOfTheCode)
{
    // An array has its own address, so an error made from it differs from the common one whatever
    // text it holds.
    static char const lookalike[] = "FND.0202";
    EXPECT_EQ(NyxError(), NyxError(NyxCommonErrors::FND_none));
    EXPECT_NE(NyxError(), NyxError(NyxCommonErrors::FND_netConnectionTimeout));
    EXPECT_EQ(NyxError(NyxCommonErrors::FND_netConnectionRefused), NyxError(NyxCommonErrors::FND_netConnectionRefused));
    EXPECT_NE(NyxError(NyxCommonErrors::FND_netConnectionRefused), NyxError(lookalike));
    EXPECT_STREQ("FND.0202", NyxError(lookalike).error());
}

TEST(NyxError, NamesSplitAtTheFirstDotAndFollowAssignment)
{
    NyxError error;
    EXPECT_EQ("0000", text(error.errorName()));
    EXPECT_EQ("FND", text(error.resourceName()));
    // The same pointer twice means that the name is kept after its first use.
    EXPECT_EQ(error.errorName().get(), error.errorName().get()) << "built once";

    // The names of the old code were already built above, so assignment has to discard them;
    // otherwise "0000" would come back.
    error = NyxError(NyxCommonErrors::FND_netConnectionClosed);
    EXPECT_EQ("0206", text(error.errorName()));
    EXPECT_EQ("FND", text(error.resourceName()));
    EXPECT_STREQ("FND.0206", error.nonLocalizedError());

    NyxError other("KALO.NetworkFailure");
    EXPECT_EQ("NetworkFailure", text(other.errorName()));
    EXPECT_EQ("KALO", text(other.resourceName()));

    std::ostringstream stream;
    stream << error;
    EXPECT_EQ("FND.0206", stream.str());
}

TEST(NyxError, TheTableOfCodes)
{
    struct Case {
        char const* code;
        char const* text;
    };
    Case const cases[] = {
        {NyxCommonErrors::FND_none, "FND.0000"},
        {NyxCommonErrors::FND_commonTruncatedBase64Input, "FND.0010"},
        {NyxCommonErrors::FND_fileStatusError, "FND.0104"},
        {NyxCommonErrors::FND_netDNSLookupFailure, "FND.0200"},
        {NyxCommonErrors::FND_netInvalidConnectionState, "FND.0213"},
        {NyxCommonErrors::FND_localeInvalidSpecification, "FND.0300"},
        {NyxCommonErrors::FND_uuidGenerationFailure, "FND.1001"},
        {NyxCommonErrors::FND_streamBufferSizeMismatch, "FND.2006"},
        {NyxCommonErrors::FND_threadInsufficientResources, "FND.3000"},
        {NyxCommonErrors::FND_platformSpecificError, "FND.4000"},
    };
    // Compares the characters, unlike NyxError itself, so a code whose text changes is noticed.
    for (auto const& c : cases)
        EXPECT_STREQ(c.text, c.code);
}

TEST(NyxErrorEx, CarriesTheSystemCodesThroughCopies)
{
    NyxErrorEx fresh;
    EXPECT_EQ(0, fresh.nativeErrorCode());
    // The NSPR code of a fresh error is not zero, unlike the native one.
    EXPECT_EQ(-5994, fresh.nsprErrorCode());

    NyxErrorEx error;
    error.setNativeErrorCode(111);
    error.setNsprErrorCode(-5981);
    NyxErrorEx copy(error);
    EXPECT_EQ(NyxError(), copy);
    EXPECT_EQ(111, copy.nativeErrorCode());
    EXPECT_EQ(-5981, copy.nsprErrorCode());

    // Starts with another code, so the assignment must replace the inherited part as well as the
    // two system codes.
    NyxErrorEx assigned(NyxCommonErrors::FND_netConnectionRefused);
    assigned = error;
    EXPECT_EQ(NyxError(), assigned);
    EXPECT_EQ(111, assigned.nativeErrorCode());
}

} // namespace

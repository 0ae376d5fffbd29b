/*
 * Text goes from Qt strings to NyxString and back, with the edge cases pinned: a null pointer
 * reads as empty, and a NUL ends the text.
 */
#include <gtest/gtest.h>

#include "app/UI/NyxAdditions.h"

TEST(NyxAdditions, TextCrossesBothWaysAsUTF8)
{
    // The emoji takes two UTF-16 units, so both lengths are 9, against 8 characters and 14 UTF-8
    // bytes.
    QString const wide = QString::fromUcs4(U"caf\u00e9 \U0001F600 \u4e2d");
    EXPECT_EQ(NyxAdditions::stringWithNyxString(NyxAdditions::NyxString(wide)), wide);
    EXPECT_EQ(NyxAdditions::NyxString(wide)->length(), wide.size());  // UTF-16 units on both sides

    EXPECT_EQ(NyxAdditions::stringWithNyxString(NyxSharedPtr<NyxString const>()), "");
    EXPECT_EQ(NyxAdditions::stringWithNyxString(NyxString::make("")), "");
    QString const withNul = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    EXPECT_EQ(NyxAdditions::stringWithNyxString(NyxAdditions::NyxString(withNul)), "ab");

    NyxSharedPtr<NyxString> const absent = NyxAdditions::NyxStringWithString(std::nullopt);
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->length(), 0);
    EXPECT_EQ(NyxAdditions::stringWithNyxString(NyxAdditions::NyxStringWithString(QStringLiteral("x"))), "x");
}

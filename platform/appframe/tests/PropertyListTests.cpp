#include <gtest/gtest.h>

#include <QTemporaryFile>

#include "platform/appframe/PropertyList.h"

using namespace appframe;

TEST(ReadAtMost, TakesTheFilesBytesInABufferOfTheirSizeUpToTheLimit)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("hello world");
    file.seek(0);
    qint64 const limit = PlistLimits().maximumBytes;
    QByteArray const all = readAtMost(file, limit);
    EXPECT_EQ(all, "hello world");
    EXPECT_LT(all.capacity(), 4096) << "not a buffer of the limit's size";
    file.seek(0);
    EXPECT_EQ(readAtMost(file, 5), "hello");
    EXPECT_EQ(readAtMost(file, limit), " world") << "from the file's position";
    EXPECT_EQ(readAtMost(file, limit), "");
}

/*
 * Exercises the stream base class through an in-memory stream and then through real files and a
 * pipe. The memory stream records each write as a block, which lets the tests check how data was
 * divided and not just what arrived. The file tests write in an inner scope and reopen the path
 * for reading, so the writer is gone before its bytes are checked.
 */
#include "barcodeimage/FileObject.h"
#include "barcodeimage/RWObject.h"

#include "BarcodeImageTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using barcodeimagetest::MemoryStream;

namespace {

TEST(RWObject, ReadsSignedSixteenBitValuesInBothOrders)
{
    // 0xFFFE is -2 as a signed 16-bit value; read the other way round it is 0xFEFF, which is 65279
    // - 65536 = -257.
    MemoryStream big({0xFF, 0xFE});
    EXPECT_EQ(big.ReadBE16(), -2);
    MemoryStream little({0xFF, 0xFE});
    EXPECT_EQ(little.ReadLE16(), -257);
}

TEST(RWObject, EveryWidthRoundTripsAndBigEndianWritesTheMostSignificantByteFirst)
{
    MemoryStream out;
    out.WriteLE8(-3);
    out.WriteBE8(-4);
    out.WriteLE16(-2);
    out.WriteBE16(0x1234);
    out.WriteLE32(0x01020304u);
    out.WriteBE32(0x01020304u);
    out.WriteLE64(0x0102030405060708ull);
    out.WriteBE64(0x0102030405060708ull);
    const std::vector<unsigned char> expected = {
        0xFD, 0xFC, 0xFE, 0xFF, 0x12, 0x34, 0x04, 0x03, 0x02, 0x01, 0x01, 0x02, 0x03, 0x04,
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(out.written, expected);
    // Each value is one item of its own width.
    EXPECT_EQ(out.writtenBlocks, (std::vector<std::size_t>{1, 1, 2, 2, 4, 4, 8, 8}));

    // Reads back in the order of the writes; one wrong width would shift every value after it.
    MemoryStream in(expected);
    EXPECT_EQ(in.ReadLE8(), -3);
    EXPECT_EQ(in.ReadBE8(), -4);
    EXPECT_EQ(in.ReadLE16(), -2);
    EXPECT_EQ(in.ReadBE16(), 0x1234);
    EXPECT_EQ(in.ReadLE32(), 0x01020304u);
    EXPECT_EQ(in.ReadBE32(), 0x01020304u);
    EXPECT_EQ(in.ReadLE64(), 0x0102030405060708ull);
    EXPECT_EQ(in.ReadBE64(), 0x0102030405060708ull);
}

TEST(RWObject, CopyMovesBlocksOf32768BytesThenAnEmptyOne)
{
    std::vector<unsigned char> bytes(70000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    MemoryStream source(bytes);
    MemoryStream sink;
    EXPECT_EQ(sink.Copy(&source), 70000u);
    // 70000 = 2 * 32768 + 4464. The read that finds the end is still passed on, as the final write
    // of 0 bytes.
    EXPECT_EQ(sink.writtenBlocks, (std::vector<std::size_t>{32768, 32768, 4464, 0}));
    EXPECT_EQ(sink.written, bytes);
    EXPECT_EQ(sink.Copy(nullptr), 0u);
}

TEST(RWObject, CopyIntoAFullSinkAnswersOnlyWhatArrived)
{
    MemoryStream source(std::vector<unsigned char>(70000, 1));
    MemoryStream sink;
    sink.writeLimit = 40000;
    EXPECT_EQ(sink.Copy(&source), 40000u);
    // The second block is cut to 40000 - 32768 = 7232 bytes, and after this short write no third
    // block is tried.
    EXPECT_EQ(sink.writtenBlocks, (std::vector<std::size_t>{32768, 7232}));
}

TEST(FileObject, WithoutAFileDoesNothingAndAnswersZero)
{
    FileObject file;
    EXPECT_FALSE(file.open);
    char buffer[4] = {};
    EXPECT_EQ(file.Read(buffer, 1, 4), 0u);
    EXPECT_EQ(file.Write(buffer, 1, 4), 0u);
    EXPECT_EQ(file.Seek(10, SEEK_SET), 0);
    EXPECT_EQ(file.Seek64(10, SEEK_SET), 0);
    EXPECT_EQ(file.ReadBE32(), 0u);
    file.Print("%d", 1);
    // Closing is allowed without a file, and in either way one after the other.
    file.Close();
    file.PClose();
    EXPECT_FALSE(file.open);
}

TEST(FileObject, WritesSeeksAndReadsAFileAndMarksItsEnd)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray path = folder.filePath("data.bin").toLocal8Bit();
    {
        // The inner scope ends the writer first: stdio may hold written bytes in its buffer until
        // the file is closed.
        FileObject file(std::fopen(path.constData(), "wb"));
        ASSERT_TRUE(file.open);
        EXPECT_EQ(file.WriteBE32(0xCAFEF00Du), 1u);
        file.Print("%s-%d", "ab", 12);
    }
    FileObject file(std::fopen(path.constData(), "rb"));
    // Four bytes of the integer and the five of "ab-12".
    EXPECT_EQ(file.Seek64(0, SEEK_END), 9);
    EXPECT_EQ(file.Seek(4, SEEK_SET), 4);
    char text[6] = {};
    // One item of five bytes, so the answer is 1 and not 5.
    EXPECT_EQ(file.Read(text, 5, 1), 1u);
    EXPECT_STREQ(text, "ab-12");
    // Reading exactly up to the last byte does not mark the end; only the next read, which gets
    // nothing, does.
    EXPECT_FALSE(file.endOfData);
    EXPECT_EQ(file.Read(text, 1, 1), 0u);
    EXPECT_TRUE(file.endOfData);
    file.Seek(0, SEEK_SET);
    EXPECT_EQ(file.ReadBE32(), 0xCAFEF00Du);

    // Opening nothing drops the current file and clears the end mark as well.
    file.Open(nullptr);
    EXPECT_FALSE(file.open);
    EXPECT_FALSE(file.endOfData);
}

TEST(FileObject, Seek64ReachesPastFourGigabytes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray path = folder.filePath("sparse.bin").toLocal8Bit();
    const std::int64_t far = 5'000'000'123LL; // its low 32 bits alone would be 705,032,827
    {
        FileObject file(std::fopen(path.constData(), "wb"));
        ASSERT_EQ(file.Seek64(far, SEEK_SET), far);
        // A single byte written behind the gap makes the file far + 1 bytes long without writing
        // the gap itself.
        ASSERT_EQ(file.WriteLE8(42), 1u);
    }
    FileObject file(std::fopen(path.constData(), "rb"));
    EXPECT_EQ(file.Seek64(far, SEEK_SET), far);
    EXPECT_EQ(file.ReadLE8(), 42);
    EXPECT_EQ(file.Seek64(0, SEEK_END), far + 1);
}

TEST(FileObject, ReadsFromAPipeAndClosesIt)
{
    FileObject pipe(popen("printf 'xyz'", "r"));
    ASSERT_TRUE(pipe.open);
    MemoryStream sink;
    // A pipe cannot seek, so the copy has to manage with reads until one comes back empty.
    EXPECT_EQ(sink.Copy(&pipe), 3u);
    // A stream from popen must be closed with pclose, so PClose is called here and not Close.
    pipe.PClose();
    EXPECT_FALSE(pipe.open);
    EXPECT_EQ(std::string(sink.written.begin(), sink.written.end()), "xyz");
}

} // namespace

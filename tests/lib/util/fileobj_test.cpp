/*
 * Checks FileObject's static load, write and existence calls and FileReplacer against files in a
 * temporary folder made for each test. Loads go through CreateBuffer, which returns a
 * zero-terminated buffer and its length, and the buffer is handed back with DeleteBuffer. A null
 * result comes with a length of 0. WriteBuffer writes either plain bytes or a four-byte
 * little-endian length followed by a zlib stream. The fixture saves and restores the class-wide
 * text mode, size limit and reporter log path, since several tests change them. The failure cases
 * check that the old file keeps its bytes and that no stray temporary file remains.
 */
#include <palladin/util/fileobj.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <palladin/baseobj/exception.h>
#include <palladin/compress/zlibwrap.h>

#include "compress_helpers.h"
#include "scoped_env.h"

namespace {

using corvane_test::ReadFile;
using corvane_test::WriteFile;
using namespace palladin;

// Encodes n as four little-endian bytes, the length prefix of a compressed file: Header(3) gives
// "\x03\0\0\0" and Header(0xFFFFFFFF) four 0xFF bytes.
std::string Header(uint32_t n) {
  std::string str(4, '\0');
  for (int i = 0; i < 4; ++i) str[i] = static_cast<char>(n >> (8 * i));
  return str;
}

using compress_test::Deflate;
using compress_test::FolderEntries;

// Restores the class-wide settings and the reporter's log after each test.
class FileObjectTest : public ::testing::Test {
 protected:
  // Captures the settings that tests change, so TearDown can put them back even when a failed
  // assertion ends the test early.
  void SetUp() override {
    cTextModeBefore_ = FileObject::_get_bTextMode();
    ullMaxBefore_ = FileObject::_get_ullMaxBufferSize();
    strLogBefore_ = _get_gexeptnsThe()->_get_szFilePath();
  }
  void TearDown() override {
    FileObject::_set_bTextMode(cTextModeBefore_);
    FileObject::_set_ullMaxBufferSize(ullMaxBefore_);
    // An empty saved path is not written back, so in that case the log path stays as the test left
    // it.
    if (!strLogBefore_.empty()) _get_gexeptnsThe()->_set_szFilePath(strLogBefore_.c_str());
  }
  std::string Path(const char* szName) const { return dir_.str() + "/" + szName; }

  // Loads and returns the data as a string ("<null>" for null), checking
  // the terminating zero byte and the length.
  std::string Load(const std::string& strPath, int16_t bCompressed, long* plLength = nullptr) {
    // Nonzero on purpose: a null result must come with the length reset to 0, which an untouched 0
    // could not show.
    long lLength = 12345;
    char* pc = FileObject::CreateBuffer(strPath.c_str(), bCompressed, &lLength);
    if (plLength != nullptr) *plLength = lLength;
    if (pc == nullptr) {
      EXPECT_EQ(lLength, 0) << strPath;
      return "<null>";
    }
    // CreateBuffer places a zero byte just past the data, so pc[lLength] must be readable and must
    // hold zero.
    EXPECT_EQ(pc[lLength], '\0') << strPath;
    std::string str(pc, static_cast<size_t>(lLength));
    // DeleteBuffer answers 1 when it releases a buffer that CreateBuffer handed out.
    EXPECT_EQ(FileObject::DeleteBuffer(pc), 1);
    return str;
  }

  corvane_test::TempDir dir_;

 private:
  char cTextModeBefore_ = 0;
  uint64_t ullMaxBefore_ = 0;
  std::string strLogBefore_;
};

// A missing file, an empty file, a folder and an empty path give null in both plain and compressed
// mode, and so does a null path. A five-byte file over a four-byte limit is refused too.
TEST_F(FileObjectTest, LoadsThatGiveNull) {
  WriteFile(Path("empty"), "");
  WriteFile(Path("five"), "12345");
  std::filesystem::create_directory(Path("folder"));
  struct Case {
    const char* szName;
    std::string strPath;
  } rgCases[] = {
      {"missing file", Path("absent")},
      {"empty file", Path("empty")},
      {"folder", Path("folder")},
      {"empty path", ""},
  };
  for (const Case& c : rgCases) {
    EXPECT_EQ(Load(c.strPath, 0), "<null>") << c.szName;
    EXPECT_EQ(Load(c.strPath, 1), "<null>") << c.szName;
  }
  long lLength = 7;
  EXPECT_EQ(FileObject::CreateBuffer(nullptr, 0, &lLength), nullptr);
  EXPECT_EQ(lLength, 0);
  // Past the size limit.
  FileObject::_set_ullMaxBufferSize(4);
  EXPECT_EQ(Load(Path("five"), 0), "<null>");
}

TEST_F(FileObjectTest, FiveByteFileHasAZeroSixthByte) {
  WriteFile(Path("five"), "ab\ncd");
  long lLength = 0;
  char* pc = FileObject::CreateBuffer(Path("five").c_str(), 0, &lLength);
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(lLength, 5);
  EXPECT_EQ(std::string(pc, 5), "ab\ncd");
  EXPECT_EQ(pc[5], '\0');
  EXPECT_EQ(FileObject::DeleteBuffer(pc), 1);
  // The length pointer is optional.
  pc = FileObject::CreateBuffer(Path("five").c_str(), 0, nullptr);
  ASSERT_NE(pc, nullptr);
  EXPECT_STREQ(pc, "ab\ncd");
  FileObject::DeleteBuffer(pc);
}

TEST_F(FileObjectTest, LargeBuffersAreMappedAndReused) {
  FileObject::TrimBufferCache();
  // The period of 251 divides none of the power-of-two sizes, so a buffer filled from a wrong
  // offset would fail the memcmp below.
  auto Pattern = [](size_t n, char cSeed) {
    std::string str(n, '\0');
    for (size_t i = 0; i < n; ++i) str[i] = static_cast<char>(cSeed + i % 251);
    return str;
  };
  // Large, then smaller (served by the kept mapping), then larger (a new
  // one), then a compressed one: each loads exactly its own bytes.
  const size_t rgnSizes[] = {40u << 20, (33u << 20) + 5, 48u << 20};
  // Each round uses a different seed, so bytes left over from the previous file in a reused
  // mapping cannot pass for the new content.
  char cSeed = 'a';
  for (size_t nSize : rgnSizes) {
    std::string str = Pattern(nSize, cSeed++);
    WriteFile(Path("big"), str);
    long lLength = 0;
    char* pc = FileObject::CreateBuffer(Path("big").c_str(), 0, &lLength);
    ASSERT_NE(pc, nullptr);
    ASSERT_EQ(lLength, static_cast<long>(nSize));
    // Large buffers must be 16-byte aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pc) % 16, 0u);
    EXPECT_EQ(memcmp(pc, str.data(), nSize), 0);
    EXPECT_EQ(pc[nSize], '\0');
    EXPECT_EQ(FileObject::DeleteBuffer(pc), 1);
  }
  // With seed '!' (33) the byte values wrap past 255 and reach zero at i % 251 == 223. WriteBuffer
  // takes a C string, so the zeros are swapped for '0' to keep the full 36 MiB.
  std::string strText = Pattern(36u << 20, '!');
  for (char& c : strText)
    if (c == '\0') c = '0';
  ASSERT_EQ(FileObject::WriteBuffer(Path("big.z").c_str(), strText.c_str(), 1), 1);
  EXPECT_TRUE(Load(Path("big.z"), 1) == strText);
  // Drops the kept mapping so that it does not outlive this test.
  FileObject::TrimBufferCache();
}

// Calling DeleteBuffer on a large buffer that was already released must end the process with exit
// code 204 and a message naming CreateBuffer, not pass silently.
TEST_F(FileObjectTest, ReleasingABufferTwiceIsABrokenInvariant) {
  WriteFile(Path("big"), std::string(33u << 20, 'x'));
  char* pc = FileObject::CreateBuffer(Path("big").c_str(), 0, nullptr);
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(FileObject::DeleteBuffer(pc), 1);
  // The kept mapping is still there, so the second release is noticed.
  EXPECT_EXIT(FileObject::DeleteBuffer(pc), ::testing::ExitedWithCode(204), "CreateBuffer");
  FileObject::TrimBufferCache();
}

TEST_F(FileObjectTest, DeleteBufferOfNullAnswersZero) {
  EXPECT_EQ(FileObject::DeleteBuffer(nullptr), 0);
}

TEST_F(FileObjectTest, CompressedAbcHasTheDocumentedLayout) {
  // Writing "abc" compressed must give the length 3 as a little-endian prefix, then a stream that
  // plain zlib decompression accepts. The byte 0x78 opens a zlib header.
  ASSERT_EQ(FileObject::WriteBuffer(Path("abc.z").c_str(), "abc", 1), 1);
  std::string strFile = ReadFile(Path("abc.z"));
  ASSERT_GE(strFile.size(), 6u);
  EXPECT_EQ(strFile.substr(0, 4), std::string("\x03\x00\x00\x00", 4));
  EXPECT_EQ(static_cast<unsigned char>(strFile[4]), 0x78);  // one zlib stream follows
  std::string strText(3, '\0');
  // ul gives the output room, which is exactly the length taken from the prefix.
  unsigned long ul = 3;
  ASSERT_EQ(ZLibWrap::UnCompress(reinterpret_cast<unsigned char*>(strText.data()), &ul,
                                 reinterpret_cast<const unsigned char*>(strFile.data() + 4),
                                 strFile.size() - 4),
            1);
  EXPECT_EQ(strText, "abc");
  long lLength = 0;
  EXPECT_EQ(Load(Path("abc.z"), 1, &lLength), "abc");
  EXPECT_EQ(lLength, 3);
}

// Covers the empty text with prefix 0, a single byte, and over a megabyte of CR LF lines. Each
// must load back byte for byte.
TEST_F(FileObjectTest, CompressedRoundTripsAndEmptyText) {
  std::string strBig;
  for (int i = 0; i < 100000; ++i) strBig += "line " + std::to_string(i) + "\r\n";
  for (const std::string& str : {std::string(), std::string("x"), strBig}) {
    ASSERT_EQ(FileObject::WriteBuffer(Path("f.z").c_str(), str.c_str(), 1), 1);
    EXPECT_TRUE(Load(Path("f.z"), 1) == str) << str.size();
  }
}

// Plain writes copy the bytes as given, so a lone LF and a CR LF both survive.
TEST_F(FileObjectTest, PlainWritesAreExactBytes) {
  ASSERT_EQ(FileObject::WriteBuffer(Path("abc").c_str(), "abc", 0), 1);
  EXPECT_EQ(ReadFile(Path("abc")), "abc");
  ASSERT_EQ(FileObject::WriteBuffer(Path("lines").c_str(), "a\nb\r\n", 0), 1);
  EXPECT_EQ(ReadFile(Path("lines")), "a\nb\r\n");
  // Text mode writes the native line end, unchanged, too.
  FileObject::_set_bTextMode(1);
  ASSERT_EQ(FileObject::WriteBuffer(Path("lines").c_str(), "c\nd", 0), 1);
  EXPECT_EQ(ReadFile(Path("lines")), "c\nd");
  // An empty text gives an empty file.
  ASSERT_EQ(FileObject::WriteBuffer(Path("lines").c_str(), "", 0), 1);
  EXPECT_EQ(ReadFile(Path("lines")), "");
}

TEST_F(FileObjectTest, TextModeReadsCrLfAsLf) {
  WriteFile(Path("dos"), "a\r\nb\r\n\rc\r");
  EXPECT_EQ(Load(Path("dos"), 0), "a\r\nb\r\n\rc\r");
  FileObject::_set_bTextMode(1);
  long lLength = 0;
  // Only CR LF pairs collapse: the 10 bytes of "a\r\nb\r\n\rc\r" lose two CRs and become 7, while
  // the lone CR before c and the trailing CR stay.
  EXPECT_EQ(Load(Path("dos"), 0, &lLength), "a\nb\n\rc\r");
  EXPECT_EQ(lLength, 7);
  // Compressed files are bytes whatever the mode.
  ASSERT_EQ(FileObject::WriteBuffer(Path("dos.z").c_str(), "x\r\ny", 1), 1);
  EXPECT_EQ(Load(Path("dos.z"), 1), "x\r\ny");
}

TEST_F(FileObjectTest, DamagedCompressedFilesGiveNullAndAMessage) {
  const std::string strStream = Deflate("abc");
  std::string strBomb;  // 16 MiB of zeros behind a small header
  strBomb = Deflate(std::string(16u << 20, '\0'));
  struct Case {
    const char* szName;
    std::string strFile;
  } rgCases[] = {
      {"one byte", "\x03"},
      {"three bytes", std::string("\x03\x00\x00", 3)},
      {"header only", Header(3)},
      {"header larger than the data", Header(4) + strStream},
      {"header smaller than the data", Header(2) + strStream},
      {"header beyond any expansion", Header(0xFFFFFFFFu) + strStream},
      {"not a zlib stream", Header(3) + "abcdefgh"},
      {"truncated stream", Header(3) + strStream.substr(0, strStream.size() - 3)},
      {"bomb behind a small header", Header(100) + strBomb},
  };
  // Points the reporter at a file in the temporary folder, so the message from each failed load
  // can be counted.
  _get_gexeptnsThe()->_set_szFilePath(Path("error.log").c_str());
  for (const Case& c : rgCases) {
    WriteFile(Path("bad.z"), c.strFile);
    EXPECT_EQ(Load(Path("bad.z"), 1), "<null>") << c.szName;
  }
  std::string strLog = ReadFile(Path("error.log"));
  std::string strMessage = "ERROR Decompressing file: " + Path("bad.z");
  size_t nCount = 0;
  for (size_t n = strLog.find(strMessage); n != std::string::npos;
       n = strLog.find(strMessage, n + 1))
    ++nCount;
  // Exactly one message per case is expected. A case that fails without reporting, or that reports
  // twice, moves the count away from 9.
  EXPECT_EQ(nCount, std::size(rgCases));
}

// The limit applies to the decompressed size and is inclusive: 5000 bytes load at a limit of 5000
// but not at 4999, although the compressed file is far smaller.
TEST_F(FileObjectTest, DecompressedSizeObeysTheLimit) {
  ASSERT_EQ(FileObject::WriteBuffer(Path("f.z").c_str(), std::string(5000, 'a').c_str(), 1), 1);
  FileObject::_set_ullMaxBufferSize(4999);
  EXPECT_EQ(Load(Path("f.z"), 1), "<null>");
  FileObject::_set_ullMaxBufferSize(5000);
  EXPECT_EQ(Load(Path("f.z"), 1).size(), 5000u);
}

TEST_F(FileObjectTest, ExistsTable) {
  WriteFile(Path("f"), "x");
  EXPECT_EQ(FileObject::Exists(Path("f").c_str()), 1);
  EXPECT_EQ(FileObject::Exists(Path("absent").c_str()), 0);
  EXPECT_EQ(FileObject::Exists(""), 0);
  EXPECT_EQ(FileObject::Exists(nullptr), 0);
}

// A missing folder, a null text and a folder given as the target all answer 0. The existing file
// keeps its bytes and no temporary file is left behind.
TEST_F(FileObjectTest, FailedWritesAnswerZeroAndKeepTheOldFile) {
  WriteFile(Path("keep"), "old contents");
  EXPECT_EQ(FileObject::WriteBuffer(Path("no/such/folder/f").c_str(), "abc", 0), 0);
  EXPECT_EQ(FileObject::WriteBuffer(Path("keep").c_str(), nullptr, 0), 0);
  EXPECT_EQ(FileObject::WriteBuffer(dir_.str().c_str(), "abc", 0), 0);  // a folder
  EXPECT_EQ(ReadFile(Path("keep")), "old contents");
  EXPECT_EQ(FolderEntries(dir_.str()), std::vector<std::string>{"keep"});
}

TEST_F(FileObjectTest, FullDiskIsReportedAndTheOldFileStaysIntact) {
  WriteFile(Path("data"), "old contents");
  const std::string strBig(1u << 20, 'z');
  std::string strIncompressible;
  uint32_t u = 1;
  // Pseudo-random bytes from a linear congruential step. OR-ing in 1 keeps every byte nonzero,
  // because WriteBuffer reads a C string, and the randomness keeps the compressed output above the
  // 64 KiB limit as well.
  for (int i = 0; i < (1 << 20); ++i) {
    u = u * 1664525u + 1013904223u;
    strIncompressible += static_cast<char>((u >> 24) | 1);  // no zero byte
  }
  for (int16_t bCompress : {0, 1}) {
    const std::string& strText = bCompress ? strIncompressible : strBig;
    // Runs the write under a 64 KiB file-size limit through the helper. The lambda answers 0 only
    // when WriteBuffer reported failure, and that 0 is what the test expects.
    const int nChild = compress_test::RunWithFileSizeLimit(64 * 1024, [&] {
      return FileObject::WriteBuffer(Path("data").c_str(), strText.c_str(), bCompress) == 0 ? 0 : 1;
    });
    EXPECT_EQ(nChild, 0) << "the write must fail, compress " << bCompress;
    EXPECT_EQ(ReadFile(Path("data")), "old contents");
    EXPECT_EQ(FolderEntries(dir_.str()), std::vector<std::string>{"data"});
  }
}

// Writing through a symlink must change the target's content, keep the link itself and keep the
// target's 0640 permissions.
TEST_F(FileObjectTest, RewriteKeepsModeAndFollowsLinks) {
  WriteFile(Path("real"), "old");
  chmod(Path("real").c_str(), 0640);
  std::filesystem::create_symlink(Path("real"), Path("link"));
  ASSERT_EQ(FileObject::WriteBuffer(Path("link").c_str(), "new", 0), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
  EXPECT_EQ(ReadFile(Path("real")), "new");
  EXPECT_EQ(std::filesystem::status(Path("real")).permissions(),
            static_cast<std::filesystem::perms>(0640));
}

// A FileReplacer destroyed without Commit leaves the target as it was and removes its temporary
// file.
TEST_F(FileObjectTest, ReplacerDiscardsUncommittedWork) {
  WriteFile(Path("t"), "old");
  {
    FileReplacer file;
    ASSERT_EQ(file.Open(Path("t").c_str()), 1);
    ASSERT_EQ(file.Write("new", 3), 1);
    EXPECT_EQ(FolderEntries(dir_.str()).size(), 2u);  // the target and the temporary file
  }
  EXPECT_EQ(ReadFile(Path("t")), "old");
  EXPECT_EQ(FolderEntries(dir_.str()), std::vector<std::string>{"t"});
  FileReplacer file;
  ASSERT_EQ(file.Open(Path("t").c_str()), 1);
  EXPECT_EQ(file.Open(Path("t").c_str()), 0);  // already open
  // A failure sticks: after the second Open nothing is written or committed.
  EXPECT_EQ(file.Write("new", 3), 0);
  EXPECT_EQ(file.Commit(false), 0);
  EXPECT_EQ(ReadFile(Path("t")), "old");
  EXPECT_EQ(FolderEntries(dir_.str()), std::vector<std::string>{"t"});
}

}  // namespace

// TokenStream over real text nobody here wrote: a fixed sample of the C and
// C++ headers every build machine has. Rebuilding the source must scan back
// to the same tokens and comments, and the byte form must round-trip
// exactly. With TOKSTR_ALL_HEADERS_SECONDS=<n> in the environment the
// whole of /usr/include is walked for at most n seconds instead
// (scripts/tokstr-usr-include).

#include <palladin/baseobj/tokstr.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lib/util/instance_guard.h"

using namespace palladin;

namespace {

using palladin_test::InstanceGuardTest;

class TokenStreamHeadersTest : public InstanceGuardTest {
 protected:
  void SetUp() override {
    InstanceGuardTest::SetUp();
    Exception::_set_bDisableMessageBoxes(1);
  }
  void TearDown() override {
    Exception::_set_bDisableMessageBoxes(0);
    InstanceGuardTest::TearDown();
  }
};

bool ReadText(const std::string& strPath, std::string* pstr) {
  std::ifstream is(strPath, std::ios::binary);
  if (!is) return false;
  std::ostringstream os;
  os << is.rdbuf();
  *pstr = os.str();
  return true;
}

struct Item {
  uint16_t nType;
  std::string strText;
  bool operator==(const Item& o) const { return nType == o.nType && strText == o.strText; }
};

std::vector<Item> Items(const TokenStream& ts) {
  std::vector<Item> v;
  for (const CPList* plst : {&ts._get_lstTokens(), &ts._get_lstComments()})
    for (CPBucket* pbkt = plst->_get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext) {
      const Token* ptok = static_cast<const Token*>(pbkt->_get_pvData());
      std::string str(ptok->TextLength(6), '\0');
      ptok->FetchAsString(str.data(), str.size() + 1, 6);
      v.push_back({ptok->_get_nDataType(), str});
    }
  return v;
}

std::string Bytes(const TokenStream& ts) {
  std::ostringstream os;
  ts.StreamOut(os);
  return os.str();
}

// What became of one text.
enum class Outcome { kSame, kNotScanned, kTooWide };

// Scans strText; the rebuilt source must scan to the same items, and the
// byte form must load back to the same bytes. Texts the scanner refuses
// (274, 292) and layouts past the rebuild's limit (307) are reported as
// such. Failures are recorded with strName.
Outcome RoundTrip(const std::string& strName, const std::string& strText, char bLiterals) {
  TokenStream ts;
  try {
    ts.ScanBuffer(strText.c_str(), bLiterals);
  } catch (Exception& e) {
    EXPECT_TRUE(e._get_nException() == 274 || e._get_nException() == 292) << strName;
    return Outcome::kNotScanned;
  }
  const std::vector<Item> v = Items(ts);
  EXPECT_EQ(static_cast<size_t>(ts.Length() + ts.CommentCount()), v.size());

  const std::string strBytes = Bytes(ts);
  TokenStream tsLoaded;
  std::istringstream is(strBytes);
  EXPECT_EQ(tsLoaded.StreamIn(is), 1) << strName;
  EXPECT_EQ(Bytes(tsLoaded), strBytes) << strName;
  EXPECT_TRUE(Items(tsLoaded) == v) << strName;

  CPString str;
  try {
    ts.ProduceBuffer(&str);
  } catch (Exception& e) {
    EXPECT_EQ(e._get_nException(), 307) << strName;
    return Outcome::kTooWide;
  }
  TokenStream tsRebuilt;
  tsRebuilt.ScanBuffer(str._get_szBuffer(), bLiterals);
  const std::vector<Item> vRebuilt = Items(tsRebuilt);
  EXPECT_EQ(vRebuilt.size(), v.size()) << strName;
  for (size_t i = 0; i < v.size() && i < vRebuilt.size(); ++i) {
    if (!(vRebuilt[i] == v[i])) {
      ADD_FAILURE() << strName << ": item " << i << " was " << v[i].nType << " \"" << v[i].strText
                    << "\", rebuilt " << vRebuilt[i].nType << " \"" << vRebuilt[i].strText << "\"";
      break;
    }
  }
  return Outcome::kSame;
}

TEST_F(TokenStreamHeadersTest, SampleHeadersRoundTrip) {
  const char* kHeaders[] = {
      "/usr/include/stdio.h",
      "/usr/include/stdlib.h",
      "/usr/include/string.h",
      "/usr/include/errno.h",
      "/usr/include/c++/12/vector",
      "/usr/include/c++/12/map",
      "/usr/include/c++/12/bits/stl_vector.h",
      "/usr/include/c++/12/bits/stl_tree.h",
      "/usr/include/c++/12/bits/basic_string.h",
  };
  for (const char* szPath : kHeaders) {
    SCOPED_TRACE(szPath);
    std::string strText;
    ASSERT_TRUE(ReadText(szPath, &strText)) << "missing " << szPath;
    // Both string-literal settings; every sample scans and rebuilds.
    EXPECT_EQ(RoundTrip(szPath, strText, 1), Outcome::kSame);
    EXPECT_EQ(RoundTrip(szPath, strText, 0), Outcome::kSame);
  }
}

TEST_F(TokenStreamHeadersTest, AllOfUsrIncludeWhenAsked) {
  const char* szSeconds = getenv("TOKSTR_ALL_HEADERS_SECONDS");
  if (szSeconds == nullptr) GTEST_SKIP() << "TOKSTR_ALL_HEADERS_SECONDS is not set";
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(atoi(szSeconds));
  size_t nFiles = 0, nNotScanned = 0, nTooWide = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           "/usr/include", std::filesystem::directory_options::skip_permission_denied, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || std::chrono::steady_clock::now() > tEnd) break;
    if (!it->is_regular_file(ec) || it->file_size(ec) > (4u << 20)) continue;
    std::string strText;
    if (!ReadText(it->path().string(), &strText)) continue;
    ++nFiles;
    Outcome o = RoundTrip(it->path().string(), strText, 1);
    nNotScanned += o == Outcome::kNotScanned;
    nTooWide += o == Outcome::kTooWide;
    if (HasFailure()) break;
  }
  printf("%zu files: %zu rebuilt, %zu not scanned (274/292), %zu past the layout limit (307)\n",
         nFiles, nFiles - nNotScanned - nTooWide, nNotScanned, nTooWide);
  EXPECT_GT(nFiles, 0u);
}

}  // namespace

// CPDictionary's per-key user words: the finds that answer them agree with
// the plain finds, the words of a key survive every move of the index
// (growth, rebuilds in place, removals of other keys) and belong to the key
// while any entry has it, and switching them is only allowed while empty.

#include <gtest/gtest.h>

#include <stdint.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include <palladin/cpcoll/cpdict.h>

#include "coll_test_util.h"

using namespace palladin;

using coll_test::CollTest;

namespace {

using DictWordsTest = CollTest;
using DictWordsDeathTest = CollTest;

class CheckedDict : public CPDictionary {
 public:
  using CPDictionary::_get_nIndexCapacity;
  using CPDictionary::CheckIndex;
};

// A random mix of adds, removals and finds over text and numeric keys, on a
// dictionary with words and a plain one given the same operations. Every
// find with words answers what the plain find answers (value and pdaLast);
// the words of a found key are the ones written at its last find (0 for a
// key added since), and each find writes new ones.
TEST_F(DictWordsTest, WordsFollowTheirKeysThroughEveryChange) {
  CheckedDict dct;
  dct._set_bUserWords(1);
  EXPECT_EQ(dct._get_bUserWords(), 1);
  CPDictionary dctPlain;
  std::map<std::string, std::pair<uint64_t, uint64_t>> mpText;  // key -> words
  std::map<unsigned long, std::pair<uint64_t, uint64_t>> mpNum;
  std::mt19937_64 rng(13);
  uint64_t ulStamp = 0;
  uint32_t nMostCap = 0;
  for (int nStep = 0; nStep < 60000; ++nStep) {
    // Key ranges small enough for removals to hit and big enough to grow
    // the index past a few thousand positions; texts of 1 to 30 bytes.
    const int nKey = static_cast<int>(rng() % 3000);
    const std::string str = std::string(1 + nKey % 30, 'k') + std::to_string(nKey);
    const unsigned long ulNum = (rng() % 3000) * 257;  // shared low bytes
    void* pv = P(1 + nKey % 15);
    switch (rng() % 6) {
      case 0: {
        const int16_t nAdded = dct.AddKeyString(str.c_str(), pv);
        ASSERT_EQ(nAdded, dctPlain.AddKeyString(str.c_str(), pv));
        if (nAdded) mpText[str] = {0, 0};
        break;
      }
      case 1: {
        const int16_t nAdded = dct.AddKeyNum(ulNum, pv);
        ASSERT_EQ(nAdded, dctPlain.AddKeyNum(ulNum, pv));
        if (nAdded) mpNum[ulNum] = {0, 0};
        break;
      }
      case 2: {
        const int16_t nGone = dct.DetachKeyString(str.c_str());
        ASSERT_EQ(nGone, dctPlain.DetachKeyString(str.c_str()));
        ASSERT_EQ(nGone, mpText.erase(str) == 1 ? 1 : 0);
        break;
      }
      case 3: {
        const int16_t nGone = dct.DetachKeyNum(ulNum);
        ASSERT_EQ(nGone, dctPlain.DetachKeyNum(ulNum));
        ASSERT_EQ(nGone, mpNum.erase(ulNum) == 1 ? 1 : 0);
        break;
      }
      case 4: {
        const CPDictionary::FoundWords fw = dct.FindKeyStringWords(str.c_str());
        ASSERT_EQ(fw.pvValue, dctPlain.FindKeyString(str.c_str()));
        auto it = mpText.find(str);
        ASSERT_EQ(fw.pulWords != nullptr, it != mpText.end()) << str;
        if (fw.pulWords == nullptr) {
          ASSERT_EQ(dct._get_pdaLast(), nullptr);
          break;
        }
        ASSERT_STREQ(dct._get_pdaLast()->_get_szKey(), str.c_str());
        ASSERT_EQ(fw.pulWords[0], it->second.first) << str;
        ASSERT_EQ(fw.pulWords[1], it->second.second) << str;
        ++ulStamp;
        it->second = {ulStamp, ~ulStamp};
        fw.pulWords[0] = it->second.first;
        fw.pulWords[1] = it->second.second;
        break;
      }
      case 5: {
        const CPDictionary::FoundWords fw = dct.FindKeyNumWords(ulNum);
        ASSERT_EQ(fw.pvValue, dctPlain.FindKeyNum(ulNum));
        auto it = mpNum.find(ulNum);
        ASSERT_EQ(fw.pulWords != nullptr, it != mpNum.end()) << ulNum;
        if (fw.pulWords == nullptr) {
          ASSERT_EQ(dct._get_pdaLast(), nullptr);
          break;
        }
        ASSERT_EQ(dct._get_pdaLast()->GetKeyCardinal(), ulNum);
        ASSERT_EQ(fw.pulWords[0], it->second.first) << ulNum;
        ASSERT_EQ(fw.pulWords[1], it->second.second) << ulNum;
        ++ulStamp;
        it->second = {ulStamp, ulStamp * 3};
        fw.pulWords[0] = it->second.first;
        fw.pulWords[1] = it->second.second;
        break;
      }
    }
    ASSERT_EQ(dct.Length(), mpText.size() + mpNum.size());
    if (dct._get_nIndexCapacity() > nMostCap) nMostCap = dct._get_nIndexCapacity();
    if (nStep % 997 == 0) {
      ASSERT_EQ(dct.CheckIndex(), 1) << nStep;
    }
  }
  ASSERT_EQ(dct.CheckIndex(), 1);
  EXPECT_GE(nMostCap, 4096u);  // the index grew several times on the way
  // Every key still has the words of its last find.
  for (const auto& [str, words] : mpText) {
    const CPDictionary::FoundWords fw = dct.FindKeyStringWords(str.c_str());
    ASSERT_NE(fw.pulWords, nullptr) << str;
    EXPECT_EQ(fw.pulWords[0], words.first) << str;
    EXPECT_EQ(fw.pulWords[1], words.second) << str;
  }
  for (const auto& [ul, words] : mpNum) {
    const CPDictionary::FoundWords fw = dct.FindKeyNumWords(ul);
    ASSERT_NE(fw.pulWords, nullptr) << ul;
    EXPECT_EQ(fw.pulWords[0], words.first) << ul;
    EXPECT_EQ(fw.pulWords[1], words.second) << ul;
  }
  dct.DetachAll();
  dctPlain.DetachAll();
}

// The words belong to the key, not to its first entry; lookups the plain
// find answers with null answer no words.
TEST_F(DictWordsTest, WordsBelongToTheKey) {
  CheckedDict dct;
  dct._set_bUserWords(1);
  // A null value counts as absent: a second entry with the key is added
  // behind the first, and the key keeps one pair of words.
  ASSERT_EQ(dct.AddKeyString("k", nullptr), 1);
  CPDictionary::FoundWords fw = dct.FindKeyStringWords("k");
  EXPECT_EQ(fw.pvValue, nullptr);
  ASSERT_NE(fw.pulWords, nullptr);
  fw.pulWords[0] = 7;
  fw.pulWords[1] = 8;
  ASSERT_EQ(dct.AddKeyString("k", P(2)), 1);
  // The first entry (null value) still answers; the words are the key's.
  fw = dct.FindKeyStringWords("k");
  EXPECT_EQ(fw.pvValue, nullptr);
  ASSERT_NE(fw.pulWords, nullptr);
  EXPECT_EQ(fw.pulWords[0], 7u);
  // The first entry leaves: the second answers, with the same words.
  CPDictionaryAssociation* pdaFirst = dct._get_pdaLast();
  ASSERT_EQ(dct.Detach(nullptr), 1);
  EXPECT_NE(dct.FindKeyStringWords("k").pvValue, nullptr);
  fw = dct.FindKeyStringWords("k");
  EXPECT_EQ(fw.pvValue, P(2));
  ASSERT_NE(fw.pulWords, nullptr);
  EXPECT_EQ(fw.pulWords[0], 7u);
  EXPECT_EQ(fw.pulWords[1], 8u);
  EXPECT_NE(dct._get_pdaLast(), pdaFirst);
  ASSERT_EQ(dct.CheckIndex(), 1);
  // The last entry leaves: a new entry under the key starts from 0.
  ASSERT_EQ(dct.DetachKeyString("k"), 1);
  ASSERT_EQ(dct.AddKeyString("k", P(3)), 1);
  fw = dct.FindKeyStringWords("k");
  ASSERT_NE(fw.pulWords, nullptr);
  EXPECT_EQ(fw.pulWords[0], 0u);
  EXPECT_EQ(fw.pulWords[1], 0u);

  // Found by the plain find only through another slot: no words.
  unsigned long ulOtherSlot = (CPDictionary::HashOnString("elsewhere") + 1) & 255;
  ASSERT_EQ(dct.AddKeyString("elsewhere", P(4), &ulOtherSlot), 1);
  EXPECT_EQ(dct.FindKeyString("elsewhere"), nullptr);
  fw = dct.FindKeyStringWords("elsewhere");
  EXPECT_EQ(fw.pvValue, nullptr);
  EXPECT_EQ(fw.pulWords, nullptr);
  EXPECT_EQ(dct._get_pdaLast(), nullptr);
  // Absent keys and an absent text.
  struct Case {
    const char* szName;
    CPDictionary::FoundWords fw;
  };
  const Case cases[] = {
      {"absent text key", dct.FindKeyStringWords("none")},
      {"absent key text", dct.FindKeyStringWords(nullptr)},
      {"absent numeric key", dct.FindKeyNumWords(42)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    EXPECT_EQ(c.fw.pvValue, nullptr);
    EXPECT_EQ(c.fw.pulWords, nullptr);
  }
  ASSERT_EQ(dct.CheckIndex(), 1);
  dct.DetachAll();
}

// Without words the finds answer the value alone; the switch works on an
// empty dictionary (also one whose entries were all removed) in both
// directions.
TEST_F(DictWordsTest, SwitchingWhileEmpty) {
  CheckedDict dct;
  EXPECT_EQ(dct._get_bUserWords(), 0);
  ASSERT_EQ(dct.AddKeyNum(5, P(5)), 1);
  CPDictionary::FoundWords fw = dct.FindKeyNumWords(5);
  EXPECT_EQ(fw.pvValue, P(5));
  EXPECT_EQ(fw.pulWords, nullptr);
  EXPECT_EQ(dct.FindKeyStringWords("x").pulWords, nullptr);
  ASSERT_EQ(dct.DetachKeyNum(5), 1);
  dct._set_bUserWords(1);
  for (unsigned long ul = 0; ul < 100; ++ul) ASSERT_EQ(dct.AddKeyNum(ul, P(1)), 1);
  ASSERT_EQ(dct.CheckIndex(), 1);
  for (unsigned long ul = 0; ul < 100; ++ul) {
    fw = dct.FindKeyNumWords(ul);
    ASSERT_NE(fw.pulWords, nullptr);
    fw.pulWords[1] = ul + 1;
  }
  for (unsigned long ul = 0; ul < 100; ++ul) ASSERT_EQ(dct.FindKeyNumWords(ul).pulWords[1], ul + 1);
  dct.DetachAll();
  dct._set_bUserWords(0);
  ASSERT_EQ(dct.AddKeyNum(5, P(5)), 1);
  EXPECT_EQ(dct.FindKeyNumWords(5).pulWords, nullptr);
  ASSERT_EQ(dct.CheckIndex(), 1);
  dct.DetachAll();
}

TEST_F(DictWordsDeathTest, SwitchingWithEntriesIsAnAssertion) {
  EXPECT_EXIT(
      {
        CPDictionary dct;
        int n = 0;
        dct.AddKeyNum(1, &n);
        dct._set_bUserWords(1);
      },
      ::testing::ExitedWithCode(204), "cpcoll/cpdict  Line [0-9]+ : nLength == 0");
}

}  // namespace

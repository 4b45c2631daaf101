// CPDictionary, CPDictionaryAssociation and CPHashTable: slots and key
// rules, removal, walks, and a model check of the lookup index against a
// plain scan of the slot lists.

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <palladin/cpcoll/cpdict.h>
#include <palladin/util/pstring.h>

#include "coll_test_util.h"

using namespace palladin;

using coll_test::CallLog;
using coll_test::CollTest;
using coll_test::ThrowsAbort;

namespace {

using DictTest = CollTest;

// A dictionary whose index checks the tests may call.
class CheckedDict : public CPDictionary {
 public:
  using CPDictionary::_get_nIndexCapacity;
  using CPDictionary::_get_nIndexDeleted;
  using CPDictionary::CheckIndex;
};

// Slot of each entry, in iteration order.
std::vector<int> Slots(CPDictionary& dct) {
  std::vector<int> v;
  for (unsigned long i = 0; i < dct.Length(); ++i) v.push_back(dct.RetrieveDAIDX(i)->_get_nSlot());
  return v;
}

TEST_F(DictTest, StringKeysAndNullValues) {
  CPDictionary dct;
  EXPECT_EQ(dct.AddKeyString("a", P(1)), 1);
  EXPECT_EQ(dct.AddKeyString("a", P(2)), 0);
  EXPECT_EQ(dct.Length(), 1u);
  EXPECT_EQ(dct.FindKeyString("a"), P(1));
  EXPECT_EQ(dct.ExistsKeyString("a"), 1);
  EXPECT_EQ(dct.ExistsKeyString("b"), 0);

  // A null value counts as absent: the second add makes a second entry, and
  // the first entry still answers the lookup.
  EXPECT_EQ(dct.AddKeyString("k", nullptr), 1);
  EXPECT_EQ(dct.ExistsKeyString("k"), 0);
  EXPECT_EQ(dct.AddKeyString("k", P(3)), 1);
  EXPECT_EQ(dct.Length(), 3u);
  EXPECT_EQ(dct.FindKeyString("k"), nullptr);
  ASSERT_NE(dct._get_pdaLast(), nullptr);
  EXPECT_EQ(dct._get_pdaLast()->GetValue(), nullptr);
  EXPECT_EQ(dct.ExistsValue(P(3)), 1);

  // The CRC-16 of "abc" is 0x9738: slot 0x38.
  EXPECT_EQ(CPDictionary::HashOnString("abc"), 0x9738ul);
  EXPECT_EQ(CPDictionary::HashOnString(nullptr), 0ul);
  dct.AddKeyString("abc", P(4));
  ASSERT_NE(dct._get_plstSlot(0x38), nullptr);
  EXPECT_TRUE(static_cast<CPDictionaryAssociation*>(dct._get_plstSlot(0x38)->RetrieveIDX(0))
                  ->MatchKeyString("abc"));
}

TEST_F(DictTest, EmptyKeyIsStoredAsUnNamedInSlotZero) {
  CPDictionary dct;
  EXPECT_EQ(dct.AddKeyString("", P(1)), 1);
  ASSERT_NE(dct._get_plstSlot(0), nullptr);
  CPDictionaryAssociation* pda = dct.RetrieveDAIDX(0);
  EXPECT_STREQ(pda->_get_szKey(), "UnNamed");
  EXPECT_EQ(pda->_get_nSlot(), 0);
  EXPECT_EQ(dct.FindKeyString(""), nullptr);
  ASSERT_NE(CPDictionary::HashOnString("UnNamed") & 255, 0ul);  // "UnNamed" has its own slot
  EXPECT_EQ(dct.FindKeyString("UnNamed"), nullptr);
  // Each further empty key makes another entry.
  EXPECT_EQ(dct.AddKeyString(static_cast<const char*>(nullptr), P(2)), 1);
  CPString strEmpty;
  EXPECT_EQ(dct.AddKeyString(&strEmpty, P(3)), 1);
  EXPECT_EQ(dct.Length(), 3u);
  EXPECT_EQ(Slots(dct), (std::vector<int>{0, 0, 0}));
}

TEST_F(DictTest, NumericKeysShareSlotsByLowByte) {
  CPDictionary dct;
  EXPECT_EQ(dct.AddKeyNum(1, P(1)), 1);
  EXPECT_EQ(dct.AddKeyNum(257, P(2)), 1);
  EXPECT_EQ(dct.AddKeyNum(257, P(3)), 0);
  EXPECT_EQ(dct.FindKeyNum(257), P(2));
  EXPECT_EQ(dct.FindKeyNum(1), P(1));
  EXPECT_EQ(dct.FindKeyNum(513), nullptr);
  ASSERT_NE(dct._get_plstSlot(1), nullptr);
  EXPECT_EQ(dct._get_plstSlot(1)->Length(), 2u);
  EXPECT_EQ(CPDictionary::HashOnCardinal(0x1234), 0x34ul);

  // A null value still counts as present for numeric keys.
  dct.AddKeyNum(7, nullptr);
  EXPECT_EQ(dct.ExistsKeyNum(7), 1);
  EXPECT_EQ(dct.AddKeyNum(7, P(4)), 0);

  // Index order follows the slots, not the order of adding.
  CPDictionary dct2;
  dct2.AddKeyNum(5, P(5));
  dct2.AddKeyNum(2, P(2));
  EXPECT_EQ(dct2.RetrieveIDX(0), P(2));
  EXPECT_EQ(dct2[1], P(5));
  EXPECT_EQ(dct2.RetrieveIDX(2), nullptr);

  // Add uses the element pointer as numeric key; pointers are 64-bit here.
  CPDictionary dctPtr;
  EXPECT_EQ(dctPtr.Add(P(6)), 1);
  EXPECT_EQ(dctPtr.FindKeyNum(reinterpret_cast<uintptr_t>(P(6))), P(6));
  EXPECT_EQ(dctPtr.RetrieveDAIDX(0)->GetKeyCardinal(), reinterpret_cast<uintptr_t>(P(6)));
}

TEST_F(DictTest, PrecomputedHashPicksTheSlot) {
  CPDictionary dct;
  const char* szKey = "xyz";
  unsigned long ulOwn = (CPDictionary::HashOnString(szKey) + 1) & 255;  // not the CRC slot
  EXPECT_EQ(dct.AddKeyString(szKey, P(1), &ulOwn), 1);
  EXPECT_EQ(dct.RetrieveDAIDX(0)->_get_nSlot(), ulOwn);
  EXPECT_EQ(dct.FindKeyString(szKey), nullptr);
  EXPECT_EQ(dct.FindKeyString(szKey, &ulOwn), P(1));
  // The same text in its CRC slot is a different entry.
  EXPECT_EQ(dct.AddKeyString(szKey, P(2)), 1);
  EXPECT_EQ(dct.FindKeyString(szKey), P(2));
  EXPECT_EQ(dct.FindKeyString(szKey, &ulOwn), P(1));
  EXPECT_EQ(dct.DetachKeyString(szKey, &ulOwn), 1);
  EXPECT_EQ(dct.FindKeyString(szKey), P(2));
  EXPECT_EQ(dct.Length(), 1u);
}

TEST_F(DictTest, StringObjectKeysAreNotShared) {
  CPDictionary dct;
  CPString* pstr = new CPString("alpha");
  pstr->AddRef();
  EXPECT_EQ(dct.AddKeyString(pstr, P(1)), 1);
  EXPECT_EQ(pstr->_get_nRefCount(), 1);  // the dictionary holds its own string
  CPString* pstrKey = dct.RetrieveDAIDX(0)->_get_pstrKey();
  ASSERT_NE(pstrKey, nullptr);
  EXPECT_NE(pstrKey, pstr);
  EXPECT_EQ(pstrKey->_get_pdybuf(), pstr->_get_pdybuf());  // same buffer, copy on write

  pstr->Copy("beta");  // the caller reuses its string
  EXPECT_STREQ(pstrKey->_get_szBuffer(), "alpha");
  EXPECT_EQ(dct.FindKeyString("alpha"), P(1));
  EXPECT_EQ(dct.FindKeyString(pstr), nullptr);
  CPString strAlpha("alpha");
  EXPECT_EQ(dct.FindKeyString(&strAlpha), P(1));
  EXPECT_EQ(dct.ExistsKeyString(&strAlpha), 1);
  EXPECT_EQ(dct.AddKeyString(&strAlpha, P(2)), 0);
  EXPECT_EQ(dct.DetachKeyString(&strAlpha), 1);
  EXPECT_EQ(dct.Length(), 0u);
  pstr->Release();
}

TEST_F(DictTest, AssociationKeys) {
  CPDictionaryAssociation da;
  EXPECT_EQ(da._get_bUseString(), 1);
  EXPECT_EQ(da._get_pstrKey(), nullptr);
  EXPECT_STREQ(da.GetKeyString(static_cast<CPString*>(nullptr)), "");
  da.SetKeyString("keytext");
  EXPECT_EQ(da.MatchKeyString("keytext"), 1);
  EXPECT_EQ(da.MatchKeyString("keytex"), 0);
  char sz[4];
  EXPECT_STREQ(da.GetKeyString(sz, sizeof(sz)), "keytext");
  EXPECT_STREQ(sz, "key");  // cut to the buffer
  CPString strOut;
  da.GetKeyString(&strOut);
  EXPECT_STREQ(strOut._get_szBuffer(), "keytext");
  da.SetKeyString("");
  EXPECT_STREQ(da._get_szKey(), "UnNamed");
  std::string strLong(100, 'q');  // longer than the inline room
  da.SetKeyString(strLong.c_str());
  EXPECT_EQ(da.MatchKeyString(strLong.c_str()), 1);
  EXPECT_STREQ(da._get_pstrKey()->_get_szBuffer(), strLong.c_str());
  da.SetKeyCardinal(42);
  EXPECT_EQ(da._get_pstrKey(), nullptr);
  EXPECT_EQ(da.MatchKeyCardinal(42), 1);
  EXPECT_EQ(da.MatchKeyString("42"), 0);
  EXPECT_EQ(da.GetKeyCardinal(), 42ul);
  da.GetKeyString(&strOut);
  EXPECT_EQ(strOut.Length(), 0u);
  da.SetValue(P(1));
  EXPECT_EQ(da.GetValue(), P(1));
}

TEST_F(DictTest, Removal) {
  CPDictionary dct;
  dct.AddKeyString("a", P(1));
  dct.AddKeyNum(300, P(2));
  EXPECT_EQ(dct.DetachKeyString("zzz"), 0);
  EXPECT_EQ(dct.DetachKeyNum(301), 0);
  EXPECT_EQ(dct.Length(), 2u);

  // Removing the only entry of a slot deletes the slot list; walks skip it.
  int nSlotA = static_cast<int>(CPDictionary::HashOnString("a") & 255);
  EXPECT_EQ(dct.DetachKeyString("a"), 1);
  EXPECT_EQ(dct._get_plstSlot(nSlotA), nullptr);
  EXPECT_EQ(dct.GotoTop(), 1);
  EXPECT_EQ(dct._get_nCurSlot(), 300 & 255);
  EXPECT_EQ(dct.Retrieve(), P(2));
  EXPECT_EQ(dct.Prev(), 0);
  EXPECT_EQ(dct.Retrieve(), P(2));

  // Detach by value under a numeric key.
  EXPECT_EQ(dct.Detach(P(2)), 1);
  EXPECT_EQ(dct.Detach(P(2)), 0);
  EXPECT_TRUE(dct.IsMT());

  // Detach removes the entry that holds the value, not the first entry under
  // the same key.
  dct.AddKeyString("k", nullptr);
  dct.AddKeyString("k", P(3));
  EXPECT_EQ(dct.Detach(P(3)), 1);
  EXPECT_EQ(dct.Length(), 1u);
  EXPECT_EQ(dct.RetrieveIDX(0), nullptr);
  EXPECT_EQ(dct.ExistsValue(P(3)), 0);
}

TEST_F(DictTest, KillFunctions) {
  CallLog log;
  coll_test::g_pLog = &log;
  CPDictionary dct;
  dct.AddKeyNum(2, P(2));
  dct.AddKeyString("b", P(1));
  dct.AddKeyNum(1, P(0));
  dct.AddKeyNum(3, P(3));
  EXPECT_EQ(dct.DestroyKeyNum(3, coll_test::RecordKill), 1);
  EXPECT_EQ(dct.DestroyKeyString("b", nullptr), 1);  // no kill function: detached
  EXPECT_EQ(dct.DestroyKeyNum(3, coll_test::RecordKill), 0);
  EXPECT_EQ(dct.Destroy(P(2), coll_test::RecordKill), 1);
  EXPECT_EQ(log.vpvItems, (std::vector<void*>{P(3), P(2)}));
  EXPECT_EQ(log.vpvData, (std::vector<void*>{nullptr, nullptr}));

  dct.AddKeyNum(9, P(9));
  dct.AddKeyNum(5, P(5));
  log.vpvItems.clear();
  EXPECT_EQ(dct.DestroyAll(coll_test::RecordKill), 1);
  EXPECT_EQ(log.vpvItems, (std::vector<void*>{P(0), P(5), P(9)}));
  EXPECT_TRUE(dct.IsMT());
  EXPECT_EQ(dct.GotoTop(), 0);
}

TEST_F(DictTest, CursorWalkAndRemovalUnderTheCursor) {
  CPDictionary dct;
  dct.AddKeyNum(3, P(3));
  dct.AddKeyNum(1, P(1));
  dct.AddKeyNum(259, P(4));  // slot 3, after 3
  dct.AddKeyNum(2, P(2));
  std::vector<void*> vpv;
  for (int16_t b = dct.GotoTop(); b; b = static_cast<int16_t>(dct.Next()))
    vpv.push_back(dct.Retrieve());
  EXPECT_EQ(vpv, (std::vector<void*>{P(1), P(2), P(3), P(4)}));
  EXPECT_EQ(dct.Retrieve(), nullptr);
  dct.GotoBottom();
  EXPECT_EQ(dct.Retrieve(), P(4));

  // The cursor's slot loses its only entry: the cursor moves on.
  dct.GotoTop();
  EXPECT_EQ(dct.DetachKeyNum(1), 1);
  EXPECT_EQ(dct.Retrieve(), P(2));
  // The cursor's entry leaves a slot that keeps another entry.
  dct.Next();
  EXPECT_EQ(dct.Retrieve(), P(3));
  dct.DetachKeyNum(3);
  EXPECT_EQ(dct.Retrieve(), P(4));
}

TEST_F(DictTest, IterationStates) {
  CPDictionary dct;
  for (unsigned long k : {40ul, 10ul, 266ul, 30ul}) dct.AddKeyNum(k, P(static_cast<int>(k % 16)));
  Iterator* pit = dct.GetIterator();
  // retrieve gives the entries themselves.
  std::vector<unsigned long> vulKeys;
  for (int16_t b = pit->gotoTop(); b; b = pit->gotoNext())
    vulKeys.push_back(static_cast<CPDictionaryAssociation*>(pit->retrieve())->GetKeyCardinal());
  EXPECT_EQ(vulKeys, (std::vector<unsigned long>{10, 266, 30, 40}));
  // A backward walk visits everything in reverse and ends.
  vulKeys.clear();
  for (int16_t b = pit->gotoBottom(); b; b = pit->gotoPrev())
    vulKeys.push_back(static_cast<CPDictionaryAssociation*>(pit->retrieve())->GetKeyCardinal());
  EXPECT_EQ(vulKeys, (std::vector<unsigned long>{40, 30, 266, 10}));
  EXPECT_EQ(pit->gotoIDX(2), 1);
  EXPECT_EQ(static_cast<CPDictionaryAssociation*>(pit->retrieve())->GetKeyCardinal(), 30ul);
  EXPECT_EQ(pit->gotoIDX(4), 0);
  pit->gotoTop();
  CPInternalContainer* pic = pit->retrieveInternalContainer();
  ASSERT_NE(dynamic_cast<CPBucket*>(pic), nullptr);
  EXPECT_EQ(pic->_get_pvTheData(), dct.RetrieveDAIDX(0));
  dct.AddKeyNum(1, nullptr);
  EXPECT_TRUE(ThrowsAbort([&] { pit->retrieve(); }));
  delete pit;

  CPDictionary dctEmpty;
  Iterator* pitEmpty = dctEmpty.GetIterator();
  EXPECT_EQ(pitEmpty->gotoTop(), 0);
  EXPECT_EQ(pitEmpty->gotoBottom(), 0);
  EXPECT_EQ(pitEmpty->gotoPrev(), 0);
  delete pitEmpty;
}

void DetachSelf(void* pv, void* pvData) {
  static_cast<CPDictionary*>(pvData)->Detach(pv);
}

struct KeySeen {
  std::vector<std::string> vstr;
  std::vector<unsigned long> vul;
};

void RecordKey(void* pvValue, void* pvData, void* pvKey) {
  auto* pks = static_cast<KeySeen*>(pvData);
  if (pvValue == nullptr) {
    pks->vstr.push_back(static_cast<CPString*>(pvKey)->_get_szBuffer());
  } else {
    pks->vul.push_back(reinterpret_cast<uintptr_t>(pvKey));
  }
}

void RecordCardinal(unsigned long ul, void* pvData) {
  static_cast<KeySeen*>(pvData)->vul.push_back(ul);
}

class KeyAction : public IteratorAction {
 public:
  int16_t Execute() override {
    if (bKeyIsString)
      vstr.push_back(_get_pstrCurrentKey()->_get_szBuffer());
    else
      vul.push_back(_get_ulCurrentKey());
    vpv.push_back(pvCurrentItem);
    return 0;
  }
  std::vector<std::string> vstr;
  std::vector<unsigned long> vul;
  std::vector<void*> vpv;
};

int16_t IsPointer(void* pv, void* pvData) {
  return pv == pvData ? 1 : 0;
}
int16_t KeyIsNum(CPInternalContainer* pic, void*) {
  return static_cast<CPDictionaryAssociation*>(pic)->_get_bUseString() ? 0 : 1;
}
int16_t CardinalIs9(unsigned long ul, void*) {
  return ul == 9 ? 1 : 0;
}

// Slot lists are made and deleted as their slots fill and empty; a slot
// emptied and filled again gets a working list in the same order rules.
TEST_F(DictTest, SlotListsComeAndGoWithTheirEntries) {
  CPDictionary dct;
  for (unsigned long ul = 0; ul < 512; ++ul) dct.AddKeyNum(ul, P(1));
  for (unsigned long ul = 0; ul < 512; ++ul)
    if (ul % 3 == 0) {
      EXPECT_EQ(dct.DetachKeyNum(ul), 1);
    }
  for (unsigned long ul = 0; ul < 512; ++ul)
    if (ul % 3 == 0) {
      EXPECT_EQ(dct.AddKeyNum(ul, P(1)), 1);
    }
  for (int s = 0; s < CPDictionary::kNumberOfSlots; ++s) {
    // Slot s holds keys s and s + 256; a re-added key goes after the other.
    unsigned long ulLow = static_cast<unsigned long>(s), ulHigh = ulLow + 256;
    bool bLowFirst = ulLow % 3 != 0 || ulHigh % 3 == 0;
    CPList* plst = dct._get_plstSlot(s);
    ASSERT_NE(plst, nullptr) << s;
    ASSERT_EQ(plst->Length(), 2u) << s;
    auto* pdaFirst = static_cast<CPDictionaryAssociation*>(plst->RetrieveIDX(0));
    EXPECT_EQ(pdaFirst->GetKeyCardinal(), bLowFirst ? ulLow : ulHigh) << s;
  }
  for (unsigned long ul = 0; ul < 512; ++ul) {
    if (ul >= 256) {
      EXPECT_EQ(dct.DetachKeyNum(ul), 1);
    }
  }
  for (unsigned long ul = 0; ul < 256; ++ul) EXPECT_EQ(dct.DetachKeyNum(ul), 1);
  for (int s = 0; s < CPDictionary::kNumberOfSlots; ++s) EXPECT_EQ(dct._get_plstSlot(s), nullptr);
  EXPECT_TRUE(dct.IsMT());
  dct.AddKeyString("again", P(7));
  EXPECT_EQ(dct.FindKeyString("again"), P(7));
}

TEST_F(DictTest, CallbackWalks) {
  CPDictionary dct;
  dct.AddKeyString("s", nullptr);  // null value marks the string entry for RecordKey
  dct.AddKeyNum(9, P(9));
  dct.AddKeyNum(4, P(4));

  KeySeen ks;
  dct.ForEach(RecordKey, &ks);
  EXPECT_EQ(ks.vstr, std::vector<std::string>{"s"});
  EXPECT_EQ(ks.vul, (std::vector<unsigned long>{4, 9}));

  KeySeen ksCard;
  dct.ForEachKeyCardinal(RecordCardinal, &ksCard);
  EXPECT_EQ(ksCard.vul.size(), 3u);

  KeyAction act;
  dct.ForEach(&act);
  EXPECT_EQ(act.vstr, std::vector<std::string>{"s"});
  EXPECT_EQ(act.vul, (std::vector<unsigned long>{4, 9}));

  EXPECT_EQ(dct.FirstThatKeyCardinal(CardinalIs9, nullptr)->GetValue(), P(9));
  EXPECT_EQ(static_cast<CPDictionaryAssociation*>(dct.FirstThatInternalContainer(KeyIsNum, nullptr))
                ->GetKeyCardinal(),
            4ul);
  EXPECT_EQ(dct.FirstThat(IsPointer, P(9)), P(9));
  EXPECT_EQ(dct.FirstThat(IsPointer, P(7)), nullptr);

  CPCollection* pclNum = dct.AllThatInternalContainer(KeyIsNum, nullptr);
  auto* pdctNum = dynamic_cast<CPDictionary*>(pclNum);
  ASSERT_NE(pdctNum, nullptr);
  EXPECT_EQ(pdctNum->Length(), 2u);
  EXPECT_EQ(pdctNum->FindKeyNum(9), P(9));
  delete pclNum;

  // A function that removes entries aborts the walk instead of reading a
  // freed entry.
  CPDictionary dctNum;
  for (unsigned long k = 0; k < 4; ++k) dctNum.AddKeyNum(k, P(static_cast<int>(k) + 1));
  EXPECT_TRUE(ThrowsAbort([&] { dctNum.ForEach(DetachSelf, &dctNum); }));
  EXPECT_EQ(dctNum.Length(), 3u);
}

int16_t Answer(void* pv, void*) {
  return static_cast<int16_t>(*static_cast<int*>(pv));
}

TEST_F(DictTest, AllThatKeepsKeysAndSlots) {
  CPDictionary dct;
  unsigned long ulSlot = 77;
  dct.AddKeyString("own", P(1), &ulSlot);
  dct.AddKeyString("", P(1));
  dct.AddKeyString("two", P(2));  // test answers 2: not taken
  dct.AddKeyNum(1000, P(1));
  CPCollection* pcl = dct.AllThat(Answer, nullptr);
  auto* pdct = dynamic_cast<CPDictionary*>(pcl);
  ASSERT_NE(pdct, nullptr);
  EXPECT_EQ(pdct->Length(), 3u);
  EXPECT_EQ(pdct->FindKeyString("own", &ulSlot), P(1));
  EXPECT_EQ(pdct->FindKeyNum(1000), P(1));
  EXPECT_EQ(pdct->FindKeyString("two"), nullptr);
  EXPECT_EQ(Slots(*pdct), (std::vector<int>{0, 77, 1000 & 255}));
  delete pcl;

  CPCollection* pclNone = dct.AllThat(coll_test::IsValue, &rgn[15]);
  EXPECT_TRUE(pclNone->IsMT());
  delete pclNone;
}

TEST_F(DictTest, StringKeyList) {
  CPDictionary dct;
  dct.AddKeyString("abc", P(1));  // slot 0x38
  dct.AddKeyNum(1, P(2));         // slot 1
  char sz[64];
  EXPECT_EQ(dct.StringKeyList(sz, sizeof(sz)), 1);
  EXPECT_STREQ(sz, "\r\nabc\r\n");
  char szSmall[5];
  EXPECT_EQ(dct.StringKeyList(szSmall, sizeof(szSmall)), 0);
  EXPECT_STREQ(szSmall, "\r\nab");
  EXPECT_EQ(dct.StringKeyList(szSmall, 0), 0);
  CPString str;
  dct.StringKeyList(&str);
  EXPECT_STREQ(str._get_szBuffer(), "\r\nabc\r\n");
}

TEST_F(DictTest, AddListAndTypedEntryPoints) {
  CPDictionary dct;
  dct.AddKeyString("a", P(1));
  dct.AddKeyNum(5, P(2));
  CPList lst;
  lst.Add(dct.RetrieveDAIDX(0));
  lst.Add(dct.RetrieveDAIDX(1));
  CPDictionary dctCopy;
  EXPECT_EQ(dctCopy.AddList(&lst), 1);
  EXPECT_EQ(dctCopy.FindKeyString("a"), P(1));
  EXPECT_EQ(dctCopy.FindKeyNum(5), P(2));

  // The typed entry points of the framework do nothing on a dictionary.
  EXPECT_EQ(dct.add(P(3), "b"), 0);
  EXPECT_EQ(dct.find("a"), nullptr);
  EXPECT_EQ(dct.Length(), 2u);
  EXPECT_EQ(dct.AddInternalContainer(nullptr), 0);
  EXPECT_EQ(dct._get_nNumberOfSlots(), 256);
  CPDictionary dct17(17);
  EXPECT_EQ(dct17._get_nNumberOfSlots(), 256);
}

// Reference model: 256 slot vectors scanned in order, as the dictionary's
// observable contract describes.
struct ModelEntry {
  bool bString;
  std::string str;
  unsigned long ul;
  void* pv;
};

struct Model {
  std::vector<ModelEntry> rgSlot[256];
  size_t n = 0;

  const ModelEntry* FindText(const std::string& str, int nSlot) const {
    for (const ModelEntry& e : rgSlot[nSlot])
      if (e.bString && e.str == str) return &e;
    return nullptr;
  }
  const ModelEntry* FindNum(unsigned long ul) const {
    for (const ModelEntry& e : rgSlot[ul & 255])
      if (!e.bString && e.ul == ul) return &e;
    return nullptr;
  }
  bool AddText(const std::string& str, int nSlot, void* pv) {
    const ModelEntry* pe = FindText(str, nSlot);
    if (pe != nullptr && pe->pv != nullptr) return false;
    rgSlot[nSlot].push_back({true, str.empty() ? "UnNamed" : str, 0, pv});
    ++n;
    return true;
  }
  bool AddNum(unsigned long ul, void* pv) {
    if (FindNum(ul) != nullptr) return false;
    rgSlot[ul & 255].push_back({false, "", ul, pv});
    ++n;
    return true;
  }
  bool RemoveText(const std::string& str, int nSlot) {
    auto& v = rgSlot[nSlot];
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i].bString && v[i].str == str) {
        v.erase(v.begin() + static_cast<long>(i));
        --n;
        return true;
      }
    }
    return false;
  }
  bool RemoveNum(unsigned long ul) {
    auto& v = rgSlot[ul & 255];
    for (size_t i = 0; i < v.size(); ++i) {
      if (!v[i].bString && v[i].ul == ul) {
        v.erase(v.begin() + static_cast<long>(i));
        --n;
        return true;
      }
    }
    return false;
  }
};

TEST_F(DictTest, LookupIndexAgreesWithSlotScans) {
  std::mt19937 rng(12345);
  CheckedDict dct;
  Model model;
  // Key lengths from 1 to about 30, across the short/long key boundaries.
  auto key = [&](int nSpace) {
    unsigned n = static_cast<unsigned>(rng() % nSpace);
    return std::string(n % 23, 'p') + "k" + std::to_string(n);
  };
  for (int nStep = 0; nStep < 6000; ++nStep) {
    SCOPED_TRACE(nStep);
    int nOp = static_cast<int>(rng() % 10);
    int nSpace = nStep < 3000 ? 400 : 60;  // later: fewer keys, more repeats
    void* pv = (rng() % 5 == 0) ? nullptr : P(static_cast<int>(rng() % 16));
    std::string str = (rng() % 50 == 0) ? std::string() : key(nSpace);
    int nCRCSlot = static_cast<int>(CPDictionary::HashOnString(str.c_str()) & 255);
    unsigned long ulOwn = rng() % 256;
    unsigned long ulNum = rng() % (nSpace * 3) + (rng() % 2) * 0x100000000ul;
    switch (nOp) {
      case 0:
      case 1:
        ASSERT_EQ(dct.AddKeyString(str.c_str(), pv), model.AddText(str, nCRCSlot, pv) ? 1 : 0);
        break;
      case 2:
        ASSERT_EQ(dct.AddKeyString(str.c_str(), pv, &ulOwn),
                  model.AddText(str, static_cast<int>(ulOwn), pv) ? 1 : 0);
        break;
      case 3:
        ASSERT_EQ(dct.AddKeyNum(ulNum, pv), model.AddNum(ulNum, pv) ? 1 : 0);
        break;
      case 4: {
        const ModelEntry* pe = model.FindText(str, nCRCSlot);
        ASSERT_EQ(dct.FindKeyString(str.c_str()), pe != nullptr ? pe->pv : nullptr);
        ASSERT_EQ(dct._get_pdaLast() != nullptr, pe != nullptr);
        CPString strKey(str.c_str());
        ASSERT_EQ(dct.FindKeyString(&strKey), pe != nullptr ? pe->pv : nullptr);
        break;
      }
      case 5: {
        const ModelEntry* pe = model.FindText(str, static_cast<int>(ulOwn));
        ASSERT_EQ(dct.FindKeyString(str.c_str(), &ulOwn), pe != nullptr ? pe->pv : nullptr);
        const ModelEntry* peNum = model.FindNum(ulNum);
        ASSERT_EQ(dct.FindKeyNum(ulNum), peNum != nullptr ? peNum->pv : nullptr);
        ASSERT_EQ(dct.ExistsKeyNum(ulNum), peNum != nullptr ? 1 : 0);
        break;
      }
      case 6:
        ASSERT_EQ(dct.DetachKeyString(str.c_str()), model.RemoveText(str, nCRCSlot) ? 1 : 0);
        break;
      case 7:
        ASSERT_EQ(dct.DetachKeyString(str.c_str(), &ulOwn),
                  model.RemoveText(str, static_cast<int>(ulOwn)) ? 1 : 0);
        break;
      case 8:
        ASSERT_EQ(dct.DetachKeyNum(ulNum), model.RemoveNum(ulNum) ? 1 : 0);
        break;
      case 9:
        if (rng() % 200 == 0) {
          dct.DetachAll();
          model = Model();
        }
        break;
    }
    ASSERT_EQ(dct.Length(), model.n);
    if (nStep % 97 == 0) {
      ASSERT_EQ(dct.CheckIndex(), 1);
    }
  }
  ASSERT_EQ(dct.CheckIndex(), 1);
  // Same entries in the same order, and every text key still found.
  unsigned long i = 0;
  for (int s = 0; s < 256; ++s) {
    for (const ModelEntry& e : model.rgSlot[s]) {
      CPDictionaryAssociation* pda = dct.RetrieveDAIDX(i++);
      ASSERT_NE(pda, nullptr);
      EXPECT_EQ(pda->_get_nSlot(), s);
      EXPECT_EQ(pda->GetValue(), e.pv);
      if (e.bString) {
        EXPECT_STREQ(pda->_get_szKey(), e.str.c_str());
      } else {
        EXPECT_EQ(pda->GetKeyCardinal(), e.ul);
      }
    }
  }
  EXPECT_EQ(i, dct.Length());
}

TEST_F(DictTest, ValueChangesThroughTheEntryAreSeenByLookups) {
  CPDictionary dct;
  const char* rgszKey[] = {"short", "a-key-longer-than-sixteen-bytes", ""};
  for (const char* sz : rgszKey) {
    SCOPED_TRACE(sz);
    dct.DetachAll();
    dct.AddKeyString(sz, P(1));
    dct.AddKeyNum(99, P(1));
    const char* szFind = *sz != '\0' ? sz : nullptr;
    CPDictionaryAssociation* pda =
        dct.RetrieveDAIDX(dct.RetrieveDAIDX(0)->_get_bUseString() ? 0 : 1);
    pda->SetValue(P(2));
    if (szFind != nullptr) {
      EXPECT_EQ(dct.FindKeyString(szFind), P(2));
    }
    static_cast<CPInternalContainer*>(dct.RetrieveDAIDX(1))->_set_pvTheData(P(3));
    static_cast<CPInternalContainer*>(dct.RetrieveDAIDX(0))->_set_pvTheData(P(3));
    EXPECT_EQ(dct.FindKeyNum(99), P(3));
    if (szFind != nullptr) {
      EXPECT_EQ(dct.FindKeyString(szFind), P(3));
      // A value set to null makes the key count as absent again.
      pda->SetValue(nullptr);
      EXPECT_EQ(dct.ExistsKeyString(szFind), 0);
      EXPECT_EQ(dct.AddKeyString(szFind, P(4)), 1);
      EXPECT_EQ(dct.FindKeyString(szFind), nullptr);
      // Once the first entry goes, the second one answers.
      EXPECT_EQ(dct.DetachKeyString(szFind), 1);
      EXPECT_EQ(dct.FindKeyString(szFind), P(4));
    }
  }
  // An entry kept alive after it left the dictionary can still be changed.
  dct.AddKeyNum(7, P(7));
  CPDictionaryAssociation* pdaKept = dct.RetrieveDAIDX(0);
  while (pdaKept->GetKeyCardinal() != 7) pdaKept = dct.RetrieveDAIDX(1);
  pdaKept->AddRef();
  EXPECT_EQ(dct.DetachKeyNum(7), 1);
  pdaKept->SetValue(P(8));
  EXPECT_EQ(dct.FindKeyNum(7), nullptr);
  pdaKept->Release();
}

TEST_F(DictTest, ManyKeysGrowAndShrinkTheIndex) {
  CPDictionary dct;
  const unsigned long n = 20000;
  std::vector<std::string> vstr;
  for (unsigned long k = 0; k < n; ++k) vstr.push_back("key-" + std::to_string(k * 7919));
  for (unsigned long k = 0; k < n; ++k) {
    ASSERT_EQ(dct.AddKeyString(vstr[k].c_str(), P(static_cast<int>(k % 15) + 1)), 1);
    ASSERT_EQ(dct.AddKeyNum(k << 8, P(0)), 1);
  }
  EXPECT_EQ(dct.Length(), 2 * n);
  for (unsigned long k = 0; k < n; k += 2) {
    ASSERT_EQ(dct.DetachKeyString(vstr[k].c_str()), 1);
    ASSERT_EQ(dct.DetachKeyNum(k << 8), 1);
  }
  for (unsigned long k = 0; k < n; ++k) {
    void* pvExpected = (k % 2) ? P(static_cast<int>(k % 15) + 1) : nullptr;
    ASSERT_EQ(dct.FindKeyString(vstr[k].c_str()), pvExpected);
    ASSERT_EQ(dct.ExistsKeyNum(k << 8), (k % 2) ? 1 : 0);
  }
  // Every numeric key (k << 8) lives in slot 0, among the string keys whose
  // CRC ends in 0.
  unsigned long nNumeric = 0;
  CPList* plst0 = dct._get_plstSlot(0);
  for (unsigned long k = 0; k < plst0->Length(); ++k)
    nNumeric +=
        static_cast<CPDictionaryAssociation*>(plst0->RetrieveIDX(k))->_get_bUseString() ? 0 : 1;
  EXPECT_EQ(nNumeric, n / 2);
}

// Removals leave holes in the dictionary's record of its entries, later
// adds close them up; DetachAll must still release each remaining entry
// exactly once (the fixture checks the object count; a second release of a
// held entry would report a broken count).
// Removing most keys and adding new ones reuses the room of the removed
// ones: every key present must still be found, every removed one not.
TEST_F(DictTest, ChurnKeepsLookupsExact) {
  CPDictionary dct;
  std::vector<std::string> vstr;
  for (int k = 0; k < 3000; ++k) vstr.push_back("churn-" + std::to_string(k));
  std::vector<bool> vbIn(vstr.size(), false);
  for (int round = 0; round < 3; ++round) {
    for (int k = round * 1000; k < round * 1000 + 1000; ++k) {
      ASSERT_EQ(dct.AddKeyString(vstr[k].c_str(), P(k % 15 + 1)), 1);
      vbIn[k] = true;
    }
    // Keep every tenth key of all added so far, plus the last one added.
    for (int k = 0; k < round * 1000 + 999; ++k) {
      if (vbIn[k] && k % 10 != 0) {
        ASSERT_EQ(dct.DetachKeyString(vstr[k].c_str()), 1) << k;
        vbIn[k] = false;
      }
    }
    for (size_t k = 0; k < vstr.size(); ++k)
      ASSERT_EQ(dct.FindKeyString(vstr[k].c_str()),
                vbIn[k] ? P(static_cast<int>(k % 15) + 1) : nullptr)
          << k;
  }
  EXPECT_EQ(dct.Length(), 300u + 1u);  // every tenth key and the last one added
  for (size_t k = 0; k < vstr.size(); ++k)
    if (vbIn[k]) {
      ASSERT_EQ(dct.DetachKeyString(vstr[k].c_str()), 1);
    }
  EXPECT_TRUE(dct.IsMT());
  EXPECT_EQ(dct.AddKeyString(vstr[5].c_str(), P(2)), 1);
  EXPECT_EQ(dct.FindKeyString(vstr[5].c_str()), P(2));
  EXPECT_EQ(dct.FindKeyString(vstr[10].c_str()), nullptr);
}

TEST_F(DictTest, RemovalsThenAddsReleaseEveryEntryOnce) {
  struct Case {
    const char* szName;
    bool (*pfnRemove)(int k);
  };
  const Case rgCase[] = {
      {"every third", [](int k) { return k % 3 == 0; }},
      {"first half", [](int k) { return k < 50; }},
      {"all but the last", [](int k) { return k != 99; }},
      {"none", [](int) { return false; }},
  };
  for (const Case& c : rgCase) {
    SCOPED_TRACE(c.szName);
    CPDictionary dct;
    for (int k = 0; k < 100; ++k)
      ASSERT_EQ(dct.AddKeyString(("a" + std::to_string(k)).c_str(), P(1)), 1);
    ASSERT_EQ(dct.FindKeyString("a99"), P(1));
    CPDictionaryAssociation* pdaHeld = dct._get_pdaLast();
    pdaHeld->AddRef();
    unsigned long nLeft = 100;
    for (int k = 0; k < 100; ++k) {
      if (!c.pfnRemove(k)) continue;
      ASSERT_EQ(dct.DetachKeyString(("a" + std::to_string(k)).c_str()), 1);
      --nLeft;
    }
    for (int k = 0; k < 300; ++k) ASSERT_EQ(dct.AddKeyNum(static_cast<unsigned long>(k), P(2)), 1);
    for (int k = 0; k < 300; k += 2) ASSERT_EQ(dct.DetachKeyNum(static_cast<unsigned long>(k)), 1);
    EXPECT_EQ(dct.Length(), nLeft + 150);
    for (int k = 0; k < 100; ++k)
      EXPECT_EQ(dct.FindKeyString(("a" + std::to_string(k)).c_str()),
                c.pfnRemove(k) ? nullptr : P(1));
    EXPECT_EQ(dct.FindKeyNum(299), P(2));
    EXPECT_EQ(dct.DetachAll(), 1);
    EXPECT_EQ(dct.Length(), 0u);
    EXPECT_EQ(pdaHeld->_get_nRefCount(), 1);
    EXPECT_STREQ(pdaHeld->_get_szKey(), "a99");
    pdaHeld->Release();
    // The emptied dictionary is used again.
    ASSERT_EQ(dct.AddKeyString("again", P(3)), 1);
    EXPECT_EQ(dct.FindKeyString("again"), P(3));
  }
}

// Keys whose stored forms look alike: a number and a text with the same
// bytes, texts at the lengths where the entry and the index change how they
// keep a key, and long texts that differ in one byte. Each is found with its
// own value, and removing one leaves the others.
TEST_F(DictTest, LookalikeKeysStayApart) {
  const std::string str15(15, 'x'), str16(16, 'x'), str17(17, 'x');
  std::string strLongA(40, 'q'), strLongB(40, 'q');
  strLongA[20] = 'A';
  strLongB[20] = 'B';
  struct Case {
    bool bText;
    std::string str;
    unsigned long ul;
  };
  const std::vector<Case> vc = {
      {false, "", 0x61},  // the bytes of "a"
      {true, "a", 0},
      {false, "", 0x6867666564636261ul},  // the bytes of "abcdefgh"
      {true, "abcdefgh", 0},
      {true, str15, 0},
      {true, str15.substr(0, 14) + "y", 0},
      {true, str16, 0},
      {true, str16.substr(0, 15) + "y", 0},
      {true, str17, 0},
      {true, str17.substr(0, 16) + "y", 0},
      {true, strLongA, 0},
      {true, strLongB, 0},
  };
  CheckedDict dct;
  for (size_t i = 0; i < vc.size(); ++i) {
    const Case& c = vc[i];
    ASSERT_EQ(c.bText ? dct.AddKeyString(c.str.c_str(), P(static_cast<int>(i)))
                      : dct.AddKeyNum(c.ul, P(static_cast<int>(i))),
              1)
        << i;
  }
  ASSERT_EQ(dct.CheckIndex(), 1);
  for (size_t nGone = 0; nGone <= vc.size(); ++nGone) {
    SCOPED_TRACE(nGone);
    for (size_t i = 0; i < vc.size(); ++i) {
      const Case& c = vc[i];
      void* pvWant = i < nGone ? nullptr : P(static_cast<int>(i));
      ASSERT_EQ(c.bText ? dct.FindKeyString(c.str.c_str()) : dct.FindKeyNum(c.ul), pvWant) << i;
      if (pvWant != nullptr && c.bText) {
        CPDictionaryAssociation* pda = dct._get_pdaLast();
        EXPECT_STREQ(pda->_get_szKey(), c.str.c_str());
        EXPECT_EQ(pda->_get_nKeyLength(), c.str.size());
        EXPECT_EQ(pda->GetKeyCardinal(), 0ul);
      }
    }
    if (nGone < vc.size()) {
      const Case& c = vc[nGone];
      ASSERT_EQ(c.bText ? dct.DetachKeyString(c.str.c_str()) : dct.DetachKeyNum(c.ul), 1);
      ASSERT_EQ(dct.CheckIndex(), 1);
    }
  }
  EXPECT_TRUE(dct.IsMT());
}

// A dictionary of steady size under constant removal and adding, filled to
// about 3/4 of its index so that removals leave deleted positions in full
// groups: those are taken again or cleared by a rebuild in place, the index
// does not grow, and it stays consistent. Emptying it keeps the table.
TEST_F(DictTest, ChurnAtSteadySizeKeepsTheIndexSize) {
  CheckedDict dct;
  const int nLive = 1500;
  auto key = [](int k) { return "steady-" + std::to_string(k); };
  for (int k = 0; k < nLive; ++k) ASSERT_EQ(dct.AddKeyString(key(k).c_str(), P(k % 15 + 1)), 1);
  const uint32_t nCap = dct._get_nIndexCapacity();
  ASSERT_EQ(nCap, 2048u);
  uint32_t nMostDeleted = 0;
  bool bCleared = false;  // deleted positions went away in a rebuild
  for (int k = nLive; k < 20 * nLive; ++k) {
    ASSERT_EQ(dct.DetachKeyString(key(k - nLive).c_str()), 1);
    ASSERT_EQ(dct.AddKeyString(key(k).c_str(), P(k % 15 + 1)), 1);
    if (k % 50 == 0) {
      uint32_t nDeleted = dct._get_nIndexDeleted();
      if (nMostDeleted > 0 && nDeleted < nMostDeleted / 2) bCleared = true;
      if (nDeleted > nMostDeleted) nMostDeleted = nDeleted;
    }
    if (k % 4999 == 0) {
      ASSERT_EQ(dct.CheckIndex(), 1) << k;
    }
  }
  EXPECT_GT(nMostDeleted, 0u);
  EXPECT_TRUE(bCleared);
  EXPECT_EQ(dct._get_nIndexCapacity(), nCap);
  ASSERT_EQ(dct.CheckIndex(), 1);
  for (int k = 0; k < 20 * nLive; ++k)
    ASSERT_EQ(dct.FindKeyString(key(k).c_str()), k >= 19 * nLive ? P(k % 15 + 1) : nullptr) << k;
  for (int k = 19 * nLive; k < 20 * nLive; ++k) ASSERT_EQ(dct.DetachKeyString(key(k).c_str()), 1);
  EXPECT_EQ(dct._get_nIndexCapacity(), nCap);
  EXPECT_EQ(dct._get_nIndexDeleted(), 0u);
  ASSERT_EQ(dct.CheckIndex(), 1);
  ASSERT_EQ(dct.AddKeyNum(5, P(5)), 1);
  EXPECT_EQ(dct.FindKeyNum(5), P(5));
  ASSERT_EQ(dct.CheckIndex(), 1);
}

// Duplicate text keys (null values, own hashes) chain behind the first
// entry; removing the head, a middle entry or the tail keeps the chain and
// its record consistent.
TEST_F(DictTest, DuplicateKeyChainsStayConsistent) {
  struct Case {
    const char* szName;
    int nRemoveAt;  // position in adding order of the entry removed first
  };
  const Case rgCase[] = {{"head", 0}, {"middle", 1}, {"tail", 2}};
  for (const Case& c : rgCase) {
    SCOPED_TRACE(c.szName);
    CheckedDict dct;
    unsigned long ulSlot7 = 7, ulSlot9 = 9;
    ASSERT_EQ(dct.AddKeyString("dup", nullptr), 1);
    ASSERT_EQ(dct.AddKeyString("dup", P(1), &ulSlot7), 1);
    ASSERT_EQ(dct.AddKeyString("dup", P(2), &ulSlot9), 1);
    ASSERT_EQ(dct.CheckIndex(), 1);
    std::vector<CPDictionaryAssociation*> vpda;
    for (unsigned long i = 0; i < dct.Length(); ++i) vpda.push_back(dct.RetrieveDAIDX(i));
    // Adding order: the CRC slot's entry, then slot 7's, then slot 9's.
    CPDictionaryAssociation* rgpdaAdded[3] = {nullptr, nullptr, nullptr};
    for (CPDictionaryAssociation* pda : vpda)
      rgpdaAdded[pda->_get_nSlot() == 7 ? 1 : pda->_get_nSlot() == 9 ? 2 : 0] = pda;
    ASSERT_NE(rgpdaAdded[0], nullptr);
    ASSERT_EQ(dct.Detach(rgpdaAdded[c.nRemoveAt]->GetValue()), 1);
    ASSERT_EQ(dct.CheckIndex(), 1);
    EXPECT_EQ(dct.FindKeyString("dup", &ulSlot7), c.nRemoveAt == 1 ? nullptr : P(1));
    EXPECT_EQ(dct.FindKeyString("dup", &ulSlot9), c.nRemoveAt == 2 ? nullptr : P(2));
    EXPECT_EQ(dct.Length(), 2u);
  }
}

// Long keys of every length class their copies use (pool blocks of each
// size, the heap, lengths past what an index record notes): each is found
// by text and by string object, while a key one byte shorter or differing
// in its last byte is not; a duplicate whose first entry goes keeps being
// found through the copy of the entry that heads the key now.
TEST_F(DictTest, LongKeysOfEveryLengthClass) {
  const size_t rgnLength[] = {17,  31,  32,  33,    47,    48,    71,   72,
                              111, 112, 200, 65534, 65535, 65536, 70000};
  std::vector<std::string> vstr;
  for (size_t n : rgnLength) {
    std::string str;
    for (size_t i = 0; i < n; ++i) str += static_cast<char>('a' + (i * 7 + n) % 26);
    vstr.push_back(str);
  }
  CheckedDict dct;
  for (size_t i = 0; i < vstr.size(); ++i)
    ASSERT_EQ(dct.AddKeyString(vstr[i].c_str(), P(static_cast<int>(i % 15 + 1))), 1) << i;
  ASSERT_EQ(dct.CheckIndex(), 1);
  for (size_t i = 0; i < vstr.size(); ++i) {
    SCOPED_TRACE(vstr[i].size());
    const std::string& str = vstr[i];
    EXPECT_EQ(dct.FindKeyString(str.c_str()), P(static_cast<int>(i % 15 + 1)));
    EXPECT_EQ(dct._get_pdaLast()->_get_nKeyLength(), str.size());
    EXPECT_EQ(dct._get_pdaLast()->_get_szKey(), std::string_view(str));
    CPString strKey(str.c_str());
    EXPECT_EQ(dct.FindKeyString(&strKey), P(static_cast<int>(i % 15 + 1)));
    std::string strOther = str;
    strOther.back() = strOther.back() == 'z' ? 'y' : 'z';
    EXPECT_EQ(dct.FindKeyString(strOther.c_str()), nullptr);
    EXPECT_EQ(dct.FindKeyString(str.substr(0, str.size() - 1).c_str()), nullptr);
  }

  // Duplicates: a first entry with a null value, then one in slot 7.
  unsigned long ulSlot7 = 7;
  for (size_t i = 0; i < vstr.size(); ++i) {
    SCOPED_TRACE(vstr[i].size());
    const std::string str = "dup-" + vstr[i];
    ASSERT_EQ(dct.AddKeyString(str.c_str(), nullptr), 1);
    ASSERT_EQ(dct.AddKeyString(str.c_str(), P(1), &ulSlot7), 1);
    ASSERT_EQ(dct.CheckIndex(), 1);
    ASSERT_EQ(dct.Detach(nullptr), 1);  // the first entry of the key
    ASSERT_EQ(dct.CheckIndex(), 1);
    EXPECT_EQ(dct.FindKeyString(str.c_str(), &ulSlot7), P(1));
    EXPECT_EQ(dct._get_pdaLast()->_get_szKey(), std::string_view(str));
    EXPECT_EQ(dct.DetachKeyString(str.c_str(), &ulSlot7), 1);
  }
  EXPECT_EQ(dct.Length(), vstr.size());
  ASSERT_EQ(dct.CheckIndex(), 1);
}

// An entry and its slot-list bucket share one block: holding either part
// past the removal keeps that part usable, and the block goes with the last
// part (the fixture checks that every object is gone; the sanitizer build
// would report a part used after its block was freed). Entries made outside
// a dictionary, on the heap or of a larger derived class, are counted too.
TEST_F(DictTest, EntryAndBucketOutliveEachOther) {
  struct Case {
    const char* szName;
    bool bHoldEntry;
    bool bHoldBucket;
  };
  const Case rgCase[] = {{"entry held", true, false},
                         {"bucket held", false, true},
                         {"both held", true, true},
                         {"neither", false, false}};
  for (const Case& c : rgCase) {
    SCOPED_TRACE(c.szName);
    CPDictionary dct;
    dct.AddKeyString("held", P(1));
    dct.AddKeyString("other", P(2));
    Iterator* pit = dct.GetIterator();
    pit->gotoTop();
    while (static_cast<CPDictionaryAssociation*>(pit->retrieve())->GetValue() != P(1))
      pit->gotoNext();
    auto* pda = static_cast<CPDictionaryAssociation*>(pit->retrieve());
    CPInternalContainer* pbkt = pit->retrieveInternalContainer();
    delete pit;
    ASSERT_EQ(pbkt->_get_pvTheData(), pda);
    if (c.bHoldEntry) pda->AddRef();
    if (c.bHoldBucket) pbkt->AddRef();
    ASSERT_EQ(dct.DetachKeyString("held"), 1);
    EXPECT_EQ(dct.FindKeyString("other"), P(2));
    dct.AddKeyString("after", P(3));  // may reuse freed blocks
    if (c.bHoldEntry) {
      EXPECT_STREQ(pda->_get_szKey(), "held");
      EXPECT_EQ(pda->_get_nRefCount(), 1);
    }
    if (c.bHoldBucket) {
      EXPECT_EQ(pbkt->_get_nRefCount(), 1);
      EXPECT_EQ(pbkt->_get_pvTheData(), static_cast<void*>(pda));
    }
    // Released in both orders across the cases.
    if (c.bHoldBucket) pbkt->Release();
    if (c.bHoldEntry) pda->Release();
    EXPECT_EQ(dct.FindKeyString("after"), P(3));
  }
  auto* pdaHeap = new CPDictionaryAssociation();
  pdaHeap->AddRef();
  pdaHeap->SetKeyString("alone");
  EXPECT_STREQ(pdaHeap->_get_szKey(), "alone");
  pdaHeap->Release();
  struct BigEntry : CPDictionaryAssociation {
    char rgcMore[64] = {};
  };
  auto* pdaBig = new BigEntry();
  pdaBig->AddRef();
  pdaBig->SetKeyCardinal(3);
  EXPECT_EQ(pdaBig->GetKeyCardinal(), 3ul);
  pdaBig->Release();
}

TEST_F(DictTest, HashTableIsAListWithATable) {
  CPHashTable ht;
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(ht._get_rgulTable()[i][0], 0u);
    EXPECT_EQ(ht._get_rgulTable()[i][1], 0u);
  }
  ht.Add(P(1));
  ht.Add(P(2));
  EXPECT_EQ(ht.RetrieveIDX(1), P(2));
  CPCollection* pcl = ht.CreateInstance();
  EXPECT_NE(dynamic_cast<CPHashTable*>(pcl), nullptr);
  delete pcl;
  IterationState* pits = ht.CreateIterationState();
  EXPECT_NE(dynamic_cast<ListIterationState*>(pits), nullptr);
  delete pits;
  Iterator it(ht.CreateIterationState());
  CPCollection* pclAll = it.allThat(coll_test::IsValue, &rgn[2]);
  ASSERT_NE(dynamic_cast<CPHashTable*>(pclAll), nullptr);
  EXPECT_EQ(pclAll->Length(), 1u);
  delete pclAll;
}

using DictDeathTest = DictTest;

TEST_F(DictDeathTest, UnsupportedSearchesAndMissingKillFunctions) {
  EXPECT_EXIT(CPDictionary().NextThat(coll_test::IsValue, nullptr), ::testing::ExitedWithCode(204),
              "cpcoll/cpdict  Line [0-9]+ : 1==0");
  EXPECT_EXIT(CPDictionary().NextThatInternalContainer(KeyIsNum, nullptr),
              ::testing::ExitedWithCode(204), "cpcoll/cpdict  Line [0-9]+ : 1==0");
  EXPECT_EXIT(CPDictionary().DestroyAll(nullptr), ::testing::ExitedWithCode(204),
              "cpcoll/cpdict  Line [0-9]+ : pfnKillFunc !=0");
  EXPECT_EXIT(CPDictionary().Destroy(nullptr, nullptr), ::testing::ExitedWithCode(204),
              "cpcoll/cpdict  Line [0-9]+ : pfnKillFunc!=0");
}

}  // namespace

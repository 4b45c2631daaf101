#include "app/stores/recentlist.h"

#include <cstring>
#include <vector>

#include <palladin/util/pstring.h>

namespace corvane::vantrel {

using namespace palladin;

using corvane::platform::kRegInvalidParameter;
using corvane::platform::kRegSuccess;
using corvane::platform::kRegSz;
using corvane::platform::RegKey;
using corvane::platform::RegRoot;
using corvane::platform::RegStatus;
using corvane::platform::RegTransaction;

namespace {

// The rewrite operations read a slot into 256 bytes: a text that does not
// fit with its terminator reads as empty.
constexpr uint32_t kRewriteBufferSize = kMaxEntryLength + 1;
// How long a rewrite waits for another writer's lock before it gives up
// with kRegBusy: the user-interface thread must not freeze behind a long
// import.
constexpr int32_t kWriteLockWaitMs = 2000;

std::string SlotName(const char* szPrefix, int n) {
  std::string strName(szPrefix ? szPrefix : "");
  strName.push_back(static_cast<char>('0' + n));
  return strName;
}

// Reads one slot into a buffer of cbBuffer bytes. The text is the data up to
// its first NUL byte. Returns false (and leaves *pstr alone) when the value
// is absent, unreadable or larger than the buffer.
bool ReadSlot(const RegKey& key, const std::string& strName, uint32_t cbBuffer, std::string* pstr) {
  std::vector<char> buf(cbBuffer);
  uint32_t cb = cbBuffer;
  uint32_t nType = 0;
  if (key.QueryValue(strName, &nType, buf.data(), &cb) != kRegSuccess) return false;
  if (cb > cbBuffer) return false;
  size_t n = 0;
  while (n < cb && buf[n] != '\0') ++n;
  pstr->assign(buf.data(), n);
  return true;
}

// The five slot texts as the rewrite operations see them.
RecentSlots ReadForRewrite(const RegKey& key, const char* szPrefix) {
  RecentSlots slots;
  for (int n = 0; n < kRecentListSlots; ++n) {
    std::string str;
    if (ReadSlot(key, SlotName(szPrefix, n), kRewriteBufferSize, &str) &&
        str.size() <= kMaxEntryLength)
      slots[static_cast<size_t>(n)] = std::move(str);
  }
  return slots;
}

// Writes the kept texts to slots 0.. and the one-byte empty text after them.
// Stops at the first failed write (the caller rolls the transaction back).
RegStatus WriteSlots(RegKey& key, const char* szPrefix, const std::vector<std::string>& vKept) {
  static const char kTerminator = '\0';
  for (int n = 0; n < kRecentListSlots; ++n) {
    RegStatus st;
    if (static_cast<size_t>(n) < vKept.size()) {
      const std::string& str = vKept[static_cast<size_t>(n)];
      st = key.SetValue(SlotName(szPrefix, n), kRegSz, str.data(),
                        static_cast<uint32_t>(str.size()));
    } else {
      st = key.SetValue(SlotName(szPrefix, n), kRegSz, &kTerminator, 1);
    }
    if (st != kRegSuccess) return st;
  }
  return kRegSuccess;
}

// An exact byte-string set: empty texts are texts like any other.
class SeenSet {
 public:
  // Adds str; false when it was there already.
  bool Insert(const std::string& str) {
    for (const std::string& s : vSeen_)
      if (s == str) return false;
    vSeen_.push_back(str);
    return true;
  }

 private:
  std::vector<std::string> vSeen_;
};

// Letters A to Z to lower case; every other byte as it is.
std::string FoldAsciiCase(const std::string& str) {
  std::string strOut(str);
  for (char& c : strOut)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return strOut;
}

// The texts a removal keeps, in order. The seen set starts with the prefix
// itself, so a slot whose text is exactly the prefix is dropped as well.
std::vector<std::string> ApplyRemove(const char* szPrefix, const RecentSlots& slots,
                                     const std::string& strEntry) {
  std::vector<std::string> vKept;
  SeenSet seen;
  seen.Insert(szPrefix ? szPrefix : "");
  for (const std::string& str : slots) {
    if (str == strEntry) continue;
    if (!seen.Insert(str)) continue;
    vKept.push_back(str);
  }
  return vKept;
}

// The texts an addition keeps, given the list after the removal of the
// entry (what a fresh read of the slots would give).
std::vector<std::string> ApplyAdd(const char* szPrefix,
                                  const std::vector<std::string>& vAfterRemove,
                                  const std::string& strEntry) {
  RecentSlots slots;  // the slots as read back: kept texts, then empty ones
  for (size_t n = 0; n < vAfterRemove.size() && n < slots.size(); ++n) slots[n] = vAfterRemove[n];
  for (size_t n = slots.size() - 1; n > 0; --n) slots[n] = slots[n - 1];
  slots[0] = strEntry;

  std::vector<std::string> vKept;
  SeenSet seen;
  seen.Insert(szPrefix ? szPrefix : "");  // unfolded, as the keys are compared folded
  for (const std::string& str : slots) {
    if (!seen.Insert(FoldAsciiCase(str))) continue;
    vKept.push_back(str);
  }
  return vKept;
}

// Runs fn(key) on the list key inside one write transaction of the current
// user's store (creating the key) and commits when fn succeeds. A store
// that another writer keeps locked longer than kWriteLockWaitMs answers
// kRegBusy.
template <typename Fn>
RegStatus InWriteTransaction(Fn fn) {
  corvane::platform::RegBusyTimeoutScope busyTimeout(kWriteLockWaitMs);
  RegTransaction txn(RegRoot::kCurrentUser);
  RegStatus st = txn.status();
  if (st != kRegSuccess) return st;
  RegKey key;
  st = RegKey::Create(RegRoot::kCurrentUser, kRecentListKey, &key);
  if (st == kRegSuccess) st = fn(key);
  key.Close();
  if (st == kRegSuccess) st = txn.Commit();
  return st;
}

}  // namespace

RegStatus ReadRecentList(const char* szPrefix, RecentSlots* pSlots) {
  if (pSlots == nullptr) return kRegInvalidParameter;
  RecentSlots slots;
  // One read snapshot: it never waits for a writer and creates nothing. A
  // store or key that does not exist yet is an empty list.
  RegTransaction txn(RegRoot::kCurrentUser, corvane::platform::RegTxnMode::kRead);
  RegStatus st = txn.status();
  RegKey key;
  if (st == kRegSuccess) st = RegKey::Open(RegRoot::kCurrentUser, kRecentListKey, &key);
  if (st == kRegSuccess) {
    for (int n = 0; n < kRecentListSlots; ++n) {
      std::string str;
      // The display read: 510 bytes at most.
      if (ReadSlot(key, SlotName(szPrefix, n), kMaxDisplayLength, &str))
        slots[static_cast<size_t>(n)] = std::move(str);
    }
  }
  key.Close();
  if (st == corvane::platform::kRegFileNotFound) st = kRegSuccess;
  if (st == kRegSuccess) *pSlots = std::move(slots);
  return st;
}

RegStatus ReadRecentList(const char* szPrefix, CPString* pstrList) {
  if (pstrList == nullptr) return kRegInvalidParameter;
  RecentSlots slots;
  RegStatus st = ReadRecentList(szPrefix, &slots);
  if (st != kRegSuccess) return st;
  for (int n = 0; n < kRecentListSlots; ++n) {
    const std::string& str = slots[static_cast<size_t>(n)];
    pstrList[n].Clear();
    if (!str.empty()) pstrList[n].Copy(str.c_str());
  }
  return kRegSuccess;
}

RegStatus AddToRecentList(const char* szPrefix, const char* szEntry) {
  std::string strEntry(szEntry ? szEntry : "");
  if (strEntry.size() > kMaxEntryLength) return kRegInvalidParameter;
  return InWriteTransaction([&](RegKey& key) {
    std::vector<std::string> vKept = ApplyAdd(
        szPrefix, ApplyRemove(szPrefix, ReadForRewrite(key, szPrefix), strEntry), strEntry);
    return WriteSlots(key, szPrefix, vKept);
  });
}

RegStatus RemoveFromRecentList(const char* szPrefix, const char* szEntry) {
  std::string strEntry(szEntry ? szEntry : "");
  return InWriteTransaction([&](RegKey& key) {
    return WriteSlots(key, szPrefix,
                      ApplyRemove(szPrefix, ReadForRewrite(key, szPrefix), strEntry));
  });
}

std::string JoinRecentEntry(const char* szPath, const char* szTitle) {
  std::string strEntry(szPath ? szPath : "");
  if (szTitle != nullptr && *szTitle != '\0') {
    strEntry.push_back('|');
    strEntry.append(szTitle);
  }
  return strEntry;
}

RegStatus ReadRecentApps(CPString* pstrList) {
  return ReadRecentList(kRecentAppsPrefix, pstrList);
}
RegStatus ReadRecentDocs(CPString* pstrList) {
  return ReadRecentList(kRecentDocsPrefix, pstrList);
}
RegStatus ReadFavorites(CPString* pstrList) {
  return ReadRecentList(kFavoritesPrefix, pstrList);
}

RegStatus AddRecentApp(const char* szPath, const char* szTitle) {
  return AddToRecentList(kRecentAppsPrefix, JoinRecentEntry(szPath, szTitle).c_str());
}
RegStatus AddFavorite(const char* szPath, const char* szTitle) {
  return AddToRecentList(kFavoritesPrefix, JoinRecentEntry(szPath, szTitle).c_str());
}
RegStatus RemoveRecentApp(const char* szPath, const char* szTitle) {
  return RemoveFromRecentList(kRecentAppsPrefix, JoinRecentEntry(szPath, szTitle).c_str());
}
RegStatus AddRecentDoc(const char* szEntry) {
  return AddToRecentList(kRecentDocsPrefix, szEntry);
}
RegStatus RemoveRecentDoc(const char* szEntry) {
  return RemoveFromRecentList(kRecentDocsPrefix, szEntry);
}
RegStatus RemoveFavorite(const char* szEntry) {
  return RemoveFromRecentList(kFavoritesPrefix, szEntry);
}

}  // namespace corvane::vantrel

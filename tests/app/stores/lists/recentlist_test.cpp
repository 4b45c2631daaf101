// The list store: exact slot bytes after every kind of rewrite, the display
// read, the named operations, and several processes writing at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <palladin/util/pstring.h>

#include "app/stores/recentlist.h"
#include "scoped_env.h"

using namespace corvane::vantrel;

using namespace palladin;

namespace {

using corvane::platform::kRegBinary;
using corvane::platform::kRegFileNotFound;
using corvane::platform::kRegInvalidParameter;
using corvane::platform::kRegSuccess;
using corvane::platform::kRegSz;
using corvane::platform::RegKey;
using corvane::platform::RegRoot;
using corvane::platform::RegTransaction;

// A slot as stored: absent, or the exact bytes of the value.
using Raw = std::optional<std::string>;
// No value under the slot name at all.
const Raw kAbsent = std::nullopt;
const Raw kNul = std::string(1, '\0');  // the one-byte empty text
const Raw kZero = std::string();        // a zero-length value

// Slot names are the prefix followed by the decimal index; for example, prefix "RecentApps" and 0
// give "RecentApps0", the name the child process writes below.
std::string SlotName(const char* szPrefix, int n) {
  return szPrefix + std::to_string(n);
}

// Stores each slot's bytes exactly as given, with no terminator added, and deletes the absent
// ones; vSlots must hold at least kRecentListSlots entries. An ASSERT that fails here returns only
// from this helper, not from the test.
void SetSlots(const char* szPrefix, const std::vector<Raw>& vSlots, uint32_t nType = kRegSz) {
  RegKey key;
  ASSERT_EQ(RegKey::Create(RegRoot::kCurrentUser, kRecentListKey, &key), kRegSuccess);
  for (int n = 0; n < kRecentListSlots; ++n) {
    const Raw& raw = vSlots[static_cast<size_t>(n)];
    if (raw)
      ASSERT_EQ(key.SetValue(SlotName(szPrefix, n), nType, raw->data(),
                             static_cast<uint32_t>(raw->size())),
                kRegSuccess);
    else
      key.DeleteValue(SlotName(szPrefix, n));
  }
}

// A missing list key reads as all slots absent. Values come back byte for byte, so a stored
// terminator or an embedded NUL shows up in the compare, and every rewritten slot must have the
// text type.
std::vector<Raw> GetSlots(const char* szPrefix) {
  std::vector<Raw> vSlots;
  RegKey key;
  if (RegKey::Open(RegRoot::kCurrentUser, kRecentListKey, &key) != kRegSuccess)
    return std::vector<Raw>(kRecentListSlots, kAbsent);
  for (int n = 0; n < kRecentListSlots; ++n) {
    uint32_t nType = 0;
    std::vector<uint8_t> data;
    if (key.QueryValue(SlotName(szPrefix, n), &nType, &data) == kRegSuccess) {
      EXPECT_EQ(nType, kRegSz) << SlotName(szPrefix, n);
      vSlots.emplace_back(std::string(data.begin(), data.end()));
    } else {
      vSlots.push_back(kAbsent);
    }
  }
  return vSlots;
}

// Spells out the three empty forms, which would otherwise print alike, and shortens values over 40
// bytes to their first 20 bytes plus the length; for example, k300 prints as twenty L's followed
// by ...(300).
std::string Printable(const std::vector<Raw>& v) {
  std::string str;
  for (const Raw& raw : v) {
    if (!raw)
      str += "<absent>";
    else if (*raw == std::string(1, '\0'))
      str += "<nul>";
    else if (raw->empty())
      str += "<zero>";
    else
      str += "\"" +
             (raw->size() > 40 ? raw->substr(0, 20) + "...(" + std::to_string(raw->size()) + ")"
                               : *raw) +
             "\"";
    str += " ";
  }
  return str;
}

// Lengths around the stored limit: 300 and 256 are over it, and 255 is the longest kept, as the
// rows below show.
const std::string k300(300, 'L');
const std::string k255(255, 'M');
const std::string k256(256, 'N');

// One rewrite: the five slots before, an add or a remove of strEntry, and the exact five slots
// expected after.
struct RewriteCase {
  const char* szName;
  std::vector<Raw> vBefore;
  bool bAdd;  // else remove
  std::string strEntry;
  std::vector<Raw> vAfter;
};

class Rewrite : public testing::TestWithParam<RewriteCase> {
 protected:
  corvane_test::ScopedCorvaneEnv env_;
};

TEST_P(Rewrite, LeavesExactlyTheseBytes) {
  const RewriteCase& c = GetParam();
  // The favourites list is seeded with one entry, so a rewrite that reached another prefix would
  // show in the last check.
  SetSlots(kRecentAppsPrefix, c.vBefore);
  SetSlots(kFavoritesPrefix, {"other", kAbsent, kAbsent, kAbsent, kAbsent});
  if (c.bAdd)
    ASSERT_EQ(AddToRecentList(kRecentAppsPrefix, c.strEntry.c_str()), kRegSuccess);
  else
    ASSERT_EQ(RemoveFromRecentList(kRecentAppsPrefix, c.strEntry.c_str()), kRegSuccess);
  std::vector<Raw> vGot = GetSlots(kRecentAppsPrefix);
  EXPECT_EQ(vGot, c.vAfter) << "got: " << Printable(vGot) << "\nwant: " << Printable(c.vAfter);
  // Other lists are not touched.
  EXPECT_EQ(GetSlots(kFavoritesPrefix),
            (std::vector<Raw>{"other", kAbsent, kAbsent, kAbsent, kAbsent}));
}

// Read across the rows, every rewrite keeps the surviving entries in order, writes the first
// empty, absent or over-long slot as one zero-length value, drops later empties and duplicates,
// and pads the end with one-NUL values. Add moves an exact copy to the front; otherwise it shifts
// out the last slot and then drops copies differing only in ASCII case. Remove compares exactly.
// Example, AddTreatsNulAndZeroLengthAsEmpty: b goes before <nul> <zero> a; the first empty becomes
// <zero> and the second is dropped, giving b <zero> a <nul> <nul>.
INSTANTIATE_TEST_SUITE_P(
    ListStore, Rewrite,
    testing::Values(RewriteCase{"AddToEmptyList",
                                {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
                                true,
                                "C:\\a.exe|A",
                                {"C:\\a.exe|A", kZero, kNul, kNul, kNul}},
                    RewriteCase{"SixthDistinctEntryDropsSlot4",
                                {"e1", "e2", "e3", "e4", "e5"},
                                true,
                                "e6",
                                {"e6", "e1", "e2", "e3", "e4"}},
                    RewriteCase{"AddFoldsCaseAndKeepsTheNewSpelling",
                                {"a", "b", "c:\\x.exe", "d", "e"},
                                true,
                                "C:\\X.EXE",
                                {"C:\\X.EXE", "a", "b", "d", kNul}},  // the shift drops "e"
                    RewriteCase{"AddOfEntryInSlot3MovesItToTheFront",
                                {"a", "b", "c", "d", "e"},
                                true,
                                "d",
                                {"d", "a", "b", "c", "e"}},
                    RewriteCase{"AddDropsLaterCaseDuplicatesOfOtherEntries",
                                {"a", "B", "b", "A", kAbsent},
                                true,
                                "n",
                                {"n", "a", "B", kNul, kNul}},
                    RewriteCase{"AddFoldsOnlyAsciiLetters",
                                {"\xE0.exe", "\xC3\xA4.exe", kAbsent, kAbsent, kAbsent},
                                true,
                                "\xC0.exe",
                                {"\xC0.exe", "\xE0.exe", "\xC3\xA4.exe", kZero, kNul}},
                    RewriteCase{"AddTreatsNulAndZeroLengthAsEmpty",
                                {kNul, kZero, "a", kAbsent, kAbsent},
                                true,
                                "b",
                                {"b", kZero, "a", kNul, kNul}},
                    RewriteCase{"AddDropsAnOverLongStoredEntry",
                                {k300, "a", kAbsent, kAbsent, kAbsent},
                                true,
                                "b",
                                {"b", kZero, "a", kNul, kNul}},
                    RewriteCase{"AddKeepsAnEntryOf255Characters",
                                {"a", kAbsent, kAbsent, kAbsent, kAbsent},
                                true,
                                k255,
                                {k255, "a", kZero, kNul, kNul}},
                    RewriteCase{"AddOfEmptyEntryPutsAnEmptySlotFirst",
                                {"a", kAbsent, "b", kAbsent, kAbsent},
                                true,
                                "",
                                {kZero, "a", "b", kNul, kNul}},
                    RewriteCase{"RemoveIsCaseSensitiveButRewritesAllSlots",
                                {"C:\\B.EXE", "a", kAbsent, kAbsent, kAbsent},
                                false,
                                "C:\\b.exe",
                                {"C:\\B.EXE", "a", kZero, kNul, kNul}},
                    RewriteCase{"RemoveDropsEveryCopy",
                                {"a", "x", "b", "x", "c"},
                                false,
                                "x",
                                {"a", "b", "c", kNul, kNul}},
                    RewriteCase{"RemoveKeepsAnEditedEmptySlot",
                                {"a", kZero, "b", "c", "d"},
                                false,
                                "c",
                                {"a", kZero, "b", "d", kNul}},
                    RewriteCase{"RemoveDropsLaterExactDuplicates",
                                {"a", "b", "a", "c", "b"},
                                false,
                                "zzz",
                                {"a", "b", "c", kNul, kNul}},
                    RewriteCase{"RemoveDropsAnOverLongStoredEntry",
                                {"a", k300, "b", kAbsent, kAbsent},
                                false,
                                "zzz",
                                {"a", kZero, "b", kNul, kNul}},
                    RewriteCase{"RemoveReadsTextUpToTheFirstNul",
                                {std::string("abc\0def", 7), "abc", "x", kAbsent, kAbsent},
                                false,
                                "x",
                                {"abc", kZero, kNul, kNul, kNul}},
                    RewriteCase{"RemoveKeeps255CharactersWithTerminator",
                                {k255 + std::string(1, '\0'), k256, "a", kAbsent, kAbsent},
                                false,
                                "zzz",
                                {k255, kZero, "a", kNul, kNul}},
                    RewriteCase{"RemoveDropsAnEntryThatEqualsThePrefix",
                                {"RecentApps", "a", "b", kAbsent, kAbsent},
                                false,
                                "a",
                                {"b", kZero, kNul, kNul, kNul}},
                    RewriteCase{"AddKeepsAnEntryThatEqualsThePrefixLowerCase",
                                {"recentapps", kAbsent, kAbsent, kAbsent, kAbsent},
                                true,
                                "x",
                                {"x", "recentapps", kZero, kNul, kNul}}),
    [](const testing::TestParamInfo<RewriteCase>& info) { return info.param.szName; });

class ListStore : public testing::Test {
 protected:
  corvane_test::ScopedCorvaneEnv env_;
};

// Over-long entries are refused with kRegInvalidParameter before any slot is written, so
// RecentDocs keeps its bytes and the other two lists are never created; for AddRecentApp the
// length is counted after joining path, '|' and title.
TEST_F(ListStore, AnEntryLongerThan255IsNeverStored) {
  SetSlots(kRecentDocsPrefix, {"a", "b", kAbsent, kAbsent, kAbsent});
  const std::vector<Raw> vBefore = GetSlots(kRecentDocsPrefix);
  EXPECT_EQ(AddRecentDoc(k256.c_str()), kRegInvalidParameter);
  EXPECT_EQ(AddRecentApp(std::string(200, 'p').c_str(), std::string(55, 't').c_str()),
            kRegInvalidParameter);  // 200 + "|" + 55 = 256
  EXPECT_EQ(AddFavorite(std::string(5000, 'p').c_str(), "t"), kRegInvalidParameter);
  EXPECT_EQ(GetSlots(kRecentDocsPrefix), vBefore);
  EXPECT_EQ(GetSlots(kRecentAppsPrefix), std::vector<Raw>(5, kAbsent));
  EXPECT_EQ(GetSlots(kFavoritesPrefix), std::vector<Raw>(5, kAbsent));
  // 254 + "|" + "t" is 256 as well; 253 + "|" + "t" fits.
  EXPECT_EQ(AddRecentApp(std::string(254, 'p').c_str(), "t"), kRegInvalidParameter);
  EXPECT_EQ(AddRecentApp(std::string(253, 'p').c_str(), "t"), kRegSuccess);
  // The 253 + 2 = 255 bytes are stored as they are, with no terminator in the value.
  EXPECT_EQ(GetSlots(kRecentAppsPrefix)[0], std::string(253, 'p') + "|t");
}

// pfn is a captureless lambda, converted to a plain function pointer, that calls one named
// operation; szPrefix names the only list it may change.
struct NamedCase {
  const char* szName;
  corvane::platform::RegStatus (*pfn)();
  const char* szPrefix;
  std::vector<Raw> vAfter;
};

class NamedOperation : public testing::TestWithParam<NamedCase> {
 protected:
  corvane_test::ScopedCorvaneEnv env_;
};

// All three lists start with the same slots, so a write to the wrong list, or a write that was
// missed, shows up as a difference.
TEST_P(NamedOperation, JoinsAndPicksItsList) {
  const NamedCase& c = GetParam();
  for (const char* szPrefix : {kRecentAppsPrefix, kRecentDocsPrefix, kFavoritesPrefix})
    SetSlots(szPrefix, {"C:\\x.exe|X", "C:\\x.exe", "d|e", kAbsent, kAbsent});
  ASSERT_EQ(c.pfn(), kRegSuccess);
  for (const char* szPrefix : {kRecentAppsPrefix, kRecentDocsPrefix, kFavoritesPrefix}) {
    SCOPED_TRACE(szPrefix);
    if (std::string(szPrefix) == c.szPrefix)
      EXPECT_EQ(GetSlots(szPrefix), c.vAfter) << Printable(GetSlots(szPrefix));
    else
      EXPECT_EQ(GetSlots(szPrefix),
                (std::vector<Raw>{"C:\\x.exe|X", "C:\\x.exe", "d|e", kAbsent, kAbsent}));
  }
}

// The App and Favorite adds and RemoveRecentApp join path and title with '|', and an empty or
// missing title gives the path alone; the Doc calls and RemoveFavorite take their text unchanged.
// Removes are exact: removing C:\x.exe with X leaves the bare C:\x.exe, and an empty title removes
// only that bare path. After an add, the trailing absent slot becomes the zero-length one.
INSTANTIATE_TEST_SUITE_P(
    ListStore, NamedOperation,
    testing::Values(NamedCase{"AddRecentAppWithTitle",
                              [] { return AddRecentApp("C:\\p.exe", "P"); },
                              kRecentAppsPrefix,
                              {"C:\\p.exe|P", "C:\\x.exe|X", "C:\\x.exe", "d|e", kZero}},
                    NamedCase{"AddRecentAppEmptyTitleStoresPathAlone",
                              [] { return AddRecentApp("C:\\p.exe", ""); },
                              kRecentAppsPrefix,
                              {"C:\\p.exe", "C:\\x.exe|X", "C:\\x.exe", "d|e", kZero}},
                    NamedCase{"AddRecentAppNoTitle",
                              [] { return AddRecentApp("C:\\p.exe"); },
                              kRecentAppsPrefix,
                              {"C:\\p.exe", "C:\\x.exe|X", "C:\\x.exe", "d|e", kZero}},
                    NamedCase{"AddFavoriteWithTitle",
                              [] { return AddFavorite("C:\\f", "F"); },
                              kFavoritesPrefix,
                              {"C:\\f|F", "C:\\x.exe|X", "C:\\x.exe", "d|e", kZero}},
                    NamedCase{"AddRecentDocUnchanged",
                              [] { return AddRecentDoc("n.exe|C:\\a.txt"); },
                              kRecentDocsPrefix,
                              {"n.exe|C:\\a.txt", "C:\\x.exe|X", "C:\\x.exe", "d|e", kZero}},
                    NamedCase{"RemoveRecentAppJoins",
                              [] { return RemoveRecentApp("C:\\x.exe", "X"); },
                              kRecentAppsPrefix,
                              {"C:\\x.exe", "d|e", kZero, kNul, kNul}},
                    NamedCase{"RemoveRecentAppPathAlone",
                              [] { return RemoveRecentApp("C:\\x.exe", ""); },
                              kRecentAppsPrefix,
                              {"C:\\x.exe|X", "d|e", kZero, kNul, kNul}},
                    NamedCase{"RemoveRecentDocUnchanged",
                              [] { return RemoveRecentDoc("d|e"); },
                              kRecentDocsPrefix,
                              {"C:\\x.exe|X", "C:\\x.exe", kZero, kNul, kNul}},
                    NamedCase{"RemoveFavoriteUnchanged",
                              [] { return RemoveFavorite("C:\\x.exe|X"); },
                              kFavoritesPrefix,
                              {"C:\\x.exe", "d|e", kZero, kNul, kNul}}),
    [](const testing::TestParamInfo<NamedCase>& info) { return info.param.szName; });

// The display read fills all five slots and overwrites "junk". Absent, one-NUL and zero-length
// values read as "", and text stops at the first NUL ("ab\0cd" gives "ab"). Entries longer than a
// rewrite keeps still show: the second set reads 510 characters, while 511 read as "".
TEST_F(ListStore, DisplayReadShowsLongEntriesAndTreatsEmptyFormsAlike) {
  const std::string k510(510, 'D');
  SetSlots(kRecentDocsPrefix, {k300, kNul, kZero, std::string("ab\0cd", 5), kAbsent});
  RecentSlots slots;
  slots.fill("junk");
  ASSERT_EQ(ReadRecentList(kRecentDocsPrefix, &slots), kRegSuccess);
  EXPECT_EQ(slots, (RecentSlots{k300, "", "", "ab", ""}));

  SetSlots(kRecentDocsPrefix, {k510, std::string(511, 'E'), kAbsent, kAbsent, kAbsent});
  ASSERT_EQ(ReadRecentList(kRecentDocsPrefix, &slots), kRegSuccess);
  EXPECT_EQ(slots, (RecentSlots{k510, "", "", "", ""}));

  // Any value type is read as text.
  SetSlots(kRecentAppsPrefix, {"bin", kAbsent, kAbsent, kAbsent, kAbsent}, kRegBinary);
  ASSERT_EQ(ReadRecentList(kRecentAppsPrefix, &slots), kRegSuccess);
  EXPECT_EQ(slots[0], "bin");
}

// Every slot is preset to "x", so the checks show that the read overwrites each one, including the
// one-NUL slot 3 and the absent slot 4, leaving them empty with length 0.
TEST_F(ListStore, ReadIntoCPStringsClearsEverySlot) {
  SetSlots(kFavoritesPrefix, {"C:\\f|F", kAbsent, "g", kNul, kAbsent});
  CPString astr[5] = {"x", "x", "x", "x", "x"};
  ASSERT_EQ(ReadFavorites(astr), kRegSuccess);
  EXPECT_STREQ(astr[0]._get_szBuffer(), "C:\\f|F");
  EXPECT_STREQ(astr[1]._get_szBuffer(), "");
  EXPECT_STREQ(astr[2]._get_szBuffer(), "g");
  EXPECT_STREQ(astr[3]._get_szBuffer(), "");
  EXPECT_STREQ(astr[4]._get_szBuffer(), "");
  EXPECT_EQ(astr[4].Length(), 0u);

  // A new user: the read gives five empty slots and creates nothing.
  corvane_test::TempDir fresh;
  // An empty registry folder: the read still succeeds with five empty strings and leaves the
  // folder empty.
  corvane_test::ScopedSetEnv registry("CORVANE_REGISTRY_DIR", fresh.str());
  CPString astrApps[5] = {"x", "x", "x", "x", "x"};
  ASSERT_EQ(ReadRecentApps(astrApps), kRegSuccess);
  for (const CPString& str : astrApps) EXPECT_EQ(str.Length(), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(fresh.path()));
  // A store without the list key: the same, and the key is not created.
  RegKey other;
  // The store now exists but has no list key, and the read must not create that key.
  ASSERT_EQ(RegKey::Create(RegRoot::kCurrentUser, "Software\\Other", &other), kRegSuccess);
  ASSERT_EQ(ReadRecentApps(astrApps), kRegSuccess);
  RegKey key;
  EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, kRecentListKey, &key), kRegFileNotFound);
}

// While another process holds a write transaction of the store for 2 s (a
// long import, say), the display read completes at once with the committed
// list, and a rewrite gives up after its short bound with kRegBusy instead
// of freezing the caller.
TEST_F(ListStore, ReadsDoNotWaitForAWriterAndWritesGiveUpSoon) {
  // The child opens a transaction, writes RecentApps0 inside it, signals the parent through the
  // pipe, and keeps the transaction open while it sleeps. The parent's reads and its add must all
  // finish within that time, which the WNOHANG checks prove.
  ASSERT_EQ(AddRecentApp("C:\\before.exe", "B"), kRegSuccess);
  int aPipe[2];
  ASSERT_EQ(pipe2(aPipe, O_CLOEXEC), 0);
  // Flushed before fork so that stdio buffers are not written out twice, once by each process.
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(aPipe[0]);
    RegTransaction tx(RegRoot::kCurrentUser);
    RegKey key;
    // Exit codes 1 to 3 tell which child step failed; _exit leaves without running exit handlers
    // or flushing stdio in the child.
    if (tx.status() != kRegSuccess ||
        RegKey::Create(RegRoot::kCurrentUser, kRecentListKey, &key) != kRegSuccess ||
        key.SetValue("RecentApps0", kRegSz, "C:\\during.exe", 13) != kRegSuccess)
      _exit(1);
    char c = 'h';
    if (write(aPipe[1], &c, 1) != 1) _exit(2);
    usleep(3'000'000);
    _exit(tx.Commit() == kRegSuccess ? 0 : 3);
  }
  close(aPipe[1]);
  char c = 0;
  // Blocks until the child has written inside its open transaction, so every step after this runs
  // while that write is still uncommitted.
  ASSERT_EQ(read(aPipe[0], &c, 1), 1);
  close(aPipe[0]);

  RecentSlots slots;
  ASSERT_EQ(ReadRecentList(kRecentAppsPrefix, &slots), kRegSuccess);
  // The uncommitted C:\during.exe is not visible; both reads give the committed entry.
  EXPECT_EQ(slots[0], "C:\\before.exe|B");
  CPString astr[5];
  ASSERT_EQ(ReadRecentApps(astr), kRegSuccess);
  EXPECT_STREQ(astr[0]._get_szBuffer(), "C:\\before.exe|B");
  // waitpid with WNOHANG gives 0 while the child still runs, so the reads returned before its
  // commit.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the reads waited for the writer";

  // The add cannot get the store while the child holds it, and returns kRegBusy, again before the
  // child ends.
  EXPECT_EQ(AddRecentApp("C:\\later.exe", "L"), corvane::platform::kRegBusy);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the add waited for the writer to finish";

  int nStatus = 0;
  ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
  EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
  ASSERT_EQ(ReadRecentList(kRecentAppsPrefix, &slots), kRegSuccess);
  // After the commit, the child's raw RecentApps0 value is what the display read returns.
  EXPECT_EQ(slots[0], "C:\\during.exe");
}

// A missing store gives five empty slots; a store that cannot be opened is different: every call
// fails and leaves the caller's array and slots as they were.
TEST_F(ListStore, AStoreThatCannotBeOpenedLeavesTheArrayAndReportsIt) {
  // The registry folder is a plain file: nothing can be opened or created.
  corvane_test::TempDir dir;
  std::string strFile = (dir.path() / "not-a-folder").string();
  std::ofstream(strFile) << "x";
  corvane_test::ScopedSetEnv registry("CORVANE_REGISTRY_DIR", strFile);

  CPString astr[5] = {"a", "b", "c", "d", "e"};
  EXPECT_NE(ReadRecentDocs(astr), kRegSuccess);
  EXPECT_STREQ(astr[0]._get_szBuffer(), "a");
  EXPECT_STREQ(astr[4]._get_szBuffer(), "e");
  RecentSlots slots{"1", "2", "3", "4", "5"};
  EXPECT_NE(ReadRecentList(kRecentDocsPrefix, &slots), kRegSuccess);
  EXPECT_EQ(slots, (RecentSlots{"1", "2", "3", "4", "5"}));
  EXPECT_NE(AddRecentDoc("x"), kRegSuccess);
  EXPECT_NE(RemoveRecentDoc("x"), kRegSuccess);
}

// A null or empty title gives the path alone, and a null path gives an empty path before the '|'.
// A '|' inside either part is kept as it is, so a|b and c|d join to a|b|c|d.
TEST_F(ListStore, JoinRecentEntry) {
  EXPECT_EQ(JoinRecentEntry("C:\\a.exe", "A"), "C:\\a.exe|A");
  EXPECT_EQ(JoinRecentEntry("C:\\a.exe", ""), "C:\\a.exe");
  EXPECT_EQ(JoinRecentEntry("C:\\a.exe", nullptr), "C:\\a.exe");
  EXPECT_EQ(JoinRecentEntry(nullptr, "T"), "|T");
  EXPECT_EQ(JoinRecentEntry("a|b", "c|d"), "a|b|c|d");
}

// Four processes add 500 distinct entries each while this process reads
// the list again and again.
TEST_F(ListStore, ConcurrentWritersLoseNothingAndReadersNeverSeeATornList) {
  // Each writer adds only its own distinct paths, so any string that is not in written, or is seen
  // twice in one read, comes from a torn or mixed list.
  constexpr int kWriters = 4;
  constexpr int kAdds = 500;
  std::set<std::string> written;
  for (int p = 0; p < kWriters; ++p)
    for (int i = 0; i < kAdds; ++i)
      written.insert("C:\\w" + std::to_string(p) + "\\entry" + std::to_string(i) + ".exe|T");

  // Make the store exist before the writers race to create it.
  ASSERT_EQ(RemoveRecentApp("none"), kRegSuccess);

  // Each child runs only its own 500 adds and leaves through _exit, so it never continues this
  // loop; any add that fails, kRegBusy included, makes it exit with 1.
  std::vector<pid_t> vPids;
  for (int p = 0; p < kWriters; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int nFailed = 0;
      for (int i = 0; i < kAdds; ++i) {
        std::string strPath = "C:\\w" + std::to_string(p) + "\\entry" + std::to_string(i) + ".exe";
        if (AddRecentApp(strPath.c_str(), "T") != kRegSuccess) ++nFailed;
      }
      _exit(nFailed == 0 ? 0 : 1);
    }
    vPids.push_back(pid);
  }

  // Reads go on until waitpid(-1, ..., WNOHANG) has reaped every writer; a failed read is skipped,
  // but at least one read must succeed.
  int nReads = 0;
  int nRunning = kWriters;
  std::vector<std::string> vProblems;
  while (nRunning > 0) {
    RecentSlots slots;
    if (ReadRecentList(kRecentAppsPrefix, &slots) == kRegSuccess) {
      ++nReads;
      std::set<std::string> seen;
      for (const std::string& str : slots) {
        if (str.empty()) continue;
        if (!written.count(str)) vProblems.push_back("never written: " + str);
        if (!seen.insert(str).second) vProblems.push_back("duplicate: " + str);
      }
    }
    int nStatus = 0;
    pid_t pid = waitpid(-1, &nStatus, WNOHANG);
    if (pid > 0) {
      --nRunning;
      EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "writer " << pid;
    }
  }
  // The streamed message is evaluated only when the check fails, so vProblems[0] is read only when
  // it exists.
  EXPECT_TRUE(vProblems.empty()) << vProblems.size() << " problems, first: " << vProblems[0];
  EXPECT_GT(nReads, 0);

  RecentSlots slots;
  ASSERT_EQ(ReadRecentList(kRecentAppsPrefix, &slots), kRegSuccess);
  // With 2000 distinct entries added, the final list must be full: five different strings, none
  // empty and each one of those written.
  std::set<std::string> final(slots.begin(), slots.end());
  EXPECT_EQ(final.size(), 5u);
  for (const std::string& str : slots) EXPECT_EQ(written.count(str), 1u) << str;
  // The last entry of each writer was added after all its others; whatever
  // writer finished last has its last entry in slot 0 (nothing later came).
  bool bLastFound = false;
  // An entry from any writer is accepted, because which writer finishes last is not fixed.
  for (int p = 0; p < kWriters; ++p)
    bLastFound |= slots[0] == "C:\\w" + std::to_string(p) + "\\entry499.exe|T";
  EXPECT_TRUE(bLastFound) << slots[0];
}

}  // namespace

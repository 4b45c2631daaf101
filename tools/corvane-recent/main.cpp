// corvane-recent: shows and edits the toolbar's recent and favourite lists
// for the suite's other programs and for users.
//
//   corvane-recent [--notify] show apps|docs|favs
//   corvane-recent [--notify] add apps PATH [TITLE]
//   corvane-recent [--notify] add docs ENTRY
//   corvane-recent [--notify] add favs PATH [TITLE]
//   corvane-recent [--notify] remove apps PATH [TITLE]
//   corvane-recent [--notify] remove docs ENTRY
//   corvane-recent [--notify] remove favs ENTRY
//
// --notify sets the named event "Vantrel" after a successful change so that
// a running toolbar re-reads its list; without a running toolbar nothing
// happens. Exit status: 0 success, 1 the operation failed, 2 bad usage.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/stores/recentlist.h"
#include "platform/named_event.h"
#include "platform/registry.h"

using namespace palladin;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: corvane-recent [--notify] show apps|docs|favs\n"
    "       corvane-recent [--notify] add apps PATH [TITLE]\n"
    "       corvane-recent [--notify] add docs ENTRY\n"
    "       corvane-recent [--notify] add favs PATH [TITLE]\n"
    "       corvane-recent [--notify] remove apps PATH [TITLE]\n"
    "       corvane-recent [--notify] remove docs ENTRY\n"
    "       corvane-recent [--notify] remove favs ENTRY\n"
    "       corvane-recent --help\n";

const char kHelp[] =
    "\n"
    "Shows and edits the Lumora Toolbar's lists: recent applications (apps),\n"
    "recent documents (docs) and favourites (favs), five entries each, most\n"
    "recent first.\n"
    "\n"
    "  show     prints the five slots of a list, slot 0 first, one line each\n"
    "           (an empty line for an empty slot)\n"
    "  add      puts an entry at the front of a list; an entry is PATH, or\n"
    "           PATH|TITLE when a title is given; the same entry in other\n"
    "           letter case is replaced\n"
    "  remove   takes every slot holding exactly this entry out of a list\n"
    "\n"
    "  --notify after a successful change, make a running toolbar re-read\n"
    "           its list (nothing happens when no toolbar runs)\n"
    "\n"
    "An entry holds at most 255 characters and no line break.\n"
    "Exit status: 0 success, 1 failure, 2 bad usage.\n";

int Usage(const char* szProblem) {
  fprintf(stderr, "corvane-recent: %s\n%s", szProblem, kUsage);
  return kExitUsage;
}

// The value-name prefix of a list word; null for an unknown word.
const char* PrefixOf(const std::string& strList) {
  if (strList == "apps") return kRecentAppsPrefix;
  if (strList == "docs") return kRecentDocsPrefix;
  if (strList == "favs") return kFavoritesPrefix;
  return nullptr;
}

int Show(const char* szPrefix) {
  RecentSlots slots;
  corvane::platform::RegStatus st = ReadRecentList(szPrefix, &slots);
  if (st != corvane::platform::kRegSuccess) {
    fprintf(stderr, "corvane-recent: cannot read the list: %s\n",
            corvane::platform::RegStatusText(st));
    return kExitFailed;
  }
  for (const std::string& str : slots) {
    fwrite(str.data(), 1, str.size(), stdout);
    fputc('\n', stdout);
  }
  if (fflush(stdout) != 0) {
    fprintf(stderr, "corvane-recent: cannot write the list: %s\n", strerror(errno));
    return kExitFailed;
  }
  return kExitOk;
}

// Sets the refresh event when a toolbar holds it. Returns false only when a
// running toolbar could not be signalled.
bool NotifyToolbar() {
  int nErr = 0;
  std::unique_ptr<corvane::platform::Event> pEvent =
      corvane::platform::Event::OpenNamed(kVantrelEventName, &nErr);
  if (!pEvent) {
    if (nErr != ENOENT && nErr != 0)
      fprintf(stderr, "corvane-recent: warning: cannot open the toolbar's event: %s\n",
              strerror(nErr));
    return true;  // no toolbar runs: nothing to do
  }
  if (!pEvent->Set()) {
    fprintf(stderr, "corvane-recent: the list was changed, but the toolbar could not be told\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> vArgs(argv + 1, argv + argc);
  bool bNotify = false;
  size_t i = 0;
  for (; i < vArgs.size() && !vArgs[i].empty() && vArgs[i][0] == '-'; ++i) {
    if (vArgs[i] == "--help" || vArgs[i] == "-h") {
      fputs(kUsage, stdout);
      fputs(kHelp, stdout);
      return kExitOk;
    }
    if (vArgs[i] == "--notify") {
      bNotify = true;
      continue;
    }
    return Usage(("unknown option '" + vArgs[i] + "'").c_str());
  }
  if (i >= vArgs.size()) return Usage("missing command");
  const std::string strCommand = vArgs[i++];
  if (i >= vArgs.size()) return Usage("missing list (apps, docs or favs)");
  const std::string strList = vArgs[i++];
  const char* szPrefix = PrefixOf(strList);
  if (szPrefix == nullptr)
    return Usage(("unknown list '" + strList + "' (apps, docs or favs)").c_str());
  std::vector<std::string> vRest(vArgs.begin() + static_cast<std::ptrdiff_t>(i), vArgs.end());

  if (strCommand == "show") {
    if (!vRest.empty()) return Usage("show takes no more arguments");
    return Show(szPrefix);
  }
  const bool bAdd = strCommand == "add";
  if (!bAdd && strCommand != "remove")
    return Usage(("unknown command '" + strCommand + "'").c_str());

  // apps (and favs for add) take PATH [TITLE]; the others one ENTRY.
  const bool bPathTitle = strList == "apps" || (strList == "favs" && bAdd);
  if (vRest.empty()) return Usage(bPathTitle ? "missing PATH" : "missing ENTRY");
  if (vRest.size() > (bPathTitle ? 2u : 1u)) return Usage("too many arguments");
  const char* szFirst = vRest[0].c_str();
  const char* szTitle = vRest.size() > 1 ? vRest[1].c_str() : nullptr;
  const std::string strEntry = bPathTitle ? JoinRecentEntry(szFirst, szTitle) : vRest[0];

  if (bAdd) {
    if (vRest[0].empty()) return Usage(bPathTitle ? "empty PATH" : "empty ENTRY");
    if (strEntry.find_first_of("\r\n") != std::string::npos) {
      fprintf(stderr, "corvane-recent: an entry cannot hold a line break\n");
      return kExitFailed;
    }
    if (strEntry.size() > kMaxEntryLength) {
      fprintf(stderr, "corvane-recent: the entry has %zu characters; at most %u fit\n",
              strEntry.size(), kMaxEntryLength);
      return kExitFailed;
    }
  }

  corvane::platform::RegStatus st;
  if (strList == "apps")
    st = bAdd ? AddRecentApp(szFirst, szTitle) : RemoveRecentApp(szFirst, szTitle);
  else if (strList == "docs")
    st = bAdd ? AddRecentDoc(szFirst) : RemoveRecentDoc(szFirst);
  else
    st = bAdd ? AddFavorite(szFirst, szTitle) : RemoveFavorite(szFirst);
  if (st != corvane::platform::kRegSuccess) {
    fprintf(stderr, "corvane-recent: cannot %s the entry: %s\n", bAdd ? "add" : "remove",
            corvane::platform::RegStatusText(st));
    return kExitFailed;
  }
  if (bNotify && !NotifyToolbar()) return kExitFailed;
  return kExitOk;
}

// corvane-recent: shows and edits the toolbar's recent and favourite lists
// for the suite's other programs and for users.
//
//   corvane-recent [--raw] show apps|docs|favs
//   corvane-recent [--notify] add apps PATH [TITLE]
//   corvane-recent [--notify] add docs ENTRY
//   corvane-recent [--notify] add favs PATH [TITLE]
//   corvane-recent [--notify] remove apps PATH [TITLE]
//   corvane-recent [--notify] remove docs ENTRY
//   corvane-recent [--notify] remove favs ENTRY
//
// --notify sets the named event "Vantrel" after a successful change so that
// a running toolbar re-reads its list; without a running toolbar nothing
// happens. show writes entries to a terminal with their control characters
// escaped (an entry cannot drive the terminal); to a pipe or file, and with
// --raw, it writes the stored bytes unchanged. Exit status: 0 success, 1 the
// operation failed, 2 bad usage.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/stores/recentlist.h"
#include "corvane_version.h"
#include "platform/named_event.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace corvane::vantrel {

using namespace palladin;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: corvane-recent [--raw] show apps|docs|favs\n"
    "       corvane-recent [--notify] add apps PATH [TITLE]\n"
    "       corvane-recent [--notify] add docs ENTRY\n"
    "       corvane-recent [--notify] add favs PATH [TITLE]\n"
    "       corvane-recent [--notify] remove apps PATH [TITLE]\n"
    "       corvane-recent [--notify] remove docs ENTRY\n"
    "       corvane-recent [--notify] remove favs ENTRY\n"
    "       corvane-recent --help | --version\n";

const char kHelp[] =
    "\n"
    "Shows and edits the Lumora Toolbar's lists: recent applications (apps),\n"
    "recent documents (docs) and favourites (favs), five entries each, most\n"
    "recent first.\n"
    "\n"
    "  show     prints the five slots of a list, slot 0 first, one line each\n"
    "           (an empty line for an empty slot); on a terminal, control\n"
    "           characters and bytes that are not UTF-8 are shown as \\xHH\n"
    "  add      puts an entry at the front of a list; an entry is PATH, or\n"
    "           PATH|TITLE when a title is given; the same entry in other\n"
    "           letter case is replaced\n"
    "  remove   takes every slot holding exactly this entry out of a list\n"
    "\n"
    "  --notify after a successful change, make a running toolbar re-read\n"
    "           its list (nothing happens when no toolbar runs)\n"
    "  --raw    show writes the stored bytes unchanged, also to a terminal\n"
    "\n"
    "An entry holds at most 255 bytes and no line break. A PATH holding \"|\"\n"
    "is stored with a warning: the toolbar splits an entry at its first \"|\".\n"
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

// The entry as a terminal may safely show it: C0 and C1 control characters
// (ESC, CSI, BEL, ...), DEL and bytes that are not well-formed UTF-8 become
// \xHH (a C1 character as the \xHH of its code point); everything else,
// backslashes included, stays as it is.
std::string EscapeForTerminal(const std::string& str) {
  static const char kDigits[] = "0123456789abcdef";
  auto hex = [](std::string* pOut, uint32_t nByte) {
    *pOut += "\\x";
    *pOut += kDigits[(nByte >> 4) & 15];
    *pOut += kDigits[nByte & 15];
  };
  std::string strOut;
  size_t i = 0;
  while (i < str.size()) {
    uint8_t b = static_cast<uint8_t>(str[i]);
    if (b < 0x20 || b == 0x7f) {
      hex(&strOut, b);
      ++i;
      continue;
    }
    if (b < 0x80) {
      strOut += static_cast<char>(b);
      ++i;
      continue;
    }
    // A UTF-8 sequence: its length, the smallest code point it may encode.
    size_t nMore = 0;
    uint32_t nMin = 0;
    if ((b & 0xe0) == 0xc0) {
      nMore = 1;
      nMin = 0x80;
    } else if ((b & 0xf0) == 0xe0) {
      nMore = 2;
      nMin = 0x800;
    } else if ((b & 0xf8) == 0xf0) {
      nMore = 3;
      nMin = 0x10000;
    }
    uint32_t nCode = b & (0x3f >> nMore);
    bool bOk = nMore > 0 && nMore < str.size() - i;  // the whole sequence is there
    for (size_t k = 1; bOk && k <= nMore; ++k) {
      uint8_t c = static_cast<uint8_t>(str[i + k]);
      if ((c & 0xc0) != 0x80) bOk = false;
      nCode = (nCode << 6) | (c & 0x3f);
    }
    if (bOk && (nCode < nMin || nCode > 0x10ffff || (nCode >= 0xd800 && nCode <= 0xdfff)))
      bOk = false;
    if (!bOk) {
      hex(&strOut, b);
      ++i;
      continue;
    }
    if (nCode >= 0x80 && nCode <= 0x9f)
      hex(&strOut, nCode);  // a C1 control character
    else
      strOut.append(str, i, nMore + 1);
    i += nMore + 1;
  }
  return strOut;
}

// The store file the lists live in, for messages.
std::string StoreFile() {
  return corvane::platform::RegistryFilePath(corvane::platform::RegRoot::kCurrentUser);
}

int Show(const char* szPrefix, bool bRaw) {
  RecentSlots slots;
  corvane::platform::RegStatus st = ReadRecentList(szPrefix, &slots);
  if (st != corvane::platform::kRegSuccess) {
    fprintf(stderr, "corvane-recent: cannot read the list from %s: %s\n", StoreFile().c_str(),
            corvane::platform::RegStatusText(st));
    return kExitFailed;
  }
  const bool bEscape = !bRaw && corvane::platform::StandardOutputIsTerminal();
  for (const std::string& str : slots) {
    const std::string strShown = bEscape ? EscapeForTerminal(str) : str;
    fwrite(strShown.data(), 1, strShown.size(), stdout);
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

}  // namespace corvane::vantrel

using namespace corvane::vantrel;

int main(int argc, char** argv) {
  std::vector<std::string> vArgs(argv + 1, argv + argc);
  bool bNotify = false;
  bool bRaw = false;  // show: the stored bytes, also to a terminal
  size_t i = 0;
  for (; i < vArgs.size() && !vArgs[i].empty() && vArgs[i][0] == '-'; ++i) {
    if (vArgs[i] == "--help" || vArgs[i] == "-h") {
      fputs(kUsage, stdout);
      fputs(kHelp, stdout);
      return kExitOk;
    }
    if (vArgs[i] == "--version") {
      printf("corvane-recent %s\n", CORVANE_VERSION);
      return kExitOk;
    }
    if (vArgs[i] == "--notify") {
      bNotify = true;
      continue;
    }
    if (vArgs[i] == "--raw") {
      bRaw = true;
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
    return Show(szPrefix, bRaw);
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
      fprintf(stderr, "corvane-recent: the entry has %zu bytes; at most %u fit\n", strEntry.size(),
              kMaxEntryLength);
      return kExitFailed;
    }
  }

  if (bAdd && bPathTitle && vRest[0].find('|') != std::string::npos)
    fprintf(stderr,
            "corvane-recent: warning: the path holds \"|\"; the toolbar reads the entry up to "
            "its first \"|\" as the path and the rest as the title\n");

  corvane::platform::RegStatus st;
  if (strList == "apps")
    st = bAdd ? AddRecentApp(szFirst, szTitle) : RemoveRecentApp(szFirst, szTitle);
  else if (strList == "docs")
    st = bAdd ? AddRecentDoc(szFirst) : RemoveRecentDoc(szFirst);
  else
    st = bAdd ? AddFavorite(szFirst, szTitle) : RemoveFavorite(szFirst);
  if (st != corvane::platform::kRegSuccess) {
    fprintf(stderr, "corvane-recent: cannot %s the entry in %s: %s\n", bAdd ? "add" : "remove",
            StoreFile().c_str(), corvane::platform::RegStatusText(st));
    return kExitFailed;
  }
  if (bNotify && !NotifyToolbar()) return kExitFailed;
  return kExitOk;
}

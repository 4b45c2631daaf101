// corvane-post: sends the running Lumora Toolbar one of its private
// messages or commands through its message channel.
//
//   corvane-post hide | show | refresh | rotate-left | rotate-right
//   corvane-post unclutter | unclutter-narrow | restore | toggle
//   corvane-post command N
//   corvane-post message N [W L]
//
// Exit status: 0 the toolbar accepted the message, 1 no toolbar runs (or it
// refused or ignored the message), 2 bad usage. Problems go to stderr as
// "corvane-post: WHAT".
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane_version.h"
#include "platform/message_channel.h"

namespace corvane::vantrel {

namespace {

using corvane::platform::PostMessageFrame;
using corvane::platform::PostResult;

// Exit statuses returned by main; Send returns only 0 or 1.
constexpr int kExitOk = 0;
constexpr int kExitNotDelivered = 1;
constexpr int kExitUsage = 2;

// Name of the channel that every Send passes to PostMessageFrame.
constexpr char kChannelName[] = "Vantrel";
constexpr uint32_t kWmUser = 0x0400;
constexpr uint32_t kWmCommand = 0x0111;

struct NamedMessage {
  const char* szName;  // the word on the command line
  uint32_t nMessage;   // what is sent
  uint32_t wParam;
  const char* szHelp;
};

// Words matched exactly by main, so "unclutter" never matches "unclutter-narrow" and table order
// does not affect lookup. The two kWmCommand rows carry their command id in wParam; the kWmUser
// rows send wParam 0.
constexpr NamedMessage kNamed[] = {
    {"hide", kWmUser + 42, 0, "hide the toolbar (only when its auto-hide is on)"},
    {"show", kWmUser + 43, 0, "show the toolbar (only when its auto-hide is on)"},
    {"refresh", kWmUser + 44, 0, "re-read the list of the current tab"},
    {"rotate-left", kWmUser + 46, 0, "rotate by +1: the second window gets the large area"},
    {"rotate-right", kWmUser + 45, 0, "rotate by -1: the last window gets the large area"},
    {"unclutter-narrow", kWmUser + 47, 0, "arrange the desktop, narrow side column"},
    {"unclutter", kWmUser + 48, 0, "arrange the desktop, wide side column"},
    {"restore", kWmCommand, 1011, "put the arranged windows back where they were"},
    {"toggle", kWmCommand, 1000, "hide the toolbar when shown, else show it"},
};

const char kUsage[] =
    "usage: corvane-post hide|show|refresh|rotate-left|rotate-right\n"
    "       corvane-post unclutter|unclutter-narrow|restore|toggle\n"
    "       corvane-post command N\n"
    "       corvane-post message N [W L]\n"
    "       corvane-post --help | --version\n";

// Returns kExitUsage so each caller can return its result directly.
int Usage(const std::string& strProblem) {
  fprintf(stderr, "corvane-post: %s\n%s", strProblem.c_str(), kUsage);
  return kExitUsage;
}

void PrintHelp() {
  fputs(kUsage, stdout);
  fputs(
      "\n"
      "Sends the running Lumora Toolbar of this user one message:\n"
      "\n",
      stdout);
  // %-17s pads each name to 17 columns, lining it up with the fixed "command N" and "message N"
  // lines that follow.
  for (const NamedMessage& m : kNamed) printf("  %-17s %s\n", m.szName, m.szHelp);
  fputs(
      "  command N         the toolbar's command id N (1000 to 1014)\n"
      "  message N [W L]   window message N with first parameter W and second\n"
      "                    parameter L (default 0 0); numbers are decimal or 0x hex\n"
      "\n"
      "Exit status: 0 the toolbar accepted the message, 1 no toolbar runs or it\n"
      "did not accept the message, 2 bad usage.\n",
      stdout);
}

// Parses a decimal or 0x-hexadecimal number in [nMin, nMax] ("C" rules,
// whatever the locale: only ASCII digits).
bool ParseNumber(std::string_view sv, int64_t nMin, int64_t nMax, int64_t* pn) {
  bool bNegative = false;
  if (!sv.empty() && (sv[0] == '-' || sv[0] == '+')) {
    bNegative = sv[0] == '-';
    sv.remove_prefix(1);
  }
  int nBase = 10;
  // "0x" alone (size 2) stays base 10 and then fails on the 'x'.
  if (sv.size() > 2 && sv[0] == '0' && (sv[1] == 'x' || sv[1] == 'X')) {
    nBase = 16;
    sv.remove_prefix(2);
  }
  // At most 16 digits.
  if (sv.empty() || sv.size() > 16) return false;
  int64_t n = 0;
  for (char c : sv) {
    int nDigit;
    if (c >= '0' && c <= '9')
      nDigit = c - '0';
    else if (nBase == 16 && c >= 'a' && c <= 'f')
      nDigit = c - 'a' + 10;
    else if (nBase == 16 && c >= 'A' && c <= 'F')
      nDigit = c - 'A' + 10;
    else
      return false;
    n = n * nBase + nDigit;
    // Capping n at 2^33 after each digit keeps the next n*16+15 far inside int64_t, so parsing
    // never overflows.
    if (n > (int64_t{1} << 33)) return false;
  }
  if (bNegative) n = -n;
  // The range is checked after the sign is applied, so an nMin of 0 rejects every negative input.
  if (n < nMin || n > nMax) return false;
  *pn = n;
  return true;
}

// Maps the channel's answer to an exit status: only kAccepted gives 0, and every other outcome
// prints a reason and gives 1. nErr is read only in the failure branch.
int Send(uint32_t nMessage, uint32_t wParam, int32_t lParam, const std::string& strWhat) {
  int nErr = 0;
  PostResult nResult = PostMessageFrame(kChannelName, nMessage, wParam, lParam, 2000, &nErr);
  switch (nResult) {
    case PostResult::kAccepted:
      return kExitOk;
    case PostResult::kIgnored:
      fprintf(stderr, "corvane-post: the toolbar does not accept %s\n", strWhat.c_str());
      return kExitNotDelivered;
    case PostResult::kNoServer:
      fprintf(stderr, "corvane-post: no Lumora Toolbar is running for this user\n");
      return kExitNotDelivered;
    case PostResult::kRefused:
      fprintf(stderr, "corvane-post: the toolbar closed the connection without an answer\n");
      return kExitNotDelivered;
    case PostResult::kFailed:
    // Any other PostResult value is handled like kFailed.
    default:
      fprintf(stderr, "corvane-post: cannot reach the toolbar: %s\n", strerror(nErr));
      return kExitNotDelivered;
  }
}

}  // namespace

}  // namespace corvane::vantrel

using namespace corvane::vantrel;

int main(int argc, char** argv) {
  // The argc > 0 test keeps argv + 1 from passing argv + argc when argc is 0.
  std::vector<std::string> vArgs(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (vArgs.empty()) return Usage("missing message");
  const std::string& strWord = vArgs[0];
  if (strWord == "--help" || strWord == "-h") {
    if (vArgs.size() != 1) return Usage("--help takes no arguments");
    PrintHelp();
    return kExitOk;
  }
  if (strWord == "--version") {
    if (vArgs.size() != 1) return Usage("--version takes no arguments");
    printf("corvane-post %s\n", CORVANE_VERSION);
    return kExitOk;
  }
  // The named words are tried before "command" and "message".
  for (const NamedMessage& m : kNamed) {
    if (strWord != m.szName) continue;
    if (vArgs.size() != 1) return Usage("'" + strWord + "' takes no arguments");
    return Send(m.nMessage, m.wParam, 0, "'" + strWord + "'");
  }
  if (strWord == "command") {
    int64_t nId = 0;
    if (vArgs.size() != 2) return Usage("'command' takes one number");
    // Any id from 0 to UINT32_MAX is accepted here; the 1000 to 1014 range appears only in the
    // help text.
    if (!ParseNumber(vArgs[1], 0, UINT32_MAX, &nId))
      return Usage("not a command id: '" + vArgs[1] + "'");
    return Send(kWmCommand, static_cast<uint32_t>(nId), 0, "command " + vArgs[1]);
  }
  if (strWord == "message") {
    // W and L come together or not at all, so 3 arguments are a usage error.
    if (vArgs.size() != 2 && vArgs.size() != 4)
      return Usage("'message' takes a number, optionally followed by W and L");
    int64_t nMessage = 0, nW = 0, nL = 0;
    if (!ParseNumber(vArgs[1], 0, UINT32_MAX, &nMessage))
      return Usage("not a message number: '" + vArgs[1] + "'");
    if (vArgs.size() == 4) {
      if (!ParseNumber(vArgs[2], 0, UINT32_MAX, &nW))
        return Usage("not a first parameter: '" + vArgs[2] + "'");
      // L is signed: "-1" is accepted, while "0xFFFFFFFF" is above INT32_MAX and rejected.
      if (!ParseNumber(vArgs[3], INT32_MIN, INT32_MAX, &nL))
        return Usage("not a second parameter: '" + vArgs[3] + "'");
    }
    return Send(static_cast<uint32_t>(nMessage), static_cast<uint32_t>(nW),
                static_cast<int32_t>(nL), "message " + vArgs[1]);
  }
  // A word starting with '-' is reported as an unknown option, anything else as an unknown
  // message.
  if (!strWord.empty() && strWord[0] == '-') return Usage("unknown option '" + strWord + "'");
  return Usage("unknown message '" + strWord + "'");
}

// corvane-reg: reads and writes the registry store from the command line.
//
//   corvane-reg query KEY [NAME]
//   corvane-reg add KEY NAME DATA [--type TYPE]
//   corvane-reg delete KEY [NAME]
//   corvane-reg export KEY FILE
//   corvane-reg import FILE
//
// Exit status: 0 success, 1 the key or value does not exist, 2 usage error,
// 3 any other failure. Errors go to stderr as "corvane-reg: WHAT: REASON".
// Every command that changes the store is one transaction: it is applied
// whole or not at all.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "corvane_version.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "platform/registry_file.h"

namespace corvane::vantrel {

namespace {

using corvane::platform::ParseRegKeyName;
using corvane::platform::RegFormatValueData;
using corvane::platform::RegFormatValueName;
using corvane::platform::RegFullKeyName;
using corvane::platform::RegKey;
using corvane::platform::RegRoot;
using corvane::platform::RegStatus;
using corvane::platform::RegStatusText;
using Bytes = std::vector<uint8_t>;
namespace reg = corvane::platform;

// Parses the command word, then runs one of five handlers on the remaining arguments. Each handler
// parses KEY into a root and a path with ParseKeyArg and calls the platform registry API. Every
// error passes through Usage, Fail or WhatFor, which print the message and pick the exit code.
// `add` turns DATA into typed bytes with EncodeData and sets the value inside a RegTransaction.
// `export` and `import` hand the whole .reg text to RegExportText and RegImportText, so this file
// only moves that text between the store and a file or standard stream.
constexpr int kExitOk = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

// Usage prints this text only up to the first blank line, so the synopsis lines must stay first
// and be followed by an empty line.
constexpr char kUsage[] =
    "usage: corvane-reg query KEY [NAME]\n"
    "       corvane-reg add KEY NAME DATA [--type TYPE]\n"
    "       corvane-reg delete KEY [NAME]\n"
    "       corvane-reg export KEY FILE\n"
    "       corvane-reg import FILE\n"
    "       corvane-reg --help | --version\n"
    "\n"
    "KEY is ROOT\\path\\of\\the\\key with ROOT one of HKCU, HKLM, HKCR (or\n"
    "HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT). NAME \"\" is the\n"
    "key's default value.\n"
    "\n"
    "query KEY          lists the values and the subkeys of KEY\n"
    "query KEY NAME     prints the data of one value: texts as text, other\n"
    "                   types in .reg notation (dword:0000002a, hex:01,02, ...);\n"
    "                   exits 1 when the value does not exist\n"
    "add KEY NAME DATA  sets a value, creating the key; TYPE is REG_SZ (default),\n"
    "                   REG_EXPAND_SZ, REG_DWORD, REG_QWORD (decimal or 0x hex),\n"
    "                   REG_BINARY (hex bytes: 0a1b2c or 0a,1b,2c) or REG_MULTI_SZ\n"
    "                   (strings separated by \\0)\n"
    "delete KEY [NAME]  deletes one value, or the key with all its subkeys\n"
    "export KEY FILE    writes KEY and its subkeys as a .reg text (FILE - is\n"
    "                   standard output)\n"
    "import FILE        applies a .reg text (FILE - is standard input)\n"
    "\n"
    "Exit status: 0 success, 1 not found, 2 usage error, 3 other failure.\n";

// A usage error: the reason and the short synopsis on stderr.
int Usage(const char* szWhy) {
  if (szWhy != nullptr) fprintf(stderr, "corvane-reg: %s\n", szWhy);
  std::string_view synopsis(kUsage);
  // The length is the offset of the first "\n\n" plus one, which keeps the newline that ends the
  // last synopsis line; if the text held no blank line, npos + 1 would wrap to 0 and nothing would
  // print.
  fprintf(stderr, "%.*s(corvane-reg --help tells more)\n",
          static_cast<int>(synopsis.find("\n\n") + 1), synopsis.data());
  return kExitUsage;
}

// Reports a failed store operation; not-found statuses give exit 1.
int Fail(const std::string& strWhat, RegStatus status) {
  fprintf(stderr, "corvane-reg: %s: %s\n", strWhat.c_str(), RegStatusText(status));
  // Only these two statuses count as "does not exist" (exit 1); every other status, including
  // database faults, gives exit 3.
  if (status == reg::kRegFileNotFound || status == reg::kRegKeyDeleted) return kExitNotFound;
  return kExitFailed;
}

// A database fault is best described by the file it concerns.
std::string WhatFor(RegRoot root, const std::string& strKey, RegStatus status) {
  // For a corrupt database, an I/O error or a full disk, the message names the root's backing file
  // instead of the key, because the key name says nothing about the cause.
  if (status == reg::kRegBadDb || status == reg::kRegIoFailed || status == reg::kRegDiskFull)
    return reg::RegistryFilePath(root);
  return strKey;
}

// root and strPath are what the registry calls take; strFull is the canonical full name used only
// in messages and `query` output.
struct KeyArg {
  RegRoot root = RegRoot::kCurrentUser;
  std::string strPath;
  std::string strFull;
};

// Fails only when ParseRegKeyName rejects the argument, which every caller reports as an unknown
// root; strFull is filled only on success.
bool ParseKeyArg(const char* szArg, KeyArg* pKey) {
  if (!ParseRegKeyName(szArg, &pKey->root, &pKey->strPath)) return false;
  pKey->strFull = RegFullKeyName(pKey->root, pKey->strPath);
  return true;
}

// Cuts at the first NUL, so the terminator and anything stored after it are not printed; data with
// no NUL prints whole.
std::string TextOf(const Bytes& data) {
  std::string strText(data.begin(), data.end());
  size_t nNul = strText.find('\0');
  if (nNul != std::string::npos) strText.resize(nNul);
  return strText;
}

// The data of a listed value as `query` shows it: as export writes it,
// except that a REG_SZ text stored without its terminator (the toolbar's
// numbers are "%d" texts of that kind) shows as the text, not as
// hex(1):... (export keeps those exact bytes).
std::string QueryValueData(uint32_t nType, const Bytes& data, size_t nIndent) {
  // Applies only to a non-empty REG_SZ whose last byte is not 0. For example, the bytes '4','2'
  // are formatted as if they were '4','2',0 and shown as "42" instead of hex(1):34,32.
  if (nType == reg::kRegSz && !data.empty() && data.back() != 0) {
    bool bText = true;
    // Printable means at least 0x20 or a tab, excluding 0x7f, so bytes of 0x80 and above (such as
    // UTF-8) still count as text.
    for (uint8_t b : data) bText = bText && (b >= 0x20 || b == '\t') && b != 0x7f;
    if (bText) {
      Bytes terminated = data;
      terminated.push_back(0);
      std::string strQuoted = RegFormatValueData(nType, terminated, nIndent);
      // The quoted form is used only if the formatter actually produced a quoted string; otherwise
      // the original bytes are formatted unchanged.
      if (!strQuoted.empty() && strQuoted[0] == '"') return strQuoted;
    }
  }
  return RegFormatValueData(nType, data, nIndent);
}

// Returns nullptr for any type not listed, so callers must pass a known type before using the
// result as a string.
const char* TypeName(uint32_t nType) {
  switch (nType) {
    case reg::kRegNone:
      return "REG_NONE";
    case reg::kRegSz:
      return "REG_SZ";
    case reg::kRegExpandSz:
      return "REG_EXPAND_SZ";
    case reg::kRegBinary:
      return "REG_BINARY";
    case reg::kRegDword:
      return "REG_DWORD";
    case reg::kRegMultiSz:
      return "REG_MULTI_SZ";
    case reg::kRegQword:
      return "REG_QWORD";
    default:
      return nullptr;
  }
}

// Exact, case-sensitive match on the names `add` accepts; REG_NONE is deliberately absent from the
// list, so it cannot be chosen.
bool ParseTypeName(std::string_view name, uint32_t* pnType) {
  const uint32_t kTypes[] = {reg::kRegSz,    reg::kRegExpandSz, reg::kRegDword,
                             reg::kRegQword, reg::kRegBinary,   reg::kRegMultiSz};
  for (uint32_t nType : kTypes) {
    if (name == TypeName(nType)) {
      *pnType = nType;
      return true;
    }
  }
  return false;
}

// Decimal or 0x hexadecimal, no sign, at most nMax.
bool ParseUnsigned(std::string_view text, uint64_t nMax, uint64_t* pnValue) {
  int nBase = 10;
  // The prefix counts only when a digit may follow it, so "0x" alone is parsed as decimal and
  // fails on the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    nBase = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t nValue = 0;
  for (char ch : text) {
    int nDigit;
    if (ch >= '0' && ch <= '9')
      nDigit = ch - '0';
    else if (nBase == 16 && ch >= 'a' && ch <= 'f')
      nDigit = ch - 'a' + 10;
    else if (nBase == 16 && ch >= 'A' && ch <= 'F')
      nDigit = ch - 'A' + 10;
    else
      return false;
    // Rejects before multiplying, so nValue never exceeds nMax. With nMax 4294967295 and nValue
    // 429496729, digit 5 gives (4294967290)/10 = 429496729, which passes; digit 6 gives 429496728
    // and is rejected.
    if (nValue > (nMax - static_cast<uint64_t>(nDigit)) / static_cast<uint64_t>(nBase))
      return false;
    nValue = nValue * static_cast<uint64_t>(nBase) + static_cast<uint64_t>(nDigit);
  }
  *pnValue = nValue;
  return true;
}

bool ParseHexBytes(std::string_view text, Bytes* pData) {
  std::string strDigits;
  for (char ch : text) {
    // Commas, spaces and colons are skipped wherever they appear, so "0a1b", "0a,1b" and "0a 1b"
    // give the same two bytes.
    if (ch == ',' || ch == ' ' || ch == ':') continue;
    if (!isxdigit(static_cast<unsigned char>(ch))) return false;
    strDigits += ch;
  }
  // An odd digit count is rejected before pData is touched; empty text yields zero bytes and
  // succeeds.
  if (strDigits.size() % 2 != 0) return false;
  pData->clear();
  for (size_t i = 0; i < strDigits.size(); i += 2)
    pData->push_back(static_cast<uint8_t>(std::stoi(strDigits.substr(i, 2), nullptr, 16)));
  return true;
}

// Converts the DATA argument of `add` to bytes of the given type.
bool EncodeData(uint32_t nType, std::string_view text, Bytes* pData) {
  // Cleared first so every case builds its bytes from empty.
  pData->clear();
  uint64_t nValue = 0;
  switch (nType) {
    case reg::kRegSz:
    case reg::kRegExpandSz:
      if (text.find('\0') != std::string_view::npos) return false;
      pData->assign(text.begin(), text.end());
      // Text types are stored with their terminating 0.
      pData->push_back(0);
      return true;
    case reg::kRegMultiSz: {
      // Strings separated by the two characters "\0".
      size_t nPos = 0;
      // Each item gets a 0 and the list gets a final 0. "a\0b" becomes a,0,b,0,0; a trailing "\0"
      // adds one empty item, so "a\0" becomes a,0,0,0; empty text becomes a single 0.
      while (nPos <= text.size() && !text.empty()) {
        size_t nEnd = text.find("\\0", nPos);
        if (nEnd == std::string_view::npos) nEnd = text.size();
        std::string_view item = text.substr(nPos, nEnd - nPos);
        pData->insert(pData->end(), item.begin(), item.end());
        pData->push_back(0);
        nPos = nEnd + 2;
      }
      pData->push_back(0);
      return true;
    }
    case reg::kRegDword:
    case reg::kRegQword: {
      bool bQword = nType == reg::kRegQword;
      if (!ParseUnsigned(text, bQword ? UINT64_MAX : UINT32_MAX, &nValue)) return false;
      // Little-endian, low byte first: 42 as REG_DWORD becomes 2a 00 00 00.
      for (int i = 0; i < (bQword ? 8 : 4); ++i)
        pData->push_back(static_cast<uint8_t>(nValue >> (8 * i)));
      return true;
    }
    case reg::kRegBinary:
      return ParseHexBytes(text, pData);
    default:
      return false;
  }
}

// The largest .reg text import reads.
constexpr size_t kMaxImportBytes = 256u << 20;

int Query(const std::vector<std::string>& vecArgs) {
  if (vecArgs.size() < 1 || vecArgs.size() > 2) return Usage("query takes KEY [NAME]");
  KeyArg keyArg;
  if (!ParseKeyArg(vecArgs[0].c_str(), &keyArg)) return Usage("unknown root key");
  RegKey key;
  // Opening a missing key reports through Fail, which exits 1 when the status is not-found.
  RegStatus status = RegKey::Open(keyArg.root, keyArg.strPath, &key);
  if (status != reg::kRegSuccess) return Fail(WhatFor(keyArg.root, keyArg.strFull, status), status);

  uint32_t nType = 0;
  Bytes data;
  if (vecArgs.size() == 2) {
    const std::string& strName = vecArgs[1];
    status = key.QueryValue(strName, &nType, &data);
    if (status != reg::kRegSuccess)
      return Fail(WhatFor(keyArg.root, keyArg.strFull + " " + RegFormatValueName(strName), status),
                  status);
    std::string strOut;
    // Text types print as the raw string; every other type prints in .reg notation without
    // indentation.
    if (nType == reg::kRegSz || nType == reg::kRegExpandSz)
      strOut = TextOf(data);
    else
      strOut = RegFormatValueData(nType, data);
    strOut += '\n';
    return corvane::platform::WriteStandardOutput(strOut) == 0 ? kExitOk : kExitFailed;
  }

  // The listing is built in memory and written once, so an enumeration error part way through
  // prints no partial output.
  std::string strOut = keyArg.strFull + "\n";
  std::string strName;
  for (uint32_t i = 0;; ++i) {
    // Indices are enumerated upward until kRegNoMoreItems; any other status aborts the listing.
    status = key.EnumValue(i, &strName, &nType, &data);
    if (status == reg::kRegNoMoreItems) break;
    if (status != reg::kRegSuccess)
      return Fail(WhatFor(keyArg.root, keyArg.strFull, status), status);
    std::string strLine = "    " + RegFormatValueName(strName) + "=";
    // The prefix length is passed as the indent so wrapped continuation lines line up under the
    // data.
    strOut += strLine + QueryValueData(nType, data, strLine.size()) + "\n";
  }
  std::string strSubkeys;
  for (uint32_t i = 0;; ++i) {
    status = key.EnumKey(i, &strName);
    if (status == reg::kRegNoMoreItems) break;
    if (status != reg::kRegSuccess)
      return Fail(WhatFor(keyArg.root, keyArg.strFull, status), status);
    strSubkeys += keyArg.strFull + "\\" + strName + "\n";
  }
  // The blank line separating subkeys from values appears only when there are subkeys.
  if (!strSubkeys.empty()) strOut += "\n" + strSubkeys;
  return corvane::platform::WriteStandardOutput(strOut) == 0 ? kExitOk : kExitFailed;
}

int Add(std::vector<std::string> vecArgs) {
  uint32_t nType = reg::kRegSz;
  std::vector<std::string> vecPlain;
  // --type, or --type=TYPE, may appear anywhere among the arguments; when it is repeated, the last
  // one wins.
  for (size_t i = 0; i < vecArgs.size(); ++i) {
    std::string_view arg = vecArgs[i];
    std::string_view typeName;
    if (arg == "--type") {
      if (i + 1 >= vecArgs.size()) return Usage("--type needs a type name");
      typeName = vecArgs[++i];
    } else if (arg.substr(0, 7) == "--type=") {
      typeName = arg.substr(7);
    } else {
      vecPlain.push_back(vecArgs[i]);
      continue;
    }
    if (!ParseTypeName(typeName, &nType))
      return Usage(("unknown type " + std::string(typeName)).c_str());
  }
  // Exactly three positional arguments remain after the type options are removed.
  if (vecPlain.size() != 3) return Usage("add takes KEY NAME DATA [--type TYPE]");
  KeyArg keyArg;
  if (!ParseKeyArg(vecPlain[0].c_str(), &keyArg)) return Usage("unknown root key");
  Bytes data;
  if (!EncodeData(nType, vecPlain[2], &data))
    return Usage(("data \"" + vecPlain[2] + "\" does not fit type " + TypeName(nType)).c_str());
  // One transaction: a value that cannot be set leaves no key behind.
  reg::RegTransaction tx(keyArg.root);
  RegStatus status = tx.status();
  if (status != reg::kRegSuccess) return Fail(WhatFor(keyArg.root, keyArg.strFull, status), status);
  RegKey key;
  status = RegKey::Create(keyArg.root, keyArg.strPath, &key);
  if (status != reg::kRegSuccess) return Fail(WhatFor(keyArg.root, keyArg.strFull, status), status);
  status = key.SetValue(vecPlain[1], nType, data.data(), static_cast<uint32_t>(data.size()));
  key.Close();
  // Commit is attempted only after SetValue succeeds, and a failure of either step is reported
  // against the value name.
  if (status == reg::kRegSuccess) status = tx.Commit();
  if (status != reg::kRegSuccess)
    return Fail(
        WhatFor(keyArg.root, keyArg.strFull + " " + RegFormatValueName(vecPlain[1]), status),
        status);
  return kExitOk;
}

int Delete(const std::vector<std::string>& vecArgs) {
  if (vecArgs.size() < 1 || vecArgs.size() > 2) return Usage("delete takes KEY [NAME]");
  KeyArg keyArg;
  if (!ParseKeyArg(vecArgs[0].c_str(), &keyArg)) return Usage("unknown root key");
  if (vecArgs.size() == 1) {
    // Without NAME the key and all its subkeys are removed with one call.
    RegStatus status = reg::RegDeleteTree(keyArg.root, keyArg.strPath);
    if (status != reg::kRegSuccess)
      return Fail(WhatFor(keyArg.root, keyArg.strFull, status), status);
    return kExitOk;
  }
  RegKey key;
  RegStatus status = RegKey::Open(keyArg.root, keyArg.strPath, &key, true);
  // The value is deleted only if the key opened; a missing key or a missing value both reach Fail.
  if (status == reg::kRegSuccess) status = key.DeleteValue(vecArgs[1]);
  if (status != reg::kRegSuccess)
    return Fail(WhatFor(keyArg.root, keyArg.strFull + " " + RegFormatValueName(vecArgs[1]), status),
                status);
  return kExitOk;
}

int Export(const std::vector<std::string>& vecArgs) {
  if (vecArgs.size() != 2) return Usage("export takes KEY FILE");
  KeyArg keyArg;
  if (!ParseKeyArg(vecArgs[0].c_str(), &keyArg)) return Usage("unknown root key");
  std::string strText;
  // The whole text is produced before anything is written, so a store error leaves FILE untouched.
  RegStatus status = reg::RegExportText(keyArg.root, keyArg.strPath, &strText);
  if (status != reg::kRegSuccess) return Fail(WhatFor(keyArg.root, keyArg.strFull, status), status);
  const std::string& strFile = vecArgs[1];
  if (strFile == "-")
    return corvane::platform::WriteStandardOutput(strText) == 0 ? kExitOk : kExitFailed;
  // The file named is written in place: it may be a device or a link the
  // user wants followed.
  if (int nErr = corvane::platform::WriteWholeFile(strFile, strText, 0666); nErr != 0) {
    fprintf(stderr, "corvane-reg: %s: %s\n", strFile.c_str(), strerror(nErr));
    return kExitFailed;
  }
  return kExitOk;
}

int Import(const std::vector<std::string>& vecArgs) {
  if (vecArgs.size() != 1) return Usage("import takes FILE");
  const std::string& strFile = vecArgs[0];
  std::string strText;
  // Both readers take the same size limit and return 0 on success.
  const int nErr = strFile == "-"
                       ? corvane::platform::ReadStandardInput(kMaxImportBytes, &strText)
                       : corvane::platform::ReadWholeFile(strFile, kMaxImportBytes, &strText);
  if (nErr != 0) {
    fprintf(stderr, "corvane-reg: %s: %s\n", strFile == "-" ? "standard input" : strFile.c_str(),
            strerror(nErr));
    return kExitFailed;
  }
  std::string strError;
  RegStatus status = reg::RegImportText(strText, &strError);
  // A parse error comes back as kRegInvalidParameter with a "line ..." message and is reported
  // against the file.
  if (status == reg::kRegInvalidParameter && strError.substr(0, 5) == "line ") {
    fprintf(stderr, "corvane-reg: %s: %s\n", strFile.c_str(), strError.c_str());
    return kExitFailed;
  }
  if (status != reg::kRegSuccess) {
    RegRoot root = RegRoot::kCurrentUser;
    // In other failures strError holds a key name, and parsing it yields the root, so WhatFor can
    // name that root's file for database faults; if parsing fails, root stays HKCU.
    reg::ParseRegKeyName(strError, &root, nullptr);
    std::string strWhat = WhatFor(root, strError, status);
    fprintf(stderr, "corvane-reg: %s: %s\n", strWhat.c_str(), RegStatusText(status));
    // Unlike Fail, import exits 3 for every store failure, including not-found statuses.
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

}  // namespace corvane::vantrel

using namespace corvane::vantrel;

int main(int argc, char** argv) {
  // With no command, only the synopsis is printed and the exit status is 2.
  if (argc < 2) return Usage(nullptr);
  std::string_view command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    fputs(kUsage, stdout);
    return kExitOk;
  }
  if (command == "--version") {
    printf("corvane-reg %s\n", CORVANE_VERSION);
    return kExitOk;
  }
  // The handlers see only the arguments after the command word.
  std::vector<std::string> vecArgs(argv + 2, argv + argc);
  if (command == "query") return Query(vecArgs);
  if (command == "add") return Add(vecArgs);
  if (command == "delete") return Delete(vecArgs);
  if (command == "export") return Export(vecArgs);
  if (command == "import") return Import(vecArgs);
  return Usage(("unknown command " + std::string(command)).c_str());
}

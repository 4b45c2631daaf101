// The .reg text form (see registry_file.h).
#include "platform/registry_file.h"

#include <cstdio>
#include <memory>

#include "platform/registry_db.h"

namespace corvane::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// Splits on backslashes and drops empty components, so "\A\\B\" gives {"A", "B"} and an empty path
// gives no names; the views point into `path`. The loop runs while nPos <= size so that the piece
// after the last backslash is still looked at.
std::vector<std::string_view> SplitKeyPath(std::string_view path) {
  std::vector<std::string_view> vecNames;
  size_t nPos = 0;
  while (nPos <= path.size()) {
    size_t nEnd = path.find('\\', nPos);
    if (nEnd == std::string_view::npos) nEnd = path.size();
    if (nEnd > nPos) vecNames.push_back(path.substr(nPos, nEnd - nPos));
    nPos = nEnd + 1;
  }
  return vecNames;
}

// Rejoins names with single backslashes; together with SplitKeyPath this normalises a path, e.g.
// "A\\B\" becomes "A\B".
std::string JoinKeyPath(const std::vector<std::string_view>& vecNames) {
  std::string strPath;
  for (std::string_view name : vecNames) {
    if (!strPath.empty()) strPath += '\\';
    strPath += name;
  }
  return strPath;
}

// True for well-formed UTF-8 without NUL, CR or LF: a text that one quoted
// line can carry.
bool IsPlainText(const uint8_t* p, size_t cb) {
  size_t i = 0;
  while (i < cb) {
    uint8_t b = p[i];
    if (b == 0 || b == '\r' || b == '\n') return false;
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t nMore;
    uint32_t nMin;
    if ((b & 0xe0) == 0xc0) {
      nMore = 1;
      nMin = 0x80;
    } else if ((b & 0xf0) == 0xe0) {
      nMore = 2;
      nMin = 0x800;
    } else if ((b & 0xf8) == 0xf0) {
      nMore = 3;
      nMin = 0x10000;
    } else {
      return false;
    }
    // A lead byte needs nMore continuation bytes after it; when cb - i <= nMore the text ends too
    // early.
    if (cb - i <= nMore) return false;
    // 0x3f >> nMore keeps the payload bits of the lead byte: 0x1f for a two-byte form, 0x0f for
    // three, 0x07 for four.
    uint32_t nCode = b & (0x3f >> nMore);
    for (size_t k = 1; k <= nMore; ++k) {
      if ((p[i + k] & 0xc0) != 0x80) return false;
      nCode = (nCode << 6) | (p[i + k] & 0x3f);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below nMin 0x80), code points past U+10FFFF and
    // UTF-16 surrogates.
    if (nCode < nMin || nCode > 0x10ffff || (nCode >= 0xd800 && nCode <= 0xdfff)) return false;
    i += nMore + 1;
  }
  return true;
}

// Only backslash and double quote are escaped; every other byte, including CR or LF, is copied as
// it is, which is why data text passes IsPlainText first.
std::string Quote(std::string_view text) {
  std::string strOut = "\"";
  for (char ch : text) {
    if (ch == '\\' || ch == '"') strOut += '\\';
    strOut += ch;
  }
  strOut += '"';
  return strOut;
}

// Writes lowercase two-digit bytes separated by commas, and breaks with backslash-newline plus a
// two-space indent once the column passes 76 after a comma. nIndent is the width already on the
// line before strPrefix. With nIndent 0 and "hex:", the column after k bytes and their commas is 4
// + 3k, which passes 76 at k = 25. Continuation lines start at column 2 and also hold 25 bytes. A
// break only follows a comma, so the last byte never ends with a backslash.
std::string HexList(const std::string& strPrefix, const Bytes& data, size_t nIndent) {
  static const char kDigits[] = "0123456789abcdef";
  std::string strOut = strPrefix;
  size_t nColumn = nIndent + strPrefix.size();
  for (size_t i = 0; i < data.size(); ++i) {
    strOut += kDigits[data[i] >> 4];
    strOut += kDigits[data[i] & 15];
    nColumn += 2;
    if (i + 1 < data.size()) {
      strOut += ',';
      ++nColumn;
      if (nColumn > 76) {
        strOut += "\\\n  ";
        nColumn = 2;
      }
    }
  }
  return strOut;
}

// Deeper trees than a store can hold (kMaxKeyDepth) only come from a damaged file.
constexpr int kMaxExportDepth = 512;

RegStatus ExportKey(RegRoot root, const std::string& strPath, int nDepth, std::string* pText) {
  // Keys below depth 512 are reported as kRegBadDb rather than walked, which bounds the recursion.
  if (nDepth > kMaxExportDepth) return kRegBadDb;
  RegKey key;
  RegStatus status = RegKey::Open(root, strPath, &key);
  if (status != kRegSuccess) return status;
  *pText += '[';
  *pText += RegFullKeyName(root, strPath);
  *pText += "]\n";
  std::string strName;
  uint32_t nType = 0;
  Bytes data;
  for (uint32_t i = 0;; ++i) {
    status = key.EnumValue(i, &strName, &nType, &data);
    if (status == kRegNoMoreItems) break;
    if (status != kRegSuccess) return status;
    std::string strLine = RegFormatValueName(strName) + "=";
    // strLine.size() is the width of `"name"=`, so HexList wraps continuation lines with that
    // prefix counted.
    strLine += RegFormatValueData(nType, data, strLine.size());
    *pText += strLine;
    *pText += '\n';
  }
  *pText += '\n';
  std::vector<std::string> vecSubkeys;
  for (uint32_t i = 0;; ++i) {
    status = key.EnumKey(i, &strName);
    if (status == kRegNoMoreItems) break;
    if (status != kRegSuccess) return status;
    vecSubkeys.push_back(strName);
  }
  // Subkey names are gathered first and the key is closed before descending, so open keys do not
  // pile up with depth.
  key.Close();
  for (const std::string& strSub : vecSubkeys) {
    // An empty strPath is the root of the file itself, so a child needs no leading backslash.
    status = ExportKey(root, strPath.empty() ? strSub : strPath + "\\" + strSub, nDepth + 1, pText);
    if (status == kRegFileNotFound) continue;  // deleted meanwhile by someone else
    if (status != kRegSuccess) return status;
  }
  return kRegSuccess;
}

// ---------------------------------------------------------------------------
// Import

struct Op {
  // One change parsed from the text. All of them are collected before any is applied, so a syntax
  // error on any line leaves the stores untouched.
  enum Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue } kind;
  RegRoot root;
  std::string strPath;
  std::string strName;
  uint32_t nType = 0;
  Bytes data;
};

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  // CR is trimmed here so that CRLF lines parse like LF lines; TrimLeft does not remove CR.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  return TrimLeft(TrimRight(s));
}

// Answers -1 for anything that is not a hexadecimal digit; callers treat that as a parse error.
int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Parses a quoted string starting at s[0] == '"' into *pOut (a std::string
// or a byte vector); *pnEnd gets the index after the closing quote. The
// length is measured before anything is copied: "unterminated" when the
// quote is not closed, "too long" when the text holds more than nMax bytes
// (nothing is stored then); null on success.
template <typename Out>
const char* ParseQuoted(std::string_view s, size_t nMax, Out* pOut, size_t* pnEnd) {
  // Visits the text as runs of plain characters and single characters that
  // an escape stands for; returns the index of the closing quote, or npos.
  auto walk = [s](auto&& run) {
    // Starts at 1, just past the opening quote.
    size_t i = 1;
    for (;;) {
      size_t nStop = s.find_first_of("\\\"", i);
      if (nStop == std::string_view::npos) return std::string_view::npos;
      run(s.substr(i, nStop - i));
      if (s[nStop] == '"') return nStop;
      bool bEscape = nStop + 1 < s.size() && (s[nStop + 1] == '\\' || s[nStop + 1] == '"');
      run(s.substr(bEscape ? nStop + 1 : nStop, 1));
      i = nStop + (bEscape ? 2 : 1);
    }
  };
  size_t nLength = 0;
  // The first pass only counts bytes, so an over-long text is refused before anything is allocated
  // or *pOut is touched.
  size_t nClose = walk([&nLength](std::string_view run) { nLength += run.size(); });
  if (nClose == std::string_view::npos) return "unterminated";
  if (nLength > nMax) return "too long";
  pOut->clear();
  // The extra byte leaves room for the NUL that ParseData appends to text data.
  pOut->reserve(nLength + 1);
  walk([pOut](std::string_view run) { pOut->insert(pOut->end(), run.begin(), run.end()); });
  *pnEnd = nClose + 1;
  return nullptr;
}

// Parses a byte list "01,ab, 2f" (possibly empty, trailing comma allowed)
// that may be spread over pieces (lines continued with a backslash; the
// pieces are read as one text). At most regdb::kMaxValueSize bytes: the
// commas are counted before any byte is stored. Null on success, else why.
const char* ParseHexList(const std::vector<std::string_view>& vecPieces, Bytes* pData) {
  pData->clear();
  size_t nCommas = 0;
  for (std::string_view piece : vecPieces)
    for (char ch : piece) nCommas += ch == ',' ? 1 : 0;
  // n commas separate at least n bytes (one may be a trailing comma).
  if (nCommas > regdb::kMaxValueSize) return "the value data is larger than 64 MiB";
  // The reserve is bounded by the comma count, which was checked just above.
  pData->reserve(nCommas + 1);
  int nDigits = 0;    // digits of the byte being read
  int nValue = 0;     // its value so far
  bool bGap = false;  // a blank followed its digits
  for (std::string_view piece : vecPieces) {
    for (char ch : piece) {
      if (ch == ',') {
        if (nDigits == 0) return "bad byte list";
        pData->push_back(static_cast<uint8_t>(nValue));
        nDigits = 0;
        nValue = 0;
        bGap = false;
        continue;
      }
      if (ch == ' ' || ch == '\t' || ch == '\r') {
        // A blank after digits marks a gap, so "a b" is refused while " ab ," is accepted; a blank
        // before any digit sets nothing.
        bGap = nDigits > 0;
        continue;
      }
      int nDigit = HexDigit(ch);
      // A third digit is refused, so each byte has one or two digits: "1,ff" gives {0x01, 0xff}.
      if (nDigit < 0 || bGap || nDigits == 2) return "bad byte list";
      nValue = nValue * 16 + nDigit;
      ++nDigits;
    }
  }
  // The last byte needs no trailing comma; "01,02" stores its second byte here.
  if (nDigits > 0) pData->push_back(static_cast<uint8_t>(nValue));
  // The comma check allows one more byte than there are commas, so the final count is checked
  // again.
  if (pData->size() > regdb::kMaxValueSize) return "the value data is larger than 64 MiB";
  return nullptr;
}

// Parses the data part of a value line into type and bytes, or `-`. A byte
// list may continue over further pieces (vecPieces[1..]); other forms have
// one piece.
bool ParseData(std::vector<std::string_view> vecPieces, bool* pbDelete, uint32_t* pnType,
               Bytes* pData, std::string* pWhy) {
  // vecPieces is taken by value so that piece 0 can be replaced by the text after "hex…:" without
  // changing the caller's copy.
  std::string_view s = Trim(vecPieces[0]);
  *pbDelete = false;
  if (s == "-") {
    *pbDelete = true;
    return true;
  }
  if (!s.empty() && s.front() == '"') {
    size_t nEnd = 0;
    // The stored value is the text and a terminating NUL.
    const char* szWhy = ParseQuoted(s, regdb::kMaxValueSize - 1, pData, &nEnd);
    if (szWhy != nullptr) {
      *pWhy = szWhy[0] == 'u' ? "unterminated text" : "the value data is larger than 64 MiB";
      return false;
    }
    if (!Trim(s.substr(nEnd)).empty()) {
      *pWhy = "unexpected characters after the text";
      return false;
    }
    *pnType = kRegSz;
    // "abc" is stored as 4 bytes: a, b, c, 0.
    pData->push_back(0);
    return true;
  }
  if (s.substr(0, 6) == "dword:") {
    std::string_view digits = s.substr(6);
    // At most 8 digits fit a uint32_t, so the loop below cannot overflow.
    if (digits.empty() || digits.size() > 8) {
      *pWhy = "dword needs 1 to 8 hexadecimal digits";
      return false;
    }
    uint32_t nValue = 0;
    for (char ch : digits) {
      int nDigit = HexDigit(ch);
      if (nDigit < 0) {
        *pWhy = "bad hexadecimal digit in dword";
        return false;
      }
      nValue = nValue * 16 + static_cast<uint32_t>(nDigit);
    }
    *pnType = kRegDword;
    // Stored little-endian: dword:00000102 gives 02 01 00 00.
    pData->assign({static_cast<uint8_t>(nValue), static_cast<uint8_t>(nValue >> 8),
                   static_cast<uint8_t>(nValue >> 16), static_cast<uint8_t>(nValue >> 24)});
    return true;
  }
  if (s.substr(0, 3) == "hex") {
    std::string_view rest = s.substr(3);
    // A plain "hex:" is kRegBinary; "hex(7):" reads its type 7 from the hexadecimal digits in the
    // parentheses.
    uint32_t nType = kRegBinary;
    if (!rest.empty() && rest.front() == '(') {
      size_t nClose = rest.find(')');
      std::string_view digits = rest.substr(1, nClose == std::string_view::npos ? 0 : nClose - 1);
      if (nClose == std::string_view::npos || digits.empty() || digits.size() > 8) {
        *pWhy = "bad type in hex(N)";
        return false;
      }
      nType = 0;
      for (char ch : digits) {
        int nDigit = HexDigit(ch);
        if (nDigit < 0) {
          *pWhy = "bad type in hex(N)";
          return false;
        }
        nType = nType * 16 + static_cast<uint32_t>(nDigit);
      }
      rest = rest.substr(nClose + 1);
    }
    if (rest.empty() || rest.front() != ':') {
      *pWhy = "expected ':' after hex";
      return false;
    }
    // Piece 0 becomes the list after the colon; any continuation pieces follow as they are.
    vecPieces[0] = rest.substr(1);
    const char* szWhy = ParseHexList(vecPieces, pData);
    if (szWhy != nullptr) {
      *pWhy = szWhy;
      return false;
    }
    *pnType = nType;
    return true;
  }
  *pWhy = "unknown value data";
  return false;
}

// pCurrent carries the key opened by the latest kCreateKey, and the value operations after it act
// on that key. The status of a failed operation is returned, and *pError gets the full key name.
RegStatus ApplyOp(const Op& op, RegKey* pCurrent, std::string* pError) {
  RegStatus status = kRegSuccess;
  switch (op.kind) {
    case Op::kCreateKey:
      status = RegKey::Create(op.root, op.strPath, pCurrent);
      break;
    case Op::kDeleteKey:
      // The current key is closed before its tree is deleted.
      pCurrent->Close();
      status = RegDeleteTree(op.root, op.strPath);
      // Deleting a key or value that does not exist counts as success.
      if (status == kRegFileNotFound) status = kRegSuccess;
      break;
    case Op::kSetValue:
      status = pCurrent->SetValue(op.strName, op.nType, op.data.data(),
                                  static_cast<uint32_t>(op.data.size()));
      break;
    case Op::kDeleteValue:
      status = pCurrent->DeleteValue(op.strName);
      if (status == kRegFileNotFound) status = kRegSuccess;
      break;
  }
  if (status != kRegSuccess && pError != nullptr) *pError = RegFullKeyName(op.root, op.strPath);
  return status;
}

bool SameFile(RegRoot a, RegRoot b) {
  // Groups roots by whether they are kLocalMachine: both are, or neither is.
  return (a == RegRoot::kLocalMachine) == (b == RegRoot::kLocalMachine);
}

}  // namespace

// The path is normalised, and an empty path gives the root name alone.
std::string RegFullKeyName(RegRoot root, std::string_view path) {
  std::string strName = RegRootName(root);
  std::string strPath = JoinKeyPath(SplitKeyPath(path));
  if (!strPath.empty()) strName += "\\" + strPath;
  return strName;
}

// The root is the text before the first backslash. "HKEY_CURRENT_USER\A\\B" gives that root and
// "A\B"; pPath may be null to check only the root.
bool ParseRegKeyName(std::string_view szFullName, RegRoot* pRoot, std::string* pPath) {
  size_t nSlash = szFullName.find('\\');
  std::string_view rootName = szFullName.substr(0, nSlash);
  if (!ParseRegRoot(rootName, pRoot)) return false;
  if (pPath != nullptr)
    *pPath = nSlash == std::string_view::npos
                 ? std::string()
                 : JoinKeyPath(SplitKeyPath(szFullName.substr(nSlash + 1)));
  return true;
}

std::string RegFormatValueName(std::string_view name) {
  // The unnamed (default) value is written as @.
  return name.empty() ? std::string("@") : Quote(name);
}

std::string RegFormatValueData(uint32_t nType, const std::vector<uint8_t>& data, size_t nIndent) {
  // Text is written quoted only when it ends in NUL and the rest is plain text; otherwise it falls
  // through to hex(1):.
  if (nType == kRegSz && !data.empty() && data.back() == 0 &&
      IsPlainText(data.data(), data.size() - 1))
    return Quote(std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1));
  // A dword is written as eight hex digits only when it has exactly 4 bytes; any other size uses
  // the hex(4): form.
  if (nType == kRegDword && data.size() == 4) {
    uint32_t nValue = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                      static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    char buf[24];
    snprintf(buf, sizeof buf, "dword:%08x", nValue);
    return buf;
  }
  if (nType == kRegBinary) return HexList("hex:", data, nIndent);
  char buf[24];
  // Any other type writes its number in hexadecimal, e.g. type 7 becomes "hex(7):".
  snprintf(buf, sizeof buf, "hex(%x):", nType);
  return HexList(buf, data, nIndent);
}

RegStatus RegExportText(RegRoot root, std::string_view path, std::string* pText, bool bHeader) {
  if (pText == nullptr) return kRegInvalidParameter;
  // The text is built locally and appended only on success, so a failed export leaves *pText
  // unchanged.
  std::string strText;
  if (bHeader) {
    strText += kRegFileHeader;
    strText += "\n\n";
  }
  RegStatus status = ExportKey(root, JoinKeyPath(SplitKeyPath(path)), 0, &strText);
  if (status != kRegSuccess) return status;
  *pText += strText;
  return kRegSuccess;
}

// Works in three steps. It parses every line into operations and fails with "line N: why" and
// kRegInvalidParameter before changing anything. It then begins a transaction per file, and
// finally applies the operations in order and commits.
RegStatus RegImportText(std::string_view text, std::string* pError) {
  auto fail = [pError](size_t nLine, const std::string& strWhy) {
    if (pError != nullptr) *pError = "line " + std::to_string(nLine) + ": " + strWhy;
    return kRegInvalidParameter;
  };
  // A UTF-8 byte order mark is skipped; UTF-16 marks are refused.
  if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);
  if (text.substr(0, 2) == "\xff\xfe" || text.substr(0, 2) == "\xfe\xff")
    return fail(1, "UTF-16 text is not read here; convert the file to UTF-8");

  std::vector<std::string_view> vecLines;
  size_t nPos = 0;
  // Splits on LF only, and CR is removed later by Trim; a final newline does not add an empty last
  // line.
  while (nPos < text.size()) {
    size_t nEnd = text.find('\n', nPos);
    if (nEnd == std::string_view::npos) nEnd = text.size();
    vecLines.push_back(text.substr(nPos, nEnd - nPos));
    nPos = nEnd + 1;
  }

  std::vector<Op> vecOps;
  bool bHeader = false;
  bool bInKey = false;  // a section that sets values is open
  RegRoot root = RegRoot::kCurrentUser;
  std::string strPath;
  for (size_t i = 0; i < vecLines.size(); ++i) {
    size_t nLine = i + 1;
    std::string_view line = Trim(vecLines[i]);
    if (line.empty() || line.front() == ';') continue;
    // The header must be the first line that is neither blank nor a comment; "REGEDIT4" is
    // accepted as well.
    if (!bHeader) {
      if (line != kRegFileHeader && line != "REGEDIT4")
        return fail(nLine, std::string("not a .reg text (the first line must be \"") +
                               kRegFileHeader + "\")");
      bHeader = true;
      continue;
    }
    if (line.front() == '[') {
      if (line.back() != ']') return fail(nLine, "a key line must end with ']'");
      std::string_view name = line.substr(1, line.size() - 2);
      // "[-…]" deletes the whole key tree.
      bool bDelete = !name.empty() && name.front() == '-';
      if (bDelete) name.remove_prefix(1);
      // Only blanks before the root name are skipped: a key name may end in
      // blanks, tabs or CR, and export writes it exactly.
      if (!ParseRegKeyName(TrimLeft(name), &root, &strPath))
        return fail(nLine, "unknown root key in \"" + std::string(name) + "\"");
      Op op{bDelete ? Op::kDeleteKey : Op::kCreateKey, root, strPath, {}, 0, {}};
      // The Op is built before this check, but it is only pushed when the path is not empty.
      if (bDelete && strPath.empty()) return fail(nLine, "a root key cannot be deleted");
      vecOps.push_back(std::move(op));
      // After a deletion section, value lines are refused until the next key section.
      bInKey = !bDelete;
      continue;
    }
    // A value line: "Name"=data or @=data.
    std::string strName;
    size_t nAfterName = 0;
    if (line.front() == '@') {
      nAfterName = 1;
    } else if (line.front() == '"') {
      const char* szWhy = ParseQuoted(line, regdb::kMaxValueNameLength, &strName, &nAfterName);
      if (szWhy != nullptr)
        return fail(nLine, szWhy[0] == 'u' ? "unterminated value name"
                                           : "a value name holds at most 16383 bytes");
    } else {
      return fail(nLine, "expected a key in [] or a value line");
    }
    std::string_view rest = TrimLeft(line.substr(nAfterName));
    if (rest.empty() || rest.front() != '=')
      return fail(nLine, "expected '=' after the value name");
    rest = TrimLeft(rest.substr(1));
    // Byte lists continue over lines that end with a backslash; the pieces
    // are parsed in place, never joined into one copy.
    std::vector<std::string_view> vecPieces{rest};
    if (rest.substr(0, 3) == "hex") {
      // Each trailing backslash pulls in the next line; i advances, so the outer loop skips the
      // consumed lines. Errors still name the first line.
      while (!vecPieces.back().empty() && vecPieces.back().back() == '\\') {
        vecPieces.back().remove_suffix(1);
        if (++i >= vecLines.size()) return fail(nLine, "the byte list continues past the end");
        vecPieces.push_back(Trim(vecLines[i]));
      }
    }
    // The check comes after the continuation lines are consumed.
    if (!bInKey) return fail(nLine, "a value line outside a key section");
    Op op{Op::kSetValue, root, strPath, strName, 0, {}};
    bool bDelete = false;
    std::string strWhy;
    if (!ParseData(std::move(vecPieces), &bDelete, &op.nType, &op.data, &strWhy))
      return fail(nLine, strWhy);
    if (bDelete) op.kind = Op::kDeleteValue;
    vecOps.push_back(std::move(op));
  }
  if (!bHeader)
    return fail(1,
                std::string("not a .reg text (the first line must be \"") + kRegFileHeader + "\")");

  // One transaction per database file, begun before the first change.
  std::unique_ptr<RegTransaction> txUser, txMachine;
  // Transactions begin for each file touched before any operation runs, so if one cannot begin,
  // nothing has been changed.
  for (const Op& op : vecOps) {
    std::unique_ptr<RegTransaction>& tx =
        SameFile(op.root, RegRoot::kLocalMachine) ? txMachine : txUser;
    if (tx) continue;
    tx = std::make_unique<RegTransaction>(op.root);
    if (tx->status() != kRegSuccess) {
      if (pError != nullptr) *pError = RegFullKeyName(op.root, op.strPath);
      return tx->status();
    }
  }
  RegKey current;
  for (const Op& op : vecOps) {
    RegStatus status = ApplyOp(op, &current, pError);
    if (status != kRegSuccess) return status;
  }
  current.Close();
  // Commits the kLocalMachine file first, then the other. On a failure *pError names that root.
  for (std::unique_ptr<RegTransaction>* pTx : {&txMachine, &txUser}) {
    if (!*pTx) continue;
    RegStatus status = (*pTx)->Commit();
    if (status != kRegSuccess) {
      if (pError != nullptr)
        *pError = RegRootName(pTx == &txMachine ? RegRoot::kLocalMachine : RegRoot::kCurrentUser);
      return status;
    }
  }
  return kRegSuccess;
}

}  // namespace corvane::platform

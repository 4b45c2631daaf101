// The .reg text form of registry keys: export of a key tree and import of a
// text back into the store.
//
// Layout. A header line "Windows Registry Editor Version 5.00", a blank
// line, then one section per key: "[HKEY_CURRENT_USER\Software\Corvane]"
// followed by its values, one per line, and a blank line. A value line is
// `"Name"=data` (`@=data` for the default value); names and texts escape
// `\` and `"` with a backslash. Data forms:
//   "text"            REG_SZ holding the text and one terminating NUL
//   dword:0000002a    REG_DWORD (exactly 4 bytes)
//   hex:01,02         REG_BINARY
//   hex(N):01,02      any other type N (hexadecimal: hex(2) REG_EXPAND_SZ,
//                     hex(7) REG_MULTI_SZ, hex(b) REG_QWORD, hex(1) a REG_SZ
//                     whose bytes are not one terminated plain text)
// Byte lists are lowercase and may continue on the next line after a
// trailing backslash. Import also understands "[-KEY]" (delete the key with
// its subkeys) and `"Name"=-` (delete the value); lines starting with ';'
// are comments. Texts are UTF-8; a leading byte order mark is skipped.
//
// Export writes exactly what is stored, so export followed by import into
// an empty store gives the same keys, values, types and bytes.
//
// Threading: as registry.h (the calling thread's connections are used).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace corvane::platform {

inline constexpr char kRegFileHeader[] = "Windows Registry Editor Version 5.00";

// The full name of a key: "HKEY_CURRENT_USER\Software\Corvane" (separators
// normalised; path "" gives the root name alone).
std::string RegFullKeyName(RegRoot root, std::string_view path);

// Parses "HKCU\Software\X" (any root spelling ParseRegRoot accepts) into
// root and path. Returns false when the root is unknown.
bool ParseRegKeyName(std::string_view szFullName, RegRoot* pRoot, std::string* pPath);

// `"Name"` or `@` for the empty name.
std::string RegFormatValueName(std::string_view name);

// The data part of a value line (`"text"`, `dword:...`, `hex(N):...`).
// Long byte lists are wrapped with "\\\n  " once a line passes 76 columns;
// nIndent is the number of characters before the data on its first line.
std::string RegFormatValueData(uint32_t nType, const std::vector<uint8_t>& data,
                               size_t nIndent = 0);

// Appends the .reg text of `root`\`path` and all its subkeys to *pText
// (header included when bHeader). kRegFileNotFound when the key does not
// exist; other statuses as RegKey's operations.
RegStatus RegExportText(RegRoot root, std::string_view path, std::string* pText,
                        bool bHeader = true);

// Applies a .reg text to the store. The whole text is checked first: on a
// syntax error nothing is changed, the result is kRegInvalidParameter and
// *pError (optional) says "line N: what". The changes to one database file
// are one transaction, so a store error leaves that file as it was; *pError
// then names the key.
RegStatus RegImportText(std::string_view text, std::string* pError);

}  // namespace corvane::platform

// Programs of this platform among list entries.
//
// Entries written by the suite's other programs mark a program by ".exe"
// (CVantrelDlg keeps that rule). Programs of this platform have no such
// mark, so an entry's left part is also taken as a program when:
//   1. it holds a blank, is not quoted, and names an existing executable
//      regular file as a whole (a program path with blanks stored without
//      quotes, "/opt/my apps/tool"); it is started quoted, without
//      arguments; or
//   2. its first word by the quoting rules (SplitCommandLine: up to the
//      first blank outside double quotes, quotes removed) names an existing
//      executable regular file (a word without "/" is looked up on PATH by
//      corvane::platform::FindOnPath, which never searches the current
//      directory);
//      the left part is started as it stands, arguments included; or
//   3. that first word names an existing regular file whose name ends in
//      ".desktop" (a desktop entry): it is launched through the desktop
//      (ShellOpen runs its Exec line) and titled by its "Name".
// The title of such a program is the file's own name (the part after its
// last "/"), or a desktop entry's Name (the unlocalised "Name" key of its
// "[Desktop Entry]" group; the file name without ".desktop" when it has
// none).
//
// Threading. Any thread; the answers follow the file system at the time of
// the call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::vantrel {

struct LocalProgram {
  std::string strFile;         // the executable or the desktop entry, as found
  std::string strName;         // the title: file name or desktop entry's Name
  std::string strCommand;      // the command line that starts it (not for an entry)
  bool bDesktopEntry = false;  // true: launched by opening strFile
  bool bWholePath = false;     // rule 1: the whole left part, blanks and all, names strFile
};

// Fills *pProgram and returns true when svLeft names a program by the rules
// above; returns false (and leaves *pProgram as it was) otherwise.
// REQUIRES: pProgram is not null.
bool FindLocalProgram(std::string_view svLeft, LocalProgram* pProgram);

// The unlocalised "Name" of the "[Desktop Entry]" group of a desktop entry
// text (at most the first corvane::platform::kDesktopEntryMaxBytes bytes count); "" when it
// has none.
std::string DesktopEntryName(std::string_view svText);

}  // namespace corvane::vantrel

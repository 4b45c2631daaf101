// ConfigReader: the library's settings with an INI file named without a
// directory ("palladin.ini" by default), which lives in
// $XDG_CONFIG_HOME/palladin/ (default ~/.config/palladin/). Its twin
// ConfigData (confdat.h) keeps its file beside the library; both have the
// same operations (ConfigAccess) and each its own class-wide access mode,
// decided when its first object is constructed.
//
// Ownership: a Createable following the counting rule.
// Threading: none (see confdat.h).
#pragma once

#include <stdint.h>

#include <palladin/baseobj/confdat.h>
#include <palladin/util/export.h>

namespace palladin {

class PALLADIN_API ConfigReader : public ConfigAccess {
 public:
  // strINIFile "palladin.ini", strRootKey "SOFTWARE\Tessaline\Palladin\".
  ConfigReader();
  ~ConfigReader() override;

  static int32_t nInstanceCount;  // live objects
  static char cAccessMode;        // kAccess...; 0 until the first object decides it
};

}  // namespace palladin

// The library's settings: named integer and text values grouped in
// sections, kept either in an INI file or in the per-user registry.
//
// Map of this header:
//   ConfigRegistry  the registry the settings use, installed by the program
//   IniText         the INI text format (parse, look up, edit in memory)
//   ProfileFile     INI files on disk: where they live, read, write
//   ConfigAccess    the operations common to ConfigData and ConfigReader
//   ConfigData      settings whose INI file lies beside the library
// ConfigReader (INI file named without a directory) is in configreader.h.
//
// Access mode. Each of ConfigData and ConfigReader has a class-wide access
// mode, decided when the first object of the class is constructed and kept
// until the process ends: 2 (registry) when the DWORD value "UseRegistry"
// under HKEY_CURRENT_USER\SOFTWARE\Tessaline\Palladin\General is 1, else
// 1 (INI file). In INI mode every value read is also copied into the
// registry (under strRootKey + section).
//
// Registry. The library does not link a registry of its own: a program that
// wants registry mode installs a ConfigRegistry (ConfigRegistry::
// _set_pcfgregThe). Without one, the mode is always INI, registry reads give
// the defaults and registry writes fail.
//
// INI files follow the private-profile conventions: "[section]" lines,
// then "key=value" lines; section and key names compare without regard to
// ASCII letter case; the first match wins; lines starting with ";" are
// comments; blanks around names and values are dropped, and so is one pair
// of matching quotes ('' or "") around a value; LF or CR LF line ends.
// Where files live: see ProfileFile.
//
// Threading: none. The access modes, instance counts, installed registry and
// cached path are process-wide; use the classes from one thread at a time.
// Writes of different processes to one INI file are serialised (a lock on
// its folder) and each replaces the file as a whole.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include <palladin/util/createable.h>
#include <palladin/util/export.h>
#include <palladin/util/pstring.h>

namespace palladin {

// The per-user registry as the settings see it. Key paths are relative to
// HKEY_CURRENT_USER, "\"-separated ("SOFTWARE\Tessaline\Palladin\General").
// Implementations must not throw.
class PALLADIN_API ConfigRegistry {
 public:
  enum Status : int {
    kOk = 0,       // done
    kNoKey = 1,    // the key does not exist (reads only)
    kNoValue = 2,  // the value does not exist or is not of the type asked for
    kFailed = 3,   // any other failure
  };

  virtual ~ConfigRegistry();

  // Reads a 4-byte DWORD value (REG_DWORD).
  virtual int QueryDword(const char* szKey, const char* szName, uint32_t* pulValue) = 0;
  // Reads a text value (REG_SZ or REG_EXPAND_SZ) without its terminator:
  // the bytes up to the first zero byte.
  virtual int QueryText(const char* szKey, const char* szName, std::string* pstrValue) = 0;
  // Create the key when missing, then set the value.
  virtual int SetDword(const char* szKey, const char* szName, uint32_t ulValue) = 0;
  // Stores the text with its terminator as REG_SZ.
  virtual int SetText(const char* szKey, const char* szName, const char* szValue) = 0;

  // The installed registry, or nullptr. Not owned: the installer keeps it
  // alive until it installs another one or nullptr.
  static void _set_pcfgregThe(ConfigRegistry* pcfgreg);
  static ConfigRegistry* _get_pcfgregThe();
};

// The INI text format on a text in memory. Stateless.
class PALLADIN_API IniText {
 public:
  // Finds the first key named svKey in a section named svSection. Returns
  // true and the value (blanks and one pair of quotes removed) when found.
  static bool Find(std::string_view svText, std::string_view svSection, std::string_view svKey,
                   std::string* pstrValue);

  // A copy of svText with the value of svKey in svSection set to svValue:
  // the first such key line is rewritten in place (the blanks after its "="
  // kept, or replaced by those the value starts with, so that the same value
  // written again gives the same text); a missing key is added
  // after the last entry of the first section of that name; a missing
  // section is appended. Every other byte stays as it was; new lines use the
  // text's line end (CR LF when its first line ends so, else LF).
  static std::string SetValue(std::string_view svText, std::string_view svSection,
                              std::string_view svKey, std::string_view svValue);
  // A copy of svText without the first key line of svKey in svSection.
  static std::string RemoveKey(std::string_view svText, std::string_view svSection,
                               std::string_view svKey);
  // A copy of svText without the first section of that name and its lines.
  static std::string RemoveSection(std::string_view svText, std::string_view svSection);

  // True when the names and value can be written without changing the
  // file's structure: no line ends or zero bytes anywhere, names not empty
  // after trimming, no "]" in the section, no "=" in the key, and a key
  // that does not start with ";" or "[".
  static bool IsWritable(std::string_view svSection, std::string_view svKey,
                         std::string_view svValue);

  // An integer value as the profile reads it: blanks, an optional sign and
  // decimal digits up to the first other character; no digits gives 0, an
  // empty value gives nDefault; values past the 32-bit range are clamped.
  static int ParseInt(std::string_view svValue, int nDefault);
};

// INI files on disk.
//
// Where a file lives:
//   - A name without "/" lives in $XDG_CONFIG_HOME/palladin/ (default
//     ~/.config/palladin/).
//   - A path whose folder cannot be written (an installed library's folder)
//     has a user overlay of the same name in $XDG_CONFIG_HOME/palladin/:
//     writes go to the overlay, and reads look there first, then in the
//     file itself.
// A file larger than kulMaxFileSize, or unreadable, reads as empty.
class PALLADIN_API ProfileFile {
 public:
  static constexpr uint32_t kulMaxFileSize = 16u << 20;

  // $XDG_CONFIG_HOME/palladin (no trailing "/").
  static std::string UserFolder();
  // The file a name or path stands for (first rule above).
  static std::string ResolvePath(const char* szName);
  // The overlay of a resolved path, or "" when its folder can be written.
  static std::string OverlayPath(const std::string& strPath);

  // Looks the value up (overlay first). True when found.
  static bool Find(const char* szName, const char* szSection, const char* szKey,
                   std::string* pstrValue);
  // The profile's text read: the value, or szDefault (absent: "") without
  // its trailing blanks when the key is missing, copied into szOut of
  // nOutSize bytes (cut to nOutSize - 1 characters and terminated).
  // Returns the number of characters copied; 0 and szOut untouched when
  // szOut is absent or nOutSize < 1.
  static uint32_t GetString(const char* szName, const char* szSection, const char* szKey,
                            const char* szDefault, char* szOut, int nOutSize);
  // The profile's integer read (IniText::ParseInt of the value, nDefault
  // when the key is missing).
  static int GetInt(const char* szName, const char* szSection, const char* szKey, int nDefault);
  // Sets the value (szValue absent: removes the key; szKey absent: removes
  // the section), replacing the file as a whole. Creates the file and the
  // user folder when needed. Returns 1 on success; 0 when the names or
  // value cannot be written (IniText::IsWritable), the existing file cannot
  // be read, or writing fails (the file then stays as it was).
  static int16_t Write(const char* szName, const char* szSection, const char* szKey,
                       const char* szValue);
};

// The operations shared by ConfigData and ConfigReader. Each twin keeps its
// own class-wide access mode, passed in by reference.
class PALLADIN_API ConfigAccess : public Createable {
 public:
  enum : char {
    kAccessUndecided = 0,
    kAccessIni = 1,
    kAccessRegistry = 2,
  };
  // The key of the access-mode flag and the default root key.
  static constexpr const char* kszGeneralKey = "SOFTWARE\\Tessaline\\Palladin\\General";
  static constexpr const char* kszRootKey = "SOFTWARE\\Tessaline\\Palladin\\";

  // INI mode: the value from the INI file (the default when strINIFile is
  // empty, noted as "NULL INI File Name"), copied into the registry.
  // Registry mode: the DWORD under strRootKey + section, or the default.
  // REQUIRES (registry mode): strRootKey not empty.
  int GetInt(const char* szSection, const char* szKey, int nDefault);
  // INI mode: the profile read into szOut (see ProfileFile::GetString),
  // copied into the registry; returns the characters copied.
  // Registry mode: 0 with szOut untouched when the key does not exist (or
  // szOut is absent or nOutSize < 1); otherwise the text value, or the
  // default when it cannot be read, copied into szOut (cut to
  // nOutSize - 1 characters and terminated), and 1. Without an installed
  // registry the default is copied and 0 returned.
  // REQUIRES: strINIFile not empty (INI mode).
  unsigned long GetString(const char* szSection, const char* szKey, const char* szDefault,
                          char* szOut, int nOutSize);
  // INI mode: the value as decimal text; returns 1 when written, else 0.
  // Registry mode: a DWORD value; returns 0.
  int WriteInt(const char* szSection, const char* szKey, int nValue);
  // Both modes return 0, whether or not the write succeeded.
  int WriteString(const char* szSection, const char* szKey, const char* szValue);

  void _set_strINIFile(const char* sz) { strINIFile = sz; }
  void _set_strRootKey(const char* sz) { strRootKey = sz; }
  const CPString& _get_strINIFile() const { return strINIFile; }
  const CPString& _get_strRootKey() const { return strRootKey; }

  // The mode "UseRegistry" asks for now (reads the registry).
  static char ReadAccessMode();

 protected:
  ConfigAccess(char* pcAccessMode, const char* szINIFile);
  ~ConfigAccess() override;

  CPString strINIFile;  // INI file name or path
  CPString strRootKey;  // registry key under HKEY_CURRENT_USER ending in "\"

 private:
  int RegistryWriteInt(const char* szSection, const char* szKey, int nValue);
  int RegistryWriteString(const char* szSection, const char* szKey, const char* szValue);

  char* pcMode;  // the class-wide access mode of the concrete class
};

// Settings whose INI file lies beside the library ("palladin.ini" in the
// folder of the loaded libpalladin).
class PALLADIN_API ConfigData : public ConfigAccess {
 public:
  ConfigData();
  ~ConfigData() override;

  using ConfigAccess::GetString;
  // As the character-area form with a new 1,024-byte area that *pstrOut
  // takes over (an area left untouched counts as empty text). Returns that
  // form's result; nothing when pstrOut is absent (0).
  unsigned long GetString(const char* szSection, const char* szKey, const char* szDefault,
                          CPString* pstrOut);

  // The folder of the loaded libpalladin (of the executable when the library
  // is linked in statically) followed by "/palladin.ini". Computed once.
  static const char* GetConfigFilePath();

  static int32_t nInstanceCount;  // live objects
  static char cAccessMode;        // kAccess...; 0 until the first object decides it
};

}  // namespace palladin

/*
 * Tests StoreConfigRegistry, which keeps configuration values as DWORD and text values under
 * backslash-separated keys. The first test writes and reads values, checks their stored bytes
 * through RegKey, and covers values that are missing, of the wrong type, or of an unusual length.
 * The second test installs the object as the global ConfigRegistry. It shows that a ConfigReader
 * built in undecided mode picks INI or registry access from the UseRegistry value, and then saves
 * the previous global state and restores it. Each test runs inside a ScopedCorvaneEnv.
 */
#include "platform/config_registry.h"

#include <gtest/gtest.h>

#include <string>

#include <palladin/baseobj/configreader.h>

#include "platform/registry.h"
#include "scoped_env.h"

namespace {

using corvane::platform::RegKey;
using corvane::platform::RegRoot;
using corvane::platform::StoreConfigRegistry;
using palladin::ConfigAccess;
using palladin::ConfigReader;
using palladin::ConfigRegistry;

const char kGeneral[] = "SOFTWARE\\Tessaline\\Palladin\\General";

class StoreConfigRegistryTest : public ::testing::Test {
 protected:
  corvane_test::ScopedCorvaneEnv env_;
  StoreConfigRegistry reg_;
};

TEST_F(StoreConfigRegistryTest, ValuesRoundTripThroughTheStore) {
  uint32_t ul = 0;
  std::string str;
  EXPECT_EQ(reg_.QueryDword(kGeneral, "N", &ul), ConfigRegistry::kNoKey);
  EXPECT_EQ(reg_.QueryText(kGeneral, "S", &str), ConfigRegistry::kNoKey);
  ASSERT_EQ(reg_.SetDword(kGeneral, "N", 0x01020304u), ConfigRegistry::kOk);
  ASSERT_EQ(reg_.SetText(kGeneral, "S", "text"), ConfigRegistry::kOk);
  EXPECT_EQ(reg_.QueryDword(kGeneral, "N", &ul), ConfigRegistry::kOk);
  EXPECT_EQ(ul, 0x01020304u);
  // Key and value names given in lower case find the same value, so lookups ignore case.
  EXPECT_EQ(reg_.QueryText("software\\tessaline\\palladin\\general", "s", &str),
            ConfigRegistry::kOk);
  EXPECT_EQ(str, "text");
  // The stored forms: a little-endian DWORD and REG_SZ with its terminator.
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, kGeneral, &key), corvane::platform::kRegSuccess);
  uint32_t nType = 0;
  std::vector<uint8_t> vec;
  ASSERT_EQ(key.QueryValue("N", &nType, &vec), corvane::platform::kRegSuccess);
  EXPECT_EQ(nType, corvane::platform::kRegDword);
  // 0x01020304 is stored least significant byte first.
  EXPECT_EQ(vec, (std::vector<uint8_t>{4, 3, 2, 1}));
  ASSERT_EQ(key.QueryValue("S", &nType, &vec), corvane::platform::kRegSuccess);
  EXPECT_EQ(nType, corvane::platform::kRegSz);
  EXPECT_EQ(vec, (std::vector<uint8_t>{'t', 'e', 'x', 't', 0}));
  // Missing values and values of another type.
  EXPECT_EQ(reg_.QueryDword(kGeneral, "Missing", &ul), ConfigRegistry::kNoValue);
  // A value of the wrong type reports kNoValue, the same as a missing one.
  EXPECT_EQ(reg_.QueryDword(kGeneral, "S", &ul), ConfigRegistry::kNoValue);
  EXPECT_EQ(reg_.QueryText(kGeneral, "N", &str), ConfigRegistry::kNoValue);
  // A text without terminator, and one with bytes after a zero byte.
  RegKey keyW;
  ASSERT_EQ(RegKey::Create(RegRoot::kCurrentUser, kGeneral, &keyW), corvane::platform::kRegSuccess);
  keyW.SetValue("Raw", corvane::platform::kRegSz, "abc", 3);
  // The 5 bytes include the embedded zero; reading the text stops at the first zero byte.
  keyW.SetValue("Cut", corvane::platform::kRegSz, "ab\0cd", 5);
  keyW.SetValue("Short", corvane::platform::kRegDword, "ab", 2);
  EXPECT_EQ(reg_.QueryText(kGeneral, "Raw", &str), ConfigRegistry::kOk);
  EXPECT_EQ(str, "abc");
  EXPECT_EQ(reg_.QueryText(kGeneral, "Cut", &str), ConfigRegistry::kOk);
  EXPECT_EQ(str, "ab");
  // A 2-byte DWORD value is too short and reports kNoValue.
  EXPECT_EQ(reg_.QueryDword(kGeneral, "Short", &ul), ConfigRegistry::kNoValue);
}

TEST_F(StoreConfigRegistryTest, SettingsFollowTheStoreWhenUseRegistryIsSet) {
  ConfigRegistry* pcfgregBefore = ConfigRegistry::_get_pcfgregThe();
  // The global registry pointer and access mode are static, so they are saved here and restored at
  // the end.
  char cModeBefore = ConfigReader::cAccessMode;
  ConfigRegistry::_set_pcfgregThe(&reg_);

  // INI mode first: a value read is copied into the store.
  ConfigReader::cAccessMode = ConfigAccess::kAccessUndecided;
  {
    ConfigReader cfg;
    // In undecided mode the constructor chooses the mode; with no UseRegistry value in the store
    // it picks INI.
    EXPECT_EQ(ConfigReader::cAccessMode, ConfigAccess::kAccessIni);
    EXPECT_EQ(cfg.GetInt("General", "X", 7), 7);
    uint32_t ul = 0;
    // Even in INI mode, the default returned by GetInt has been written to the store as a DWORD.
    EXPECT_EQ(reg_.QueryDword(kGeneral, "X", &ul), ConfigRegistry::kOk);
    EXPECT_EQ(ul, 7u);
  }
  // Then the switch.
  ASSERT_EQ(reg_.SetDword(kGeneral, "UseRegistry", 1), ConfigRegistry::kOk);
  ConfigReader::cAccessMode = ConfigAccess::kAccessUndecided;
  {
    ConfigReader cfg;
    EXPECT_EQ(ConfigReader::cAccessMode, ConfigAccess::kAccessRegistry);
    EXPECT_EQ(cfg.WriteInt("General", "Y", 11), 0);
    EXPECT_EQ(cfg.GetInt("General", "Y", 0), 11);
    char sz[16];
    // A missing value in an existing section copies the default and returns 1.
    EXPECT_EQ(cfg.GetString("General", "Missing", "dflt", sz, sizeof sz), 1u);
    EXPECT_STREQ(sz, "dflt");
    strcpy(sz, "keep");
    // A section that is missing returns 0 and leaves the buffer as it was.
    EXPECT_EQ(cfg.GetString("NoSuchSection", "Missing", "dflt", sz, sizeof sz), 0u);
    EXPECT_STREQ(sz, "keep");
  }

  ConfigReader::cAccessMode = cModeBefore;
  ConfigRegistry::_set_pcfgregThe(pcfgregBefore);
}

}  // namespace

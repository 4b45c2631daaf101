// Fixture of the value text, stream and vector tests: the unit layer is
// set up before the counts are taken (from no preferences file, so nothing
// under $HOME is read), and every test ends with the live objects, the
// EdgeSpec pool and the live unit strings back at their start values.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <functional>
#include <string>

#include <palladin/baseobj/cpval.h>
#include <palladin/baseobj/unitstr.h>

#include "values_fixture.h"

class ValueTextTest : public ValuesTest {
 protected:
  void SetUp() override {
    palladin::Exception::_set_bDisableMessageBoxes(1);
    palladin::UnitString::LoadUnitPreferences("/nonexistent/unitprefs.xml", nullptr, 0);
    // The unit tables and translations are made by the first unit string,
    // and the table of known unit texts grows by each text met first: the
    // texts these tests use are met here, before the counts are taken.
    for (const char* sz : {"m", "s", "kPa", "MPa", "C", "K", "m*s^-2", "furlongX"}) {
      palladin::UnitString unit(sz);
      if (palladin::UnitString* pbase = unit.BaseUnits()) {
        palladin::CPString strBase(pbase->_get_szBuffer());
        palladin::UnitString base(pbase->_get_szBuffer());
      }
    }
    palladin::UnitString::PurgeCaches();
    ulUnitsAtStart = palladin::UnitString::nInstanceCount;
    ValuesTest::SetUp();
  }
  void TearDown() override {
    palladin::UnitString::_get_pprefs()->Clear();
    palladin::UnitString::PurgeCaches();
    EXPECT_EQ(palladin::UnitString::nInstanceCount, ulUnitsAtStart);
    ValuesTest::TearDown();
  }

  uint32_t ulUnitsAtStart = 0;
};

namespace value_text_test {

// A counted value released at scope end.
struct Val {
  Val() : p(new palladin::CPValue()) { p->AddRef(); }
  ~Val() { p->Release(); }
  Val(const Val&) = delete;
  Val& operator=(const Val&) = delete;
  palladin::CPValue* operator->() const { return p; }
  palladin::CPValue& operator*() const { return *p; }
  palladin::CPValue* p;
};

inline std::string T(const palladin::CPString& str) {
  return str._get_szBuffer();
}

// The code of the Exception fn throws, 0 when it throws none.
inline int16_t CodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const palladin::Exception& e) {
    return e._get_nException();
  }
  return 0;
}

}  // namespace value_text_test

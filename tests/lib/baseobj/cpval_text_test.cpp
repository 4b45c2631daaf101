// CPValue text forms (SetFromString, expression printing, display strings),
// vectors and the searches over sub-values.
#include <palladin/baseobj/cpval.h>

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <palladin/baseobj/unitstr.h>

#include "cpval_text_fixture.h"

using namespace palladin;
using value_text_test::CodeOf;
using value_text_test::T;
using value_text_test::Val;

namespace {

using CPValueTextTest = ValueTextTest;

// The text printed in place of a collection once the count of collections printed in one call runs
// out.
constexpr const char* kOverflow = "OVERFLOW in CPVAL.CPP::PrintValueAsExpression";

// A new counted collection value (held by the caller).
CPValue* NewCollection() {
  // An empty collection holding one reference, which the caller must Release.
  CPValue* p = new CPValue();
  p->AddRef();
  p->PromoteToCollection(0);
  return p;
}

}  // namespace

// --- SetFromString

TEST_F(CPValueTextTest, SetFromStringTable) {
  // Each case starts from a set-up type and units, reads szText as value, then after the first bar
  // the units, then an optional purpose in parentheses, and checks type, printed value, units and
  // purpose.
  struct Case {
    const char* szSetup;  // type and units before: "", "long", "long|m", "short", "string"
    const char* szText;
    int16_t bAdjust;
    uint16_t nType;
    const char* szValue;    // FetchAsString at precision 6
    const char* szUnits;    // null: none
    const char* szPurpose;  // null: none
  };
  // 300 characters each of units and purpose, to show each is cut at 255.
  const std::string strLong = "1|" + std::string(300, 'x') + "(" + std::string(300, 'p') + ")";
  // With bAdjust 1, a long in m takes 12.5 as a float but keeps long for 12.0; with bAdjust 0 or
  // without units the long keeps 12. Text after a second bar is ignored, so NotAPurpose is never a
  // purpose.
  const Case cases[] = {
      {"", "42", 0, TY_LONG, "42", nullptr, nullptr},
      {"", "12.5", 0, TY_DOUBLE, "12.500000", nullptr, nullptr},
      {"", "12.5|m", 0, TY_DOUBLE, "12.500000", "m", nullptr},
      {"long|m", "12.5|m", 1, TY_FLOAT, "12.500000", "m", nullptr},
      {"long|m", "12.5|m", 0, TY_LONG, "12", "m", nullptr},
      {"long|m", "12.0|m", 1, TY_LONG, "12", "m", nullptr},
      {"long", "12.5", 1, TY_LONG, "12", nullptr, nullptr},
      {"short", "7", 0, TY_SHORT, "7", nullptr, nullptr},
      {"string", "abc", 0, TY_STRING, "abc", nullptr, nullptr},
      {"", "12.5|m(DeltaTemp)", 0, TY_DOUBLE, "12.500000", "m", "DeltaTemp"},
      {"", "1|C(Pressure(DeltaTemp)", 0, TY_LONG, "1", "C", "DeltaTemp"},
      {"", "5|kPa(PressureDrop)|rest", 0, TY_LONG, "5", "kPa", "PressureDrop"},
      {"", "5|(Length)", 0, TY_LONG, "5", nullptr, "Length"},
      {"", "3|", 0, TY_LONG, "3", nullptr, nullptr},
      {"long", "<empty>", 0, TY_UNDEFINED, "<empty>", nullptr, nullptr},
      {"", "5|m|(NotAPurpose)", 0, TY_LONG, "5", "m", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szText);
    Val v;
    const std::string strSetup = c.szSetup;
    // rfind at position 0 tests a prefix, so both long and long|m start from the long 1.
    if (strSetup.rfind("long", 0) == 0) v->SetValue(int32_t{1});
    if (strSetup == "short") v->SetValue(int16_t{1});
    if (strSetup == "string") v->SetValue("x");
    if (strSetup.find("|m") != std::string::npos) v->_set_szUnits("m");
    v->SetFromString(c.szText, c.bAdjust);
    EXPECT_EQ(v->GetType(), c.nType);
    EXPECT_EQ(T(v->GetAsString(6)), c.szValue);
    if (c.szUnits == nullptr)
      EXPECT_EQ(v->_get_szUnits(), nullptr);
    else
      EXPECT_STREQ(v->_get_szUnits(), c.szUnits);
    if (c.szPurpose == nullptr)
      EXPECT_EQ(v->_get_szPurpose(), nullptr);
    else
      EXPECT_STREQ(v->_get_szPurpose(), c.szPurpose);
  }
  // Units and purpose are each cut at 255 characters.
  Val v;
  v->SetFromString(strLong.c_str());
  EXPECT_EQ(std::string(v->_get_szUnits()), std::string(255, 'x'));
  EXPECT_EQ(std::string(v->_get_szPurpose()), std::string(255, 'p'));
}

// SetFromString on each kind of starting value gives what the plain
// algorithm gives: a temporary value with A's type reads the text, gets the
// units, is assigned to A with Set, and A gets the purpose afterwards.
TEST_F(CPValueTextTest, SetFromStringMatchesAssigningATemporaryValue) {
  // Each start builds its value inside a given root, so running it on two roots gives two equal
  // trees to compare.
  struct Start {
    const char* szLabel;
    // Builds the value in a fresh root and returns the one to assign to.
    CPValue* (*make)(CPValue& root);
  };
  const Start starts[] = {
      {"double with units and purpose",
       [](CPValue& r) {
         r.SetValue(1.0);
         r._set_szUnits("m");
         r._set_szPurpose("Length");
         return &r;
       }},
      {"long with flags",
       [](CPValue& r) {
         r.SetValue(int32_t{3});
         r._set_bValueParameter(1);
         r._set_bRelationEncoder(1);
         r.SetDefineStatus(2);
         r.SetLockedReason(1);
         return &r;
       }},
      {"undefined refused",
       [](CPValue& r) {
         r.SetValue(int32_t{3});
         r._set_bCannotAssumeUndefinedState(1);
         return &r;
       }},
      {"units not preserved",
       [](CPValue& r) {
         r.SetValue(2.0);
         r._set_szUnits("m");
         r._set_bPreserveUnitsOnAssignment(0);
         return &r;
       }},
      {"bounded",
       [](CPValue& r) {
         r.SetValue(2.0);
         // The bound is created with no reference and never released here; the value's setter
         // takes its own.
         CPValue* pvalUp = new CPValue();
         pvalUp->SetValue(10.0);
         r._set_pvalUpperBound(pvalUp);
         return &r;
       }},
      {"vector and attribute",
       [](CPValue& r) {
         r.SetValue(2.0);
         r._set_pvVector(malloc(16));
         CPValue* pvalAttr = new CPValue();
         pvalAttr->SetValue("red");
         r.SetAttribute("colour", pvalAttr);
         return &r;
       }},
      {"text",
       [](CPValue& r) {
         r.SetValue("old");
         return &r;
       }},
      {"undefined", [](CPValue& r) { return &r; }},
      {"in a locked tree",
       [](CPValue& r) {
         r.PromoteToCollection(0);
         CPValue* pval = r.AddSubvalue(1.0, "a", 0);
         r.SetLockedStatus(1);
         return pval;
       }},
      {"selected in a collection",
       [](CPValue& r) {
         r.PromoteToCollection(0);
         r.AddSubvalue(int16_t{1}, "a", 0)->_set_szUnits("m");
         r._set_nSelector(0, 0);
         return &r;
       }},
  };
  // The texts cover units with purpose, a bare number, the empty marker, other units, text with
  // units and purpose, and a negative with purpose only.
  const char* const texts[] = {"12.5|m(DeltaTemp)", "7",      "<empty>",       "5|s",
                               "abc|m(Length)",     "12.5|m", "-3.25|(Length)"};
  // Everything compared between the two paths: the thrown code, the root's type, the printed text,
  // and the applicable value's units, purpose, flags and slot mask.
  struct Outcome {
    int16_t nCode;
    uint16_t nType;
    std::string strText, strUnits, strPurpose;
    uint32_t ulFlags;
    uint16_t nOptionalMask;
    bool operator==(const Outcome& o) const {
      return nCode == o.nCode && nType == o.nType && strText == o.strText &&
             strUnits == o.strUnits && strPurpose == o.strPurpose && ulFlags == o.ulFlags &&
             nOptionalMask == o.nOptionalMask;
    }
  };
  const auto Observe = [](CPValue& root, CPValue* pval, int16_t nCode) {
    // The applicable value is the one that SetFromString changes, the selected sub-value for a
    // collection with a selection, so units, purpose and flags are read there.
    CPValue* pvalA = pval->GetApplicableValue();
    Outcome o;
    o.nCode = nCode;
    o.nType = root.GetType();
    o.strText = T(pval->GetAsString(6));
    o.strUnits = pvalA->_get_szUnits() != nullptr ? pvalA->_get_szUnits() : "(none)";
    o.strPurpose = pvalA->_get_szPurpose() != nullptr ? pvalA->_get_szPurpose() : "(none)";
    o.ulFlags = pvalA->_get_ulFlags();
    o.nOptionalMask = pvalA->_get_nOptionalMask();
    return o;
  };
  for (const Start& st : starts) {
    for (const char* szText : texts) {
      SCOPED_TRACE(std::string(st.szLabel) + " <- " + szText);
      Val rootOurs, rootPlain;
      CPValue* pvalOurs = st.make(*rootOurs);
      CPValue* pvalPlain = st.make(*rootPlain);
      const int16_t nOurs = CodeOf([&] { pvalOurs->SetFromString(szText); });
      const int16_t nPlain = CodeOf([&] {
        const std::string str = szText;
        const size_t nBar = str.find('|');
        std::string strUnits, strPurpose;
        if (nBar != std::string::npos) {
          const std::string strRest = str.substr(nBar + 1);
          const size_t nParen = strRest.find('(');
          strUnits = strRest.substr(0, nParen);
          // The purpose runs from the first ( to the first ): for 12.5|m(DeltaTemp) the rest is
          // m(DeltaTemp), nParen is 1, the ) sits at 11, and the length 11 - 1 - 1 = 9 gives
          // DeltaTemp.
          if (nParen != std::string::npos)
            strPurpose = strRest.substr(nParen + 1, strRest.find(')') - nParen - 1);
        }
        CPValue* pvalA = pvalPlain->GetApplicableValue();
        Val temp;
        // Token's own setters are used, so the temporary parses the whole text with the applicable
        // type and not through the method under test.
        static_cast<Token&>(*temp)._set_nDataType(pvalA->FetchType());
        static_cast<Token&>(*temp).SetValueFromString(szText);
        if (!strUnits.empty()) temp->_set_szUnits(strUnits.c_str());
        // Set applies bounds, locks and unit checks; the purpose is set only after it, so a
        // throwing Set leaves the purpose unchanged.
        pvalPlain->Set(temp.p);
        if (!strPurpose.empty()) pvalA->_set_szPurpose(strPurpose.c_str());
      });
      const Outcome ours = Observe(*rootOurs, pvalOurs, nOurs);
      const Outcome plain = Observe(*rootPlain, pvalPlain, nPlain);
      EXPECT_TRUE(ours == plain) << "code " << ours.nCode << " / " << plain.nCode << ", type "
                                 << ours.nType << " / " << plain.nType << ", text " << ours.strText
                                 << " / " << plain.strText << ", units " << ours.strUnits << " / "
                                 << plain.strUnits << ", purpose " << ours.strPurpose << " / "
                                 << plain.strPurpose << ", flags " << ours.ulFlags << " / "
                                 << plain.ulFlags << ", slots " << ours.nOptionalMask << " / "
                                 << plain.nOptionalMask;
    }
  }
}

// An absolute temperature purpose Temp is not a delta; DeltaTemp and PressureDrop both mark the
// value as one.
TEST_F(CPValueTextTest, SetFromStringPurposeMakesADelta) {
  Val v;
  v->SetFromString("5|C(Temp)");
  EXPECT_EQ(v->IsDelta(), 0);
  v->SetFromString("5|C(DeltaTemp)");
  EXPECT_EQ(v->IsDelta(), 1);
  Val pressure;
  pressure->SetFromString("5|kPa(PressureDrop)");
  EXPECT_EQ(pressure->IsDelta(), 1);
}

TEST_F(CPValueTextTest, SetFromStringActsOnTheSelectedSubvalue) {
  // With b selected, the text goes to b: the collection keeps two sub-values, and b keeps its name
  // and short type, so 12.5 reads as 12 and b gets units m.
  CPValue* pcol = NewCollection();
  pcol->AddSubvalue(int16_t{1}, "a", 0);
  CPValue* pb = pcol->AddSubvalue(int16_t{2}, "b", 0);
  pcol->_set_nSelector(1, 0);
  // The selected sub-value's type reads the text: a short stays a short.
  pcol->SetFromString("12.5|m");
  EXPECT_EQ(pcol->GetSubvalueCount(), 2u);
  EXPECT_EQ(pb->FetchType(), TY_SHORT);
  EXPECT_EQ(pb->FetchShort(0), 12);
  EXPECT_STREQ(pb->_get_szUnits(), "m");
  EXPECT_STREQ(pb->_get_szName(), "b");
  pcol->Release();
}

TEST_F(CPValueTextTest, SetFromStringFailuresLeaveTheValueAsItWas) {
  // Bounds (106), a locked tree (321) and inequivalent units (1344).
  Val bound;
  bound->SetValue(int32_t{5});
  bound->_set_szUnits("m");
  Val upper;
  upper->SetValue(int32_t{10});
  bound->_set_pvalUpperBound(upper.p);
  // 11.5 m passes the unit check but exceeds the upper bound 10, so type long, value 5 and units m
  // all stay.
  EXPECT_EQ(CodeOf([&] { bound->SetFromString("11.5|m", 1); }), 106);
  EXPECT_EQ(bound->FetchType(), TY_LONG);
  EXPECT_EQ(bound->FetchLong(0), 5);
  EXPECT_STREQ(bound->_get_szUnits(), "m");
  // 9.5 is within the bound, and with bAdjust 1 the long becomes a float, as in the table.
  EXPECT_EQ(CodeOf([&] { bound->SetFromString("9.5|m(Length)", 1); }), 0);
  EXPECT_EQ(bound->FetchType(), TY_FLOAT);

  CPValue* pcol = NewCollection();
  CPValue* pa = pcol->AddSubvalue(int16_t{1}, "a", 0);
  pcol->SetLockedStatus(1);
  // The holder is locked, so the change is refused with 321, and the purpose is not set either.
  EXPECT_EQ(CodeOf([&] { pa->SetFromString("2|m(Length)"); }), 321);
  EXPECT_EQ(pa->FetchShort(0), 1);
  EXPECT_EQ(pa->_get_szPurpose(), nullptr);
  pcol->Release();

  Val metres;
  metres->SetFromString("3|m");
  // s does not convert to m, so 1344 is thrown and 3 m remains.
  EXPECT_EQ(CodeOf([&] { metres->SetFromString("4|s"); }), 1344);
  EXPECT_EQ(metres->FetchLong(0), 3);
  EXPECT_STREQ(metres->_get_szUnits(), "m");
}

// --- Expression printing

TEST_F(CPValueTextTest, ExpressionPrinting) {
  CPValue* pcol = NewCollection();
  pcol->AddSubvalue(int32_t{1}, "n", 0);
  pcol->AddSubvalue("abc", nullptr, 0);
  // A named sub-value prints as 'name': value, text prints in double quotes, and items are joined
  // with " , " inside braces.
  EXPECT_EQ(T(pcol->GetAsString()), "{'n': 1 , \"abc\"}");

  CPValue* pinner = NewCollection();
  pinner->AddSubvalue(2.5, "b", 0);
  pinner->AddSubvalue("", "", 0);
  CPValue* pundef = new CPValue();
  pinner->AddSubvalue(pundef, "u", 0);
  pcol->AddSubvalue(pinner, "a", 0);
  CPValue* pempty = NewCollection();
  pcol->AddSubvalue(pempty, nullptr, 0);
  EXPECT_EQ(T(pcol->GetAsString()),
            "{'n': 1 , \"abc\" , 'a': {'b': 2.500000 , \"\" , 'u': <empty>} , {}}");

  // The buffer form is bounded and answers the whole length.
  char rgc[8];
  memset(rgc, '#', sizeof rgc);
  // An 8-byte buffer takes seven characters and the terminator; the answer is the length of the
  // whole text, not the part that fit.
  EXPECT_EQ(pcol->GetAsString(rgc, sizeof rgc, 6), T(pcol->GetAsString()).size());
  EXPECT_STREQ(rgc, "{'n': 1");

  // With a selection the selected value prints on its own.
  pcol->_set_nSelector(1, 0);
  // With index 1 selected, only the text abc prints, and without quotes.
  EXPECT_EQ(T(pcol->GetAsString()), "abc");
  pcol->Release();
}

TEST_F(CPValueTextTest, ExpressionPrintingStopsAfterTwentyCollections) {
  // Nested 21 levels: the innermost prints the overflow text.
  CPValue* proot = NewCollection();
  CPValue* pat = proot;
  // Twenty nested levels with names, then a 21st holding 7: the 20 outer levels print {'L': each
  // and the innermost gives the overflow text.
  for (int i = 1; i < 21; ++i) {
    CPValue* pnext = NewCollection();
    pat->AddSubvalue(pnext, "L", 0);
    pat = pnext;
  }
  pat->AddSubvalue(int32_t{7}, nullptr, 0);
  std::string strNested;
  for (int i = 0; i < 20; ++i) strNested += "{'L': ";
  strNested += kOverflow;
  strNested += std::string(20, '}');
  EXPECT_EQ(T(proot->GetAsString()), strNested);
  // Each call counts afresh.
  EXPECT_EQ(T(proot->GetAsString()), strNested);
  proot->Release();

  // 25 sub-collections: 19 print, six give the overflow text.
  CPValue* pwide = NewCollection();
  for (int i = 0; i < 25; ++i) {
    CPValue* psub = NewCollection();
    psub->AddSubvalue(int32_t{1}, nullptr, 0);
    pwide->AddSubvalue(psub, nullptr, 0);
  }
  std::string strWide = "{";
  for (int i = 0; i < 25; ++i) {
    if (i > 0) strWide += " , ";
    strWide += i < 19 ? "{1}" : kOverflow;
  }
  strWide += "}";
  EXPECT_EQ(T(pwide->GetAsString()), strWide);
  pwide->Release();
}

TEST_F(CPValueTextTest, FetchAsStringIsTheOwnToken) {
  CPValue* pcol = NewCollection();
  pcol->AddSubvalue(3.25, "x", 0);
  pcol->_set_nSelector(0, 0);
  // With x selected, GetAsString reads 3.25 through the selection, while FetchAsString prints the
  // collection's own token, which reads 0.
  EXPECT_EQ(T(pcol->GetAsString(-12)), "3.25");
  EXPECT_EQ(T(pcol->FetchAsString(6)), "0");
  Val text;
  text->SetValue("a \"quoted\" text");
  // A text's own token prints bare, with its inner quotes unchanged.
  EXPECT_EQ(T(text->FetchAsString(6)), "a \"quoted\" text");
  pcol->Release();
}

// --- Display strings

TEST_F(CPValueTextTest, DisplayStringTable) {
  UnitPreferences* pprefs = UnitString::_get_pprefs();
  const unsigned long ulPressure = UnitString("kPa")._get_nUnitID();
  const unsigned long ulTemperature = UnitString("C")._get_nUnitID();
  const unsigned long ulLength = UnitString("m")._get_nUnitID();
  // Ranges start in base units (Pa, K, m).
  pprefs->AddRange(static_cast<long>(ulPressure), 0, "kPa", 2, nullptr);
  pprefs->AddRange(static_cast<long>(ulPressure), 1e6, "MPa", 3, nullptr);
  pprefs->AddRange(static_cast<long>(ulTemperature), -1e9, "K", 2, "DeltaTemp");
  pprefs->AddRange(static_cast<long>(ulTemperature), -1e9, "K", 2, "Temp");
  pprefs->AddRange(static_cast<long>(ulLength), -1e9, "furlongX", 1, "Odd");
  struct Case {
    const char* szSet;  // SetFromString text; null leaves the value undefined with units m
    const char* szDisplay;
    const char* szUnits;
  };
  // 5000.5 kPa is 5.0005e6 Pa, past 1e6, so it shows as 5.000 MPa; 5.5 C shows as 278.65 K with
  // purpose Temp but as 5.50 K with DeltaTemp, a difference with no offset.
  const Case cases[] = {
      {"42", "42", ""},
      {"12.5|m", "12.500000 |m| ", "m"},
      {"500.0|kPa", "500 |kPa| ", "kPa"},
      {"500.5|kPa", "500.500000 |kPa| ", "kPa"},
      {"5000.5|kPa", "5.000 |MPa| ", "MPa"},
      {"5.5|C(DeltaTemp)", "5.50 |K| ", "K"},
      {"5.5|C(Temp)", "278.65 |K| ", "K"},
      // Display units that do not convert: the value in its own units at
      // the range's precision.
      {"12.25|m(Odd)", "12.2 |m| ", "m"},
      {nullptr, "<empty>", "m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szSet != nullptr ? c.szSet : "undefined");
    Val v;
    if (c.szSet != nullptr)
      v->SetFromString(c.szSet);
    else
      v->_set_szUnits("m");
    CPString strOut, strUnits;
    // Every case answers 1, the undefined value included.
    EXPECT_EQ(v->GetDisplayString(&strOut, &strUnits), 1);
    EXPECT_EQ(T(strOut), c.szDisplay);
    EXPECT_EQ(T(strUnits), c.szUnits);
  }
}

TEST_F(CPValueTextTest, DisplayStringOfCollectionsBufferAndWhoAmI) {
  CPValue* pcol = NewCollection();
  pcol->AddSubvalue(int32_t{1}, "a", 0);
  CPValue* pb = pcol->AddSubvalue(2.0, "b", 0);
  pb->SetFromString("12.5|m(Length)");
  CPString str;
  pcol->GetDisplayString(&str);
  // A collection without a selection displays an empty string; with b selected it shows b's text.
  EXPECT_EQ(T(str), "");
  pcol->_set_nSelector(1, 0);
  pcol->GetDisplayString(&str);
  EXPECT_EQ(T(str), "12.500000 |m| ");
  // A sub-value without units of its own shows its holder's.
  Val plain;
  char rgc[8];
  pb->_set_szUnits(nullptr);
  pcol->_set_szUnits("s");
  // The buffer form copies seven characters into eight bytes and answers the full length of the
  // display text in s.
  EXPECT_EQ(pb->GetDisplayString(rgc, sizeof rgc), strlen("12.500000 |s| "));
  EXPECT_STREQ(rgc, "12.5000");
  pb->WhoAmI(&str);
  // WhoAmI gives the display text followed by the purpose in parentheses; a value without units or
  // purpose gives only its number.
  EXPECT_EQ(T(str), "12.500000 |s|  (Length)");
  plain->SetValue(int32_t{3});
  plain->WhoAmI(&str);
  EXPECT_EQ(T(str), "3");
  pcol->Release();
}

// --- Vectors

TEST_F(CPValueTextTest, VectorOfEachType) {
  CPValue* pcol = NewCollection();
  // The short, the double and the text -3 are each converted to the requested element type.
  pcol->AddSubvalue(int16_t{1}, nullptr, 0);
  pcol->AddSubvalue(2.75, nullptr, 0);
  pcol->AddSubvalue("-3", nullptr, 0);
  {
    int16_t rgn[3] = {};
    // The size is the buffer's size in bytes; -1 is taken as a size as well.
    ASSERT_EQ(pcol->BuildVectorRepresentation(TY_SHORT, rgn, sizeof rgn), rgn);
    EXPECT_EQ(rgn[0], 1);
    EXPECT_EQ(rgn[1], 2);
    EXPECT_EQ(rgn[2], -3);
    int16_t rgb[3] = {};
    // The TY_BOOL vector is read through 16-bit elements and holds -3, not a truth value.
    ASSERT_EQ(pcol->BuildVectorRepresentation(TY_BOOL, rgb, -1), rgb);
    EXPECT_EQ(rgb[2], -3);
  }
  {
    int32_t rgl[3] = {};
    ASSERT_EQ(pcol->BuildVectorRepresentation(TY_LONG, rgl, sizeof rgl), rgl);
    EXPECT_EQ(rgl[1], 2);
    float rgf[3] = {};
    ASSERT_EQ(pcol->BuildVectorRepresentation(TY_FLOAT, rgf, sizeof rgf), rgf);
    EXPECT_EQ(rgf[1], 2.75f);
    double rgdb[3] = {};
    ASSERT_EQ(pcol->BuildVectorRepresentation(TY_DOUBLE, rgdb, sizeof rgdb), rgdb);
    EXPECT_EQ(rgdb[2], -3.0);
    // A buffer one byte short is refused and left alone.
    double rgdbShort[3] = {9, 9, 9};
    EXPECT_EQ(pcol->BuildVectorRepresentation(TY_DOUBLE, rgdbShort, sizeof rgdbShort - 1), nullptr);
    EXPECT_EQ(rgdbShort[0], 9.0);
  }
  // No vector for other types, scalars, or a collection without sub-values.
  EXPECT_EQ(pcol->BuildVectorRepresentation(TY_STRING, nullptr, -1), nullptr);
  EXPECT_EQ(pcol->BuildVectorRepresentation(TY_CHAR, nullptr, -1), nullptr);
  Val scalar;
  scalar->SetValue(1.0);
  EXPECT_EQ(scalar->BuildVectorRepresentation(TY_DOUBLE, nullptr, -1), nullptr);
  Val bare;
  // The type is set to collection directly, with no sub-values.
  bare->_set_nDataType(TY_COLLECTION);
  EXPECT_EQ(bare->BuildVectorRepresentation(TY_DOUBLE, nullptr, -1), nullptr);
  // Calls given a buffer fill it without caching a block in the value.
  EXPECT_EQ(pcol->_get_pvVector(), nullptr);
  // A text value's vector is its text.
  Val text;
  text->SetValue("abc");
  EXPECT_STREQ(static_cast<const char*>(text->_get_pvVector()), "abc");
  pcol->Release();
}

TEST_F(CPValueTextTest, CachedVectorFollowsTheSubvalueCount) {
  CPValue* pcol = NewCollection();
  for (int16_t n = 1; n <= 3; ++n) pcol->AddSubvalue(n, nullptr, 0);
  // With no buffer the value builds a block of one element per sub-value, keeps it and answers it.
  auto* pdb = static_cast<double*>(pcol->BuildVectorRepresentation(TY_DOUBLE, nullptr, -1));
  ASSERT_NE(pdb, nullptr);
  EXPECT_EQ(pdb[0], 1.0);
  EXPECT_EQ(pdb[1], 2.0);
  EXPECT_EQ(pdb[2], 3.0);
  // Same type and count: the cached block, whatever type it was built for.
  EXPECT_EQ(pcol->BuildVectorRepresentation(TY_SHORT, nullptr, -1), pdb);
  EXPECT_EQ(pcol->_get_pvVector(), pdb);
  // Another sub-value: a new block of four elements.
  pcol->AddSubvalue(int16_t{4}, nullptr, 0);
  // A fourth sub-value no longer matches the cached count, so a new four-element block is built.
  auto* pdb4 = static_cast<double*>(pcol->BuildVectorRepresentation(TY_DOUBLE, nullptr, -1));
  ASSERT_NE(pdb4, nullptr);
  EXPECT_EQ(pdb4[3], 4.0);
  // One fewer: rebuilt again (ASan checks the reads stay inside the block).
  pcol->DeleteIndexedValue(0);
  // After index 0 is deleted, the three remaining values 2, 3 and 4 are rebuilt as longs.
  auto* pl = static_cast<int32_t*>(pcol->BuildVectorRepresentation(TY_LONG, nullptr, -1));
  ASSERT_NE(pl, nullptr);
  EXPECT_EQ(pl[0], 2);
  EXPECT_EQ(pl[2], 4);
  pcol->ClearVectorRepresentation();
  // Clearing frees the kept block and leaves the pointer null.
  EXPECT_EQ(pcol->_get_pvVector(), nullptr);
  pcol->Release();
}

// --- Searches

TEST_F(CPValueTextTest, FindIndexOfMatchingSubvalTable) {
  CPValue* pcol = NewCollection();
  CPValue* pc = new CPValue();
  pc->SetValue('a');
  pcol->AddSubvalue(pc, nullptr, 0);
  pcol->AddSubvalue(int16_t{2}, nullptr, 0);
  pcol->AddSubvalue(int32_t{70000}, nullptr, 0);
  pcol->AddSubvalue(0.1f, nullptr, 0);
  pcol->AddSubvalue(0.1, nullptr, 0);
  pcol->AddSubvalue("t", nullptr, 0);
  CPValue* pinner = NewCollection();
  pinner->AddSubvalue(int32_t{1}, nullptr, 0);
  pcol->AddSubvalue(pinner, nullptr, 0);
  // Each search answers the index of the first sub-value equal to the probe after conversion, in
  // index order, or -1.
  EXPECT_EQ(pcol->FindIndexOfMatchingSubval('a'), 0);
  EXPECT_EQ(pcol->FindIndexOfMatchingSubval(int16_t{2}), 1);
  EXPECT_EQ(pcol->FindIndexOfMatchingSubval(int32_t{70000}), 2);
  EXPECT_EQ(pcol->FindIndexOfMatchingSubval(0.1f), 3);
  // Exact after conversion: the float 0.1 is not the double 0.1.
  EXPECT_EQ(pcol->FindIndexOfMatchingSubval(0.1), 4);
  EXPECT_EQ(pcol->FindIndexOfMatchingSubval("t"), 5);
  // The float 0.1 prints as 0.100000 at precision 6, before the double.
  EXPECT_EQ(pcol->FindIndexOfMatchingSubval("0.100000"), 3);
  // A text probe is compared with each sub-value's printed form, so {1} finds the inner collection
  // at 6.
  EXPECT_EQ(pcol->FindIndexOfMatchingSubval("{1}"), 6);
  // No sub-value is 3, and a null text probe and a null pair find nothing.
  EXPECT_EQ(pcol->FindIndexOfMatchingSubval(int32_t{3}), -1);
  EXPECT_EQ(pcol->FindIndexOfMatchingSubval(static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(pcol->FindIndexOfMatchingSubval(nullptr, nullptr), -1);
  Val scalar;
  scalar->SetValue(int16_t{2});
  // A scalar has no sub-values to search, so it answers -1, and FirstSubvalueThat answers null
  // even for a predicate accepting everything.
  EXPECT_EQ(scalar->FindIndexOfMatchingSubval(int16_t{2}), -1);
  EXPECT_EQ(scalar->FirstSubvalueThat([](CPValue*, void*) { return 1; }, nullptr), nullptr);
  // The first sub-value in index order whose predicate answers nonzero: the text t at index 5.
  CPValue* pfound = pcol->FirstSubvalueThat(
      [](CPValue* pval, void*) { return pval->FetchType() == TY_STRING ? 1 : 0; }, nullptr);
  ASSERT_NE(pfound, nullptr);
  EXPECT_STREQ(pfound->_get_szVal(), "t");
  pcol->Release();
}

TEST_F(CPValueTextTest, ForEachVisitsAndSurvivesRemovals) {
  std::vector<int32_t> v;
  Val scalar;
  scalar->SetValue(int32_t{5});
  // On a scalar, ForEach visits the value itself once.
  scalar->ForEach(
      [](CPValue* pval, void* pv) {
        static_cast<std::vector<int32_t>*>(pv)->push_back(pval->GetAsLong());
      },
      &v);
  EXPECT_EQ(v, std::vector<int32_t>{5});
  CPValue* pcol = NewCollection();
  for (int32_t l = 1; l <= 4; ++l) pcol->AddSubvalue(l, nullptr, 0);
  v.clear();
  struct Walk {
    CPValue* pcol;
    std::vector<int32_t>* pv;
  } walk{pcol, &v};
  // Each visit removes the visited value from the collection.
  pcol->ForEach(
      [](CPValue* pval, void* pvWalk) {
        auto* pw = static_cast<Walk*>(pvWalk);
        pw->pv->push_back(pval->GetAsLong());
        pw->pcol->DeleteValue(pval);
      },
      &walk);
  // The walk goes on after each callback deletes the visited sub-value: all four are seen in
  // order, and the collection ends empty.
  EXPECT_EQ(v, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(pcol->GetSubvalueCount(), 0u);
  pcol->Release();
}

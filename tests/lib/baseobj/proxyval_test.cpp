// ProxyValue and TokenProxyValue, alone and bound to a CPValue.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include <palladin/baseobj/cpval.h>
#include <palladin/baseobj/proxyval.h>

#include "cpval_text_fixture.h"

namespace {

using palladin::CPString;
using palladin::CPValue;
using palladin::ProxyValue;
using palladin::Token;
using palladin::TokenProxyValue;
using value_text_test::T;
using value_text_test::Val;

// A counted object released at scope end.
template <typename X>
struct Held {
  // Holds one reference for the scope. Copying is deleted so two Held objects never release the
  // same object.
  Held() : p(new X()) { p->AddRef(); }
  ~Held() { p->Release(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  X* operator->() const { return p; }
  X* p;
};

// Reads the proxy's text through a 64-byte buffer.
std::string ProxyText(ProxyValue* pprx) {
  char sz[64];
  pprx->FetchAsString(sz, sizeof sz);
  return sz;
}

using ProxyValueTest = ValueTextTest;

// A plain ProxyValue stores nothing. Both setters on the bound value are dropped, numeric reads
// give zero, the char read gives '0', and the text is empty. The proxy's own SetValue answers 0
// and its type is 0.
TEST_F(ProxyValueTest, PlainProxyStoresNothingAndReadsZero) {
  Held<ProxyValue> prx;
  Val val;
  val->BindToProxy(prx.p);
  val->SetValue(2.5);
  val->SetValue("text");
  EXPECT_EQ(val->FetchChar(), '0');
  EXPECT_EQ(val->FetchShort(), 0);
  EXPECT_EQ(val->FetchLong(), 0);
  EXPECT_EQ(val->FetchFloat(), 0.0f);
  EXPECT_EQ(val->FetchDouble(), 0.0);
  EXPECT_EQ(T(val->FetchAsString(6)), "");
  EXPECT_EQ(prx->SetValue(1.0), 0);
  EXPECT_EQ(prx->GetDataType(), 0);
  val->BindToProxy(nullptr);
}

TEST_F(ProxyValueTest, BoundValueRoutesEachSetterToTheToken) {
  struct Case {
    const char* szLabel;
    void (*set)(CPValue&);
    uint16_t nType;
    const char* szText;
  };
  // Each setter on the bound value lands in the proxy's token with the matching type.
  // SetValueToken stores a TY_LONG, and Set(4.0) behaves like SetValue(2.5). The bool case is
  // checked by type only.
  const Case rg[] = {
      {"double", [](CPValue& v) { v.SetValue(2.5); }, palladin::TY_DOUBLE, "2.500000"},
      {"float", [](CPValue& v) { v.SetValue(0.5f); }, palladin::TY_FLOAT, "0.500000"},
      {"long", [](CPValue& v) { v.SetValue(static_cast<int32_t>(-7)); }, palladin::TY_LONG, "-7"},
      {"short", [](CPValue& v) { v.SetValue(static_cast<int16_t>(12)); }, palladin::TY_SHORT, "12"},
      {"char", [](CPValue& v) { v.SetValue('q'); }, palladin::TY_CHAR, "q"},
      {"text", [](CPValue& v) { v.SetValue("abc"); }, palladin::TY_STRING, "abc"},
      {"bool", [](CPValue& v) { v.SetValueBool(1); }, palladin::TY_BOOL, nullptr},
      {"symbol", [](CPValue& v) { v.SetValueToken(9); }, palladin::TY_LONG, "9"},
      {"Set", [](CPValue& v) { v.Set(4.0); }, palladin::TY_DOUBLE, "4.000000"},
  };
  for (const Case& c : rg) {
    SCOPED_TRACE(c.szLabel);
    Held<TokenProxyValue> prx;
    prx->CreateToken();
    Val val;
    val->BindToProxy(prx.p);
    c.set(*val.p);
    EXPECT_EQ(prx->_get_ptok()->_get_nDataType(), c.nType);
    EXPECT_EQ(val->FetchType(), palladin::TY_UNDEFINED);  // the value's own token is unused
    if (c.szText != nullptr) {
      EXPECT_EQ(ProxyText(prx.p), c.szText);
      EXPECT_EQ(T(val->FetchAsString(6)), c.szText);
    }
    val->BindToProxy(nullptr);
  }
  Held<TokenProxyValue> prx;
  prx->CreateToken();
  Val val;
  val->BindToProxy(prx.p);
  val->SetValue(2.5);
  EXPECT_EQ(prx->_get_ptok()->FetchDouble(), 2.5);
  EXPECT_EQ(val->FetchDouble(), 2.5);
  EXPECT_EQ(val->IsNumericType(), 1);
  val->BindToProxy(nullptr);
  // Unbinding does not copy the proxy's 2.5 back: the value falls back to its own undefined token
  // and reads 0.
  EXPECT_EQ(val->FetchType(), palladin::TY_UNDEFINED);
  EXPECT_EQ(val->FetchDouble(), 0.0);
}

// Binding discards the value's own text and sub-values and sets kBoundToProxy. After unbinding,
// the value is undefined and can hold its own text again.
TEST_F(ProxyValueTest, BindingDropsTheValuesOwnTextAndSubvalues) {
  Held<TokenProxyValue> prx;
  prx->CreateToken();
  {
    Val val;
    val->SetValue("a text the token owns");
    val->BindToProxy(prx.p);
    EXPECT_EQ(val->_get_ulFlags() & CPValue::kBoundToProxy, CPValue::kBoundToProxy);
    val->SetValue(3.0);
    val->BindToProxy(nullptr);
    EXPECT_EQ(val->_get_ulFlags() & CPValue::kBoundToProxy, 0u);
    EXPECT_EQ(val->FetchType(), palladin::TY_UNDEFINED);
    val->SetValue("own again");
    EXPECT_EQ(T(val->FetchAsString(6)), "own again");
  }
  {
    Val val;
    val->AddSubvalue(static_cast<int32_t>(1), "a", 0);
    val->AddSubvalue("two", "b", 0);
    val->BindToProxy(prx.p);
    EXPECT_EQ(val->GetSubvalueCount(), 0u);
    // The 3.0 was written through the first value in the block above, so the proxy keeps content
    // across bindings.
    EXPECT_EQ(val->FetchDouble(), 3.0);
    // Destroyed while bound: the proxy is left alone.
  }
  EXPECT_EQ(prx->FetchDouble(), 3.0);
}

// CopyToToken overwrites the target's stale text with the proxy's type and value. That includes a
// 500-character text kept whole and an undefined proxy producing an undefined token.
TEST_F(ProxyValueTest, CopyToTokenCarriesTheProxysTypeAndValue) {
  struct Case {
    const char* szLabel;
    void (*set)(TokenProxyValue&);
    uint16_t nType;
    const char* szText;
  };
  const Case rg[] = {
      {"double", [](TokenProxyValue& p) { p.SetValue(2.5); }, palladin::TY_DOUBLE, "2.500000"},
      {"long", [](TokenProxyValue& p) { p.SetValue(static_cast<int32_t>(1234567)); },
       palladin::TY_LONG, "1234567"},
      {"short", [](TokenProxyValue& p) { p.SetValue(static_cast<int16_t>(-3)); },
       palladin::TY_SHORT, "-3"},
      {"char", [](TokenProxyValue& p) { p.SetValue('z'); }, palladin::TY_CHAR, "z"},
      {"float", [](TokenProxyValue& p) { p.SetValue(1.25f); }, palladin::TY_FLOAT, "1.250000"},
      {"text", [](TokenProxyValue& p) { p.SetValue(std::string(500, 'x').c_str()); },
       palladin::TY_STRING, nullptr},
      {"undefined", [](TokenProxyValue&) {}, palladin::TY_UNDEFINED, nullptr},
  };
  for (const Case& c : rg) {
    SCOPED_TRACE(c.szLabel);
    Held<TokenProxyValue> prx;
    prx->CreateToken();
    c.set(*prx.p);
    Held<Token> tok;
    tok->SetValue("stale text");
    EXPECT_EQ(prx->CopyToToken(tok.p), 1);
    EXPECT_EQ(tok->_get_nDataType(), c.nType);
    if (c.szText != nullptr) {
      char sz[64];
      tok->FetchAsString(sz, sizeof sz, 6);
      EXPECT_STREQ(sz, c.szText);
    }
    if (c.nType == palladin::TY_STRING) {
      EXPECT_EQ(strlen(tok->FetchStringPointer()), 500u);
    }
  }
  // A value copied from a bound one gets the proxy's content; a bound value
  // copied from another hands the content to its proxy.
  Held<TokenProxyValue> prx;
  prx->CreateToken();
  prx->SetValue(static_cast<int32_t>(42));
  Val bound;
  bound->BindToProxy(prx.p);
  Val plain;
  // Copying from a bound value takes the proxy's TY_LONG 42. Copying into a bound value hands the
  // source's text to the proxy.
  plain->Copy(*bound);
  EXPECT_EQ(plain->FetchType(), palladin::TY_LONG);
  EXPECT_EQ(plain->FetchLong(), 42);
  Val src;
  src->SetValue("from the source");
  bound->Copy(*src);
  EXPECT_EQ(ProxyText(prx.p), "from the source");
  Held<ProxyValue> plainProxy;
  Held<Token> tok;
  // A plain ProxyValue copies as undefined, and a null target answers 0.
  EXPECT_EQ(plainProxy->CopyToToken(tok.p), 1);
  EXPECT_EQ(tok->_get_nDataType(), palladin::TY_UNDEFINED);
  EXPECT_EQ(plainProxy->CopyToToken(nullptr), 0);
  bound->BindToProxy(nullptr);
}

// Text is read under the proxy's current type. A char keeps only 'x' from "xyz", empty text under
// double gives 0, and an undefined type picks long for "77". "x <empty> y" under long leaves the
// type undefined. SetFromString answers 0 in every case.
TEST_F(ProxyValueTest, SetFromStringReadsUnderTheProxysType) {
  struct Case {
    uint16_t nType;
    const char* szIn;
    uint16_t nTypeAfter;
    const char* szOut;
  };
  const Case rg[] = {
      {palladin::TY_CHAR, "xyz", palladin::TY_CHAR, "x"},
      {palladin::TY_SHORT, "-12", palladin::TY_SHORT, "-12"},
      {palladin::TY_BOOL, "5", palladin::TY_BOOL, nullptr},
      {palladin::TY_DOUBLE, "", palladin::TY_DOUBLE, "0.000000"},
      {palladin::TY_DOUBLE, "1.5", palladin::TY_DOUBLE, "1.500000"},
      {palladin::TY_STRING, "hello", palladin::TY_STRING, "hello"},
      {palladin::TY_UNDEFINED, "77", palladin::TY_LONG, "77"},
      {palladin::TY_LONG, "x <empty> y", palladin::TY_UNDEFINED, nullptr},
  };
  for (const Case& c : rg) {
    SCOPED_TRACE(c.szIn);
    Held<TokenProxyValue> prx;
    prx->CreateToken();
    prx->SetDataType(static_cast<int16_t>(c.nType));
    EXPECT_EQ(prx->SetFromString(c.szIn), 0);
    EXPECT_EQ(prx->GetDataType(), c.nTypeAfter);
    if (c.szOut != nullptr) {
      EXPECT_EQ(ProxyText(prx.p), c.szOut);
    }
  }
  Held<TokenProxyValue> prx;
  prx->CreateToken();
  Held<Token> tok;
  tok->SetValue(static_cast<int16_t>(31), 0);
  // SetFromToken answers 1 and adopts the token's TY_SHORT along with its value.
  EXPECT_EQ(prx->SetFromToken(*tok.p), 1);
  EXPECT_EQ(prx->GetDataType(), palladin::TY_SHORT);
  EXPECT_EQ(prx->FetchShort(), 31);
  prx->SetValue("\"quoted\"");
  EXPECT_EQ(prx->IsStringLiteral(), 1);
}

// Without a token, every setter answers 0, every read gives zero, and the text is empty.
TEST_F(ProxyValueTest, TokenProxyWithoutTokenDoesNothing) {
  Held<TokenProxyValue> prx;
  EXPECT_EQ(prx->SetValue(1.0), 0);
  EXPECT_EQ(prx->SetValue("x"), 0);
  EXPECT_EQ(prx->SetValueBool(1), 0);
  EXPECT_EQ(prx->SetDataType(palladin::TY_LONG), 0);
  EXPECT_EQ(prx->GetDataType(), 0);
  EXPECT_EQ(prx->FetchDouble(), 0.0);
  EXPECT_EQ(prx->FetchLong(), 0);
  EXPECT_EQ(prx->FetchChar(), 0);
  EXPECT_EQ(ProxyText(prx.p), "");
  // SetToken holds its own reference; CreateToken replaces it.
  Held<Token> tok;
  // The proxy now writes into tok, so the 5 is visible through tok itself. CreateToken then puts a
  // fresh token in its place.
  prx->SetToken(tok.p);
  EXPECT_EQ(prx->SetValue(static_cast<int32_t>(5)), 1);
  EXPECT_EQ(tok->FetchLong(0), 5);
  prx->CreateToken();
  EXPECT_NE(prx->_get_ptok(), tok.p);
  prx->SetToken(nullptr);
  EXPECT_EQ(prx->_get_ptok(), nullptr);
}

// A bound value's GetType and text come from the proxy, while FetchType still reports its own
// unused token as undefined.
TEST_F(ProxyValueTest, BoundValuesTypeAndTextComeFromTheProxy) {
  struct Case {
    const char* szLabel;
    void (*set)(TokenProxyValue&);
    uint16_t nType;
    const char* szText;     // GetAsString
    const char* szPrinted;  // as a sub-value of an expression
  };
  const Case rg[] = {
      {"double", [](TokenProxyValue& p) { p.SetValue(2.5); }, palladin::TY_DOUBLE, "2.500000",
       "2.500000"},
      {"long", [](TokenProxyValue& p) { p.SetValue(static_cast<int32_t>(42)); }, palladin::TY_LONG,
       "42", "42"},
      {"text", [](TokenProxyValue& p) { p.SetValue("abc"); }, palladin::TY_STRING, "abc",
       "\"abc\""},
      {"char", [](TokenProxyValue& p) { p.SetValue('q'); }, palladin::TY_CHAR, "q", "q"},
  };
  for (const Case& c : rg) {
    SCOPED_TRACE(c.szLabel);
    Held<TokenProxyValue> prx;
    prx->CreateToken();
    c.set(*prx.p);
    Val val;
    val->BindToProxy(prx.p);
    EXPECT_EQ(val->GetType(), c.nType);
    EXPECT_EQ(val->MatchType(c.nType), 1);
    EXPECT_EQ(val->FetchType(), palladin::TY_UNDEFINED);
    EXPECT_EQ(T(val->GetAsString(6)), c.szText);
    char sz[8];
    // The sized form answers the full text length even when the 8-byte buffer cannot hold it. For
    // example, "2.500000" has 8 characters and returns 8.
    EXPECT_EQ(val->GetAsString(sz, sizeof sz, 6), strlen(c.szText));
    // The expression of a collection prints a bound sub-value's proxy.
    Val coll;
    CPValue* pvalSub = coll->AddSubvalue(static_cast<int16_t>(0), "x", 0);
    pvalSub->BindToProxy(prx.p);
    EXPECT_EQ(T(coll->GetAsString(6)), std::string("{'x': ") + c.szPrinted + "}");
    // A selected bound sub-value is the collection's applicable value.
    coll->_set_nSelector(0);
    EXPECT_EQ(coll->GetType(), c.nType);
    EXPECT_EQ(T(coll->GetAsString(6)), c.szText);
    // Notifications change nothing.
    val->ReceiveNotification(nullptr, ~0ul);
    EXPECT_EQ(val->GetType(), c.nType);
    EXPECT_EQ(T(val->GetAsString(6)), c.szText);
    pvalSub->BindToProxy(nullptr);
    val->BindToProxy(nullptr);
    EXPECT_EQ(val->GetType(), palladin::TY_UNDEFINED);
  }
}

TEST_F(ProxyValueTest, BoundValuesSetFromStringReadsUnderTheProxysType) {
  struct Case {
    uint16_t nProxyType;
    const char* szUnitsBefore;  // the value's units before, or null
    const char* szIn;
    int16_t bAdjust;
    uint16_t nTypeAfter;  // the proxy's
    const char* szOut;    // the proxy's text
    const char* szUnits;  // the value's units after, or null
    const char* szPurpose;
  };
  // The number goes to the proxy, while units and purpose stay on the value. For example,
  // "12.5|m(DeltaTemp)" gives 12.5, "m" and "DeltaTemp". A text type keeps "hello|s" whole yet
  // still takes "s" as units. A long widens to float for 2.5 only when the value already had units
  // and bAdjust is 1; otherwise it keeps 2.
  const Case rg[] = {
      {palladin::TY_DOUBLE, nullptr, "12.5|m(DeltaTemp)", 0, palladin::TY_DOUBLE, "12.500000", "m",
       "DeltaTemp"},
      {palladin::TY_LONG, nullptr, "7", 0, palladin::TY_LONG, "7", nullptr, nullptr},
      // A text type reads the whole text.
      {palladin::TY_STRING, nullptr, "hello|s", 0, palladin::TY_STRING, "hello|s", "s", nullptr},
      // An integer with units widens for a fraction.
      {palladin::TY_LONG, "m", "2.5|m", 1, palladin::TY_FLOAT, "2.500000", "m", nullptr},
      {palladin::TY_LONG, "m", "2.5|m", 0, palladin::TY_LONG, "2", "m", nullptr},
      {palladin::TY_LONG, nullptr, "2.5", 1, palladin::TY_LONG, "2", nullptr, nullptr},
  };
  for (const Case& c : rg) {
    SCOPED_TRACE(c.szIn);
    Held<TokenProxyValue> prx;
    prx->CreateToken();
    prx->SetDataType(static_cast<int16_t>(c.nProxyType));
    Val val;
    if (c.szUnitsBefore != nullptr) val->_set_szUnits(c.szUnitsBefore);
    val->BindToProxy(prx.p);
    val->SetFromString(c.szIn, c.bAdjust);
    EXPECT_EQ(prx->GetDataType(), c.nTypeAfter);
    EXPECT_EQ(ProxyText(prx.p), c.szOut);
    EXPECT_EQ(val->FetchType(), palladin::TY_UNDEFINED);
    EXPECT_EQ(T(val->GetAsString(6)), c.szOut);
    EXPECT_STREQ(val->_get_szUnits() != nullptr ? val->_get_szUnits() : "(none)",
                 c.szUnits != nullptr ? c.szUnits : "(none)");
    EXPECT_STREQ(val->_get_szPurpose() != nullptr ? val->_get_szPurpose() : "(none)",
                 c.szPurpose != nullptr ? c.szPurpose : "(none)");
    val->BindToProxy(nullptr);
  }
}

TEST_F(ProxyValueTest, BoundValueKeepsItsTokenPartOutOfSetTypeAndAssignment) {
  Held<TokenProxyValue> prx;
  prx->CreateToken();
  prx->SetValue(2.5);
  Val val;
  val->_set_szUnits("m");
  val->BindToProxy(prx.p);
  // SetType leaves a bound value as it is.
  for (uint16_t nType : {palladin::TY_COLLECTION, palladin::TY_LONG, palladin::TY_STRING}) {
    SCOPED_TRACE(nType);
    val->SetType(nType);
    EXPECT_EQ(val->FetchType(), palladin::TY_UNDEFINED);
    EXPECT_EQ(val->IsCollection(), 0);
    EXPECT_EQ(prx->GetDataType(), palladin::TY_DOUBLE);
    EXPECT_EQ(val->FetchDouble(), 2.5);
  }
  // The display string shows the units of a bound number.
  CPString str;
  EXPECT_EQ(val->GetDisplayString(&str), 1);
  // The display string prints the proxy's number followed by the value's units: "2.500000 |m| ".
  EXPECT_EQ(T(str), "2.500000 |m| ");
  // A bound source counts as defined where undefined values are refused.
  Val target;
  target->_set_bCannotAssumeUndefinedState(1);
  // The target refuses undefined sources, yet CodeOf reports 0 for this Set, and the target takes
  // the proxy's double 2.5.
  EXPECT_EQ(value_text_test::CodeOf([&] { target->Set(*val.p); }), 0);
  EXPECT_EQ(target->FetchType(), palladin::TY_DOUBLE);
  EXPECT_EQ(target->FetchDouble(), 2.5);
  // The literal reader goes to the proxy.
  prx->SetValue("\"quoted\"");
  char sz[16];
  // The literal reader strips the quotes and answers 6, the length of "quoted".
  EXPECT_EQ(val->FetchStringLiteral(sz, sizeof sz), 6u);
  EXPECT_STREQ(sz, "quoted");
  val->BindToProxy(nullptr);
}

}  // namespace

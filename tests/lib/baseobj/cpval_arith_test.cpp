// CPValue arithmetic, comparison, logic, bounds and units.
#include <palladin/baseobj/cpval.h>

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <palladin/baseobj/unitstr.h>

#include "cpval_text_fixture.h"

using namespace palladin;
using value_text_test::CodeOf;
using value_text_test::T;
using value_text_test::Val;

namespace {

// The unit texts of these tests and the base units their products give
// are met once before the counts are taken (the unit layer keeps a table
// of the texts it has seen).
class CPValueArithTest : public ValueTextTest {
 protected:
  void SetUp() override {
    Exception::_set_bDisableMessageBoxes(1);
    UnitString::LoadUnitPreferences("/nonexistent/unitprefs.xml", nullptr, 0);
    for (const char* sz :
         {"m", "cm", "mm", "km", "in",  "s",    "kPa",    "psi",          "bar",       "Pa",
          "C", "K",  "F",  "kg", "m^2", "m^-1", "m*s^-1", "kg*m^-1*s^-2", "kg*m*s^-2", "K^2"}) {
      UnitString unit(sz);
      if (UnitString* pbase = unit.BaseUnits()) {
        UnitString base(pbase->_get_szBuffer());
        unit.EquivalentDimensions(pbase->_get_szBuffer());
        if (pbase == &unit) pbase->Release();
      }
    }
    CPValue::_set_dbTolerance(1e-9);
    ValueTextTest::SetUp();
  }
  void TearDown() override {
    CPValue::_set_dbTolerance(1e-9);
    ValueTextTest::TearDown();
  }
};

// Sets v to n (or sz) in type nType.
void SetTyped(CPValue* pval, uint16_t nType, double db, const char* sz = "") {
  switch (nType) {
    case TY_CHAR:
      pval->Set(static_cast<char>(db), 0);
      break;
    case TY_BOOL:
      pval->SetBool(static_cast<int16_t>(db));
      break;
    case TY_SHORT:
      pval->Set(static_cast<int16_t>(db), 0);
      break;
    case TY_LONG:
      pval->Set(static_cast<int32_t>(db), 0);
      break;
    case TY_FLOAT:
      pval->Set(static_cast<float>(db), 0);
      break;
    case TY_DOUBLE:
      pval->Set(db);
      break;
    case TY_STRING:
      pval->Set(sz);
      break;
    default:
      break;
  }
}

// A number with units.
void SetUnits(CPValue* pval, double db, const char* szUnits, const char* szPurpose = nullptr) {
  pval->Set(db);
  pval->_set_punstrUnits(szUnits);
  if (szPurpose != nullptr) pval->_set_szPurpose(szPurpose);
}

std::string UnitsOf(CPValue* pval) {
  CPString str;
  pval->_get_punstrUnits(&str);
  return T(str);
}

// A collection of doubles (held by the caller).
CPValue* NewCollection(std::initializer_list<double> l) {
  CPValue* p = new CPValue();
  p->AddRef();
  p->PromoteToCollection(0);
  for (double db : l) p->AddSubvalue(db, nullptr, 0);
  return p;
}

std::vector<double> Numbers(CPValue* pval) {
  std::vector<double> v;
  for (CPValue* p = pval->GetFirstSubvalue(); p != nullptr; p = pval->GetNextSubvalue())
    v.push_back(p->GetAsDouble());
  return v;
}

enum Op { kAdd, kSub, kMul, kDiv, kMod };

// Runs op as a compound operator on x (kMod has none) or as the
// three-operand operator into r.
void Apply(Op op, bool bCompound, CPValue* r, CPValue* a, CPValue* b) {
  if (bCompound) {
    switch (op) {
      case kAdd:
        *a += *b;
        return;
      case kSub:
        *a -= *b;
        return;
      case kMul:
        *a *= *b;
        return;
      case kDiv:
        *a /= *b;
        return;
      default:
        return;
    }
  }
  switch (op) {
    case kAdd:
      return CPValue::AddOperator(r, a, b);
    case kSub:
      return CPValue::SubOperator(r, a, b);
    case kMul:
      return CPValue::MulOperator(r, a, b);
    case kDiv:
      return CPValue::DivOperator(r, a, b);
    default:
      return CPValue::ModOperator(r, a, b);
  }
}

// --- Arithmetic by type

TEST_F(CPValueArithTest, ArithmeticByTypeTable) {
  struct Case {
    Op op;
    bool bCompound;
    uint16_t nA;
    double a;
    const char* szA;
    uint16_t nB;
    double b;
    const char* szB;
    uint16_t nType;  // result type
    double dbWant;   // result number (not for texts)
    const char* szWant;
  };
  const Case rgc[] = {
      // char: 8-bit signed, wrapping
      {kAdd, true, TY_CHAR, 100, "", TY_CHAR, 100, "", TY_CHAR, -56, ""},
      {kSub, false, TY_CHAR, 10, "", TY_CHAR, 3, "", TY_CHAR, 7, ""},
      {kMul, false, TY_CHAR, 16, "", TY_CHAR, 16, "", TY_CHAR, 0, ""},
      {kDiv, false, TY_CHAR, -7, "", TY_CHAR, 2, "", TY_CHAR, -3, ""},
      {kMod, false, TY_CHAR, -7, "", TY_CHAR, 2, "", TY_CHAR, -1, ""},
      // bool
      {kAdd, true, TY_BOOL, 0, "", TY_BOOL, 1, "", TY_BOOL, 1, ""},
      {kSub, true, TY_BOOL, 0, "", TY_BOOL, 0, "", TY_BOOL, 1, ""},
      {kSub, true, TY_BOOL, 1, "", TY_BOOL, 0, "", TY_BOOL, 0, ""},
      {kSub, false, TY_BOOL, 1, "", TY_BOOL, 0, "", TY_BOOL, 1, ""},
      {kMul, true, TY_BOOL, 1, "", TY_BOOL, 0, "", TY_BOOL, 0, ""},
      {kDiv, false, TY_BOOL, 1, "", TY_BOOL, 1, "", TY_BOOL, 1, ""},
      {kDiv, true, TY_BOOL, 0, "", TY_BOOL, 1, "", TY_BOOL, 1, ""},
      {kMod, false, TY_BOOL, 1, "", TY_BOOL, 1, "", TY_BOOL, 0, ""},
      // short and long
      {kAdd, true, TY_SHORT, 32767, "", TY_SHORT, 1, "", TY_SHORT, -32768, ""},
      {kDiv, false, TY_SHORT, 7, "", TY_SHORT, -2, "", TY_SHORT, -3, ""},
      {kMod, false, TY_SHORT, 7, "", TY_SHORT, -2, "", TY_SHORT, 1, ""},
      {kAdd, false, TY_SHORT, 2, "", TY_LONG, 40000, "", TY_LONG, 40002, ""},
      {kMul, true, TY_LONG, 65536, "", TY_LONG, 65536, "", TY_LONG, 0, ""},
      {kSub, true, TY_LONG, -2147483647.0 - 1, "", TY_LONG, 1, "", TY_LONG, 2147483647, ""},
      {kDiv, true, TY_LONG, 7, "", TY_LONG, 2, "", TY_LONG, 3, ""},
      // float and double
      {kAdd, true, TY_SHORT, 2, "", TY_DOUBLE, 3.5, "", TY_DOUBLE, 5.5, ""},
      {kDiv, false, TY_LONG, 7, "", TY_FLOAT, 2, "", TY_FLOAT, 3.5, ""},
      {kMul, false, TY_FLOAT, 1.5, "", TY_DOUBLE, 4, "", TY_DOUBLE, 6, ""},
      {kMod, false, TY_DOUBLE, 7.25, "", TY_DOUBLE, 0.5, "", TY_DOUBLE, 0.25, ""},
      {kMod, false, TY_FLOAT, -7.5, "", TY_LONG, 2, "", TY_DOUBLE, -1.5, ""},
      {kMod, false, TY_DOUBLE, 1e12 + 3, "", TY_DOUBLE, 10, "", TY_DOUBLE, 3, ""},
      // texts
      {kAdd, true, TY_STRING, 0, "ab", TY_STRING, 0, "cd", TY_STRING, 0, "abcd"},
      {kSub, true, TY_STRING, 0, "ab", TY_STRING, 0, "cd", TY_STRING, 0, ""},
      {kSub, false, TY_STRING, 0, "ab", TY_STRING, 0, "cd", TY_STRING, 0, "abcd"},
      {kMul, true, TY_STRING, 0, "ab", TY_STRING, 0, "cd", TY_STRING, 0, ""},
      {kMul, false, TY_STRING, 0, "ab", TY_STRING, 0, "cd", TY_STRING, 0, "abcd"},
      {kDiv, false, TY_STRING, 0, "ab", TY_STRING, 0, "cd", TY_STRING, 0, ""},
      {kDiv, true, TY_STRING, 0, "ab", TY_STRING, 0, "cd", TY_STRING, 0, ""},
      {kMod, false, TY_STRING, 0, "ab", TY_STRING, 0, "cd", TY_STRING, 0, ""},
  };
  for (const Case& c : rgc) {
    Val r, a, b;
    SetTyped(a.p, c.nA, c.a, c.szA);
    SetTyped(b.p, c.nB, c.b, c.szB);
    Apply(c.op, c.bCompound, r.p, a.p, b.p);
    CPValue* pvalOut = c.bCompound ? a.p : r.p;
    const std::string strCase = "op " + std::to_string(c.op) + " compound " +
                                std::to_string(c.bCompound) + " a " + T(a->GetAsString()) + " b " +
                                T(b->GetAsString());
    EXPECT_EQ(pvalOut->FetchType(), c.nType) << strCase;
    if (c.nType == TY_STRING)
      EXPECT_EQ(T(pvalOut->GetAsString()), c.szWant) << strCase;
    else
      EXPECT_DOUBLE_EQ(pvalOut->GetAsDouble(), c.dbWant) << strCase;
  }
}

TEST_F(CPValueArithTest, SmallestIntegerDividedByMinusOneWraps) {
  struct Case {
    uint16_t nType;
    double dbMin;
  };
  for (const Case& c :
       {Case{TY_CHAR, -128}, Case{TY_SHORT, -32768}, Case{TY_LONG, -2147483648.0}}) {
    for (Op op : {kDiv, kMod}) {
      Val r, a, b;
      SetTyped(a.p, c.nType, c.dbMin);
      SetTyped(b.p, c.nType, -1);
      Apply(op, false, r.p, a.p, b.p);
      EXPECT_EQ(r->FetchType(), c.nType);
      EXPECT_DOUBLE_EQ(r->GetAsDouble(), op == kDiv ? c.dbMin : 0.0) << c.nType;
    }
    Val x, y;
    SetTyped(x.p, c.nType, c.dbMin);
    SetTyped(y.p, c.nType, -1);
    *x /= *y;
    EXPECT_DOUBLE_EQ(x->GetAsDouble(), c.dbMin);
    Val n, v;
    SetTyped(n.p, c.nType, c.dbMin);
    v->NegOperator(n.p);
    EXPECT_DOUBLE_EQ(n->GetAsDouble(), c.dbMin);
  }
}

TEST_F(CPValueArithTest, RemainderOfRealsUsesFmodAndTestsTheRealDivisor) {
  // A divisor below 1 is no zero: 7.25 % 0.5 is 0.25.
  Val r, a, b;
  a->Set(7.25);
  b->Set(0.5);
  CPValue::ModOperator(r.p, a.p, b.p);
  EXPECT_DOUBLE_EQ(r->GetAsDouble(), 0.25);
  // Beyond the 32-bit range.
  a->Set(1e300);
  b->Set(3.0);
  CPValue::ModOperator(r.p, a.p, b.p);
  EXPECT_DOUBLE_EQ(r->GetAsDouble(), fmod(1e300, 3.0));
  // A zero divisor of any number type throws 501 and leaves r alone.
  r->Set(int16_t{9}, 0);
  for (uint16_t nType : {TY_CHAR, TY_BOOL, TY_SHORT, TY_LONG, TY_FLOAT, TY_DOUBLE}) {
    SetTyped(b.p, nType, 0);
    EXPECT_EQ(CodeOf([&] { CPValue::ModOperator(r.p, a.p, b.p); }), 501) << nType;
    EXPECT_EQ(CodeOf([&] { CPValue::DivOperator(r.p, a.p, b.p); }), 501) << nType;
    Val x;
    x->Set(4.0);
    EXPECT_EQ(CodeOf([&] { *x /= *b; }), 501) << nType;
    EXPECT_DOUBLE_EQ(x->GetAsDouble(), 4.0);
    EXPECT_EQ(r->GetAsShort(), 9);
  }
}

TEST_F(CPValueArithTest, LongTextsConcatenateWhole) {
  const std::string strA(5000, 'a');
  const std::string strB(3000, 'b');
  Val r, a, b, n;
  a->Set(strA.c_str());
  b->Set(strB.c_str());
  CPValue::AddOperator(r.p, a.p, b.p);
  EXPECT_TRUE(T(r->GetAsString()) == strA + strB);
  // A text with a number: the texts joined (the number with six digits).
  n->Set(1.5);
  CPValue::SubOperator(r.p, a.p, n.p);
  EXPECT_TRUE(T(r->GetAsString()) == strA + "1.500000");
  CPValue::AddOperator(r.p, n.p, b.p);
  EXPECT_TRUE(T(r->GetAsString()) == "1.500000" + strB);
  *a += *a;
  EXPECT_EQ(a->GetAsString().Length(), 10000u);
}

// --- Compound operators: undefined, text and collection operands

TEST_F(CPValueArithTest, CompoundOperatorsWithUndefinedTextAndCollectionOperands) {
  {  // An undefined value += 4 is 4 (short); an undefined y becomes 0.
    Val x, y;
    y->Set(int16_t{4}, 0);
    *x += *y;
    EXPECT_EQ(x->FetchType(), TY_SHORT);
    EXPECT_EQ(x->GetAsShort(), 4);
    Val u;
    *x += *u;
    EXPECT_EQ(u->FetchType(), TY_SHORT);
    EXPECT_EQ(x->GetAsShort(), 4);
  }
  {  // An undefined value -= 4 is 0; -= undefined changes nothing.
    Val x, y, u;
    y->Set(int16_t{4}, 0);
    *x -= *y;
    EXPECT_EQ(x->FetchType(), TY_SHORT);
    EXPECT_EQ(x->GetAsShort(), 0);
    y->Set(7.0);
    *y -= *u;
    EXPECT_DOUBLE_EQ(y->GetAsDouble(), 7.0);
    EXPECT_EQ(u->FetchType(), TY_UNDEFINED);
  }
  for (Op op : {kMul, kDiv}) {  // *= and /= with an undefined operand: undefined
    Val x, u;
    x->Set(3.0);
    Apply(op, true, nullptr, x.p, u.p);
    EXPECT_EQ(x->FetchType(), TY_UNDEFINED);
    Apply(op, true, nullptr, u.p, x.p);
    EXPECT_EQ(u->FetchType(), TY_UNDEFINED);
  }
  for (Op op : {kAdd, kSub, kMul, kDiv}) {  // a text with a number: nothing
    Val t, n;
    t->Set("abc");
    n->Set(2.0);
    Apply(op, true, nullptr, t.p, n.p);
    EXPECT_EQ(T(t->GetAsString()), "abc");
    Apply(op, true, nullptr, n.p, t.p);
    EXPECT_DOUBLE_EQ(n->GetAsDouble(), 2.0);
  }
  for (Op op : {kAdd, kSub, kMul, kDiv}) {
    // A collection operand leaves a scalar alone and is never read as a
    // number; a collection x takes the operator on each sub-value.
    CPValue* pc = NewCollection({6, 8});
    Val n;
    n->Set(2.0);
    Apply(op, true, nullptr, n.p, pc);
    EXPECT_DOUBLE_EQ(n->GetAsDouble(), 2.0) << op;
    Apply(op, true, nullptr, pc, n.p);
    const std::vector<double> vWant[] = {{8, 10}, {4, 6}, {12, 16}, {3, 4}};
    EXPECT_EQ(Numbers(pc), vWant[op]) << op;
    // Two collections: x unchanged.
    CPValue* pc2 = NewCollection({1, 1});
    Apply(op, true, nullptr, pc, pc2);
    EXPECT_EQ(Numbers(pc), vWant[op]) << op;
    pc2->Release();
    pc->Release();
  }
}

TEST_F(CPValueArithTest, CollectionOperandOfItsOwnSubvalue) {
  // x += x[0]: every sub-value gets the first one's value as it was.
  CPValue* pc = NewCollection({1, 2, 3});
  *pc += *pc->GetSubvalueByIndex(0);
  EXPECT_EQ(Numbers(pc), (std::vector<double>{2, 3, 4}));
  pc->Release();
}

// --- Three-operand operators: undefined, text and collection operands

TEST_F(CPValueArithTest, ThreeOperandOperatorsWithUndefinedTextAndCollectionOperands) {
  {  // [5, 7] - 2 gives a copy of the collection holding 3 and 5.
    CPValue* pc = NewCollection({5, 7});
    Val r, n;
    n->Set(int32_t{2}, 0);
    CPValue::SubOperator(r.p, pc, n.p);
    EXPECT_EQ(r->IsCollection(), 1);
    EXPECT_EQ(Numbers(r.p), (std::vector<double>{3, 5}));
    EXPECT_EQ(Numbers(pc), (std::vector<double>{5, 7}));
    // 2 + [5, 7] and 2 - [5, 7]: the collection's sub-values combined with 2.
    CPValue::AddOperator(r.p, n.p, pc);
    EXPECT_EQ(Numbers(r.p), (std::vector<double>{7, 9}));
    CPValue::SubOperator(r.p, n.p, pc);
    EXPECT_EQ(Numbers(r.p), (std::vector<double>{3, 5}));
    CPValue::MulOperator(r.p, pc, n.p);
    EXPECT_EQ(Numbers(r.p), (std::vector<double>{10, 14}));
    CPValue::DivOperator(r.p, pc, n.p);
    EXPECT_EQ(Numbers(r.p), (std::vector<double>{2.5, 3.5}));
    // A collection b is divided by a.
    Val ten;
    ten->Set(10.0);
    CPValue::DivOperator(r.p, ten.p, pc);
    EXPECT_EQ(Numbers(r.p), (std::vector<double>{0.5, 0.7}));
    // Two collections, and a collection in a remainder: the short 0.
    for (Op op : {kAdd, kSub, kMul, kDiv, kMod}) {
      Apply(op, false, r.p, pc, pc);
      EXPECT_EQ(r->FetchType(), TY_SHORT) << op;
      EXPECT_EQ(r->GetAsShort(), 0) << op;
    }
    CPValue::ModOperator(r.p, pc, n.p);
    EXPECT_EQ(r->FetchType(), TY_SHORT);
    EXPECT_EQ(r->GetAsShort(), 0);
    pc->Release();
  }
  {  // Undefined operands.
    Val r, a, u;
    a->Set(2.5);
    CPValue::AddOperator(r.p, a.p, u.p);
    EXPECT_DOUBLE_EQ(r->GetAsDouble(), 2.5);
    CPValue::SubOperator(r.p, u.p, a.p);
    EXPECT_DOUBLE_EQ(r->GetAsDouble(), 2.5);
    for (Op op : {kMul, kDiv, kMod}) {
      r->Set(1.0);
      Apply(op, false, r.p, a.p, u.p);
      EXPECT_EQ(r->FetchType(), TY_UNDEFINED) << op;
    }
  }
  {  // One text: Add and Sub join the texts; Mul, Div and Mod give 0.
    Val r, t, n;
    t->Set("x");
    n->Set(int32_t{3}, 0);
    CPValue::AddOperator(r.p, t.p, n.p);
    EXPECT_EQ(T(r->GetAsString()), "x3");
    CPValue::SubOperator(r.p, n.p, t.p);
    EXPECT_EQ(T(r->GetAsString()), "3x");
    for (Op op : {kMul, kDiv, kMod}) {
      Apply(op, false, r.p, t.p, n.p);
      EXPECT_EQ(r->FetchType(), TY_SHORT) << op;
      EXPECT_EQ(r->GetAsShort(), 0) << op;
    }
  }
}

TEST_F(CPValueArithTest, ResultMayBeAnOperand) {
  // r = r op b and r = a op r give what a separate result gives.
  struct Case {
    Op op;
    double a;
    double b;
  };
  for (const Case& c :
       {Case{kAdd, 7, 2}, Case{kSub, 7, 2}, Case{kMul, 7, 2}, Case{kDiv, 7, 2}, Case{kMod, 7, 2}}) {
    Val r, a, b;
    a->Set(c.a);
    b->Set(c.b);
    Apply(c.op, false, r.p, a.p, b.p);
    const double dbWant = r->GetAsDouble();
    Val x, y;
    x->Set(c.a);
    y->Set(c.b);
    Apply(c.op, false, x.p, x.p, y.p);
    EXPECT_DOUBLE_EQ(x->GetAsDouble(), dbWant) << c.op;
    x->Set(c.a);
    Apply(c.op, false, y.p, x.p, y.p);
    EXPECT_DOUBLE_EQ(y->GetAsDouble(), dbWant) << c.op;
    // Both operands the result.
    Val z, w, s;
    z->Set(c.a);
    w->Set(c.a);
    Apply(c.op, false, s.p, w.p, w.p);
    Apply(c.op, false, z.p, z.p, z.p);
    EXPECT_DOUBLE_EQ(z->GetAsDouble(), s->GetAsDouble()) << c.op;
  }
  {  // A collection result that is also the collection operand.
    CPValue* pc = NewCollection({5, 7});
    Val n;
    n->Set(2.0);
    CPValue::MulOperator(pc, pc, n.p);
    EXPECT_EQ(Numbers(pc), (std::vector<double>{10, 14}));
    // A result held by the operand: r is the operand's sub-value.
    CPValue::AddOperator(pc->GetSubvalueByIndex(0), pc, n.p);
    EXPECT_EQ(pc->GetSubvalueCount(), 2u);
    CPValue* psub = pc->GetSubvalueByIndex(0);
    EXPECT_EQ(Numbers(psub), (std::vector<double>{12, 16}));
    pc->Release();
  }
  {  // Logical operators too.
    Val x, y;
    x->Set(int32_t{12}, 0);
    y->Set(int32_t{10}, 0);
    CPValue::AndOperator(y.p, x.p, y.p);
    EXPECT_EQ(y->GetAsLong(), 8);
  }
}

// --- Units

TEST_F(CPValueArithTest, SumsInUnitsOfOneDimension) {
  {  // 10 m += 50 cm is 10.5 m, also from whole numbers.
    Val x, y;
    x->Set(int32_t{10}, 0);
    x->_set_punstrUnits("m");
    y->Set(int32_t{50}, 0);
    y->_set_punstrUnits("cm");
    *x += *y;
    EXPECT_DOUBLE_EQ(x->GetAsDouble(), 10.5);
    EXPECT_EQ(UnitsOf(x.p), "m");
    EXPECT_EQ(UnitsOf(y.p), "cm");
  }
  {  // 20 C + a DeltaTemp of 5 C is 25 C; the other way round 25 C too.
    Val t, d, r;
    SetUnits(t.p, 20, "C");
    SetUnits(d.p, 5, "C", "DeltaTemp");
    CPValue::AddOperator(r.p, t.p, d.p);
    EXPECT_NEAR(r->GetAsDouble(), 25.0, 1e-9);
    EXPECT_EQ(UnitsOf(r.p), "C");
    *t += *d;
    EXPECT_NEAR(t->GetAsDouble(), 25.0, 1e-9);
    // A difference of two temperatures is taken as a difference.
    Val a, b;
    SetUnits(a.p, 30, "C");
    SetUnits(b.p, 10, "C");
    CPValue::SubOperator(r.p, a.p, b.p);
    EXPECT_NEAR(r->GetAsDouble(), 20.0, 1e-9);
  }
  {  // Units of different dimensions do not add (1344); x is unchanged.
    Val x, y, r;
    SetUnits(x.p, 10, "m");
    SetUnits(y.p, 5, "s");
    EXPECT_EQ(CodeOf([&] { *x += *y; }), 1344);
    EXPECT_EQ(CodeOf([&] { CPValue::SubOperator(r.p, x.p, y.p); }), 1344);
    EXPECT_DOUBLE_EQ(x->GetAsDouble(), 10.0);
  }
  {  // One operand with units: its units, no conversion.
    Val x, y, r;
    SetUnits(x.p, 10, "cm");
    y->Set(5.0);
    CPValue::AddOperator(r.p, y.p, x.p);
    EXPECT_DOUBLE_EQ(r->GetAsDouble(), 15.0);
    EXPECT_EQ(UnitsOf(r.p), "cm");
  }
}

// The bits of a double.
uint64_t Bits(double db) {
  uint64_t ul = 0;
  memcpy(&ul, &db, sizeof ul);
  return ul;
}

// Two operands' units and purposes ("" for none).
struct UnitPair {
  const char* szA;         // a's units
  const char* szPurposeA;  // a's purpose
  const char* szB;         // b's units
  const char* szPurposeB;  // b's purpose
};

// A sub-value of holder with a number, units and purpose of its own.
CPValue* HeldNumber(CPValue* pvalHolder, double db, const char* szUnits, const char* szPurpose) {
  CPValue* pval = pvalHolder->AddSubvalue(db, nullptr, 0);
  pval->_set_punstrUnits(szUnits);
  if (szPurpose[0] != '\0') pval->_set_szPurpose(szPurpose);
  return pval;
}

TEST_F(CPValueArithTest, FreeAndHeldOperandsGiveTheSameSumsAndComparisons) {
  // Free doubles with units of their own go through the units' kept
  // base-unit conversions; the same operands held in a collection go the
  // general way. Both give the same bits, units and exceptions.
  const UnitPair rgcase[] = {
      {"m", "", "cm", ""},          {"cm", "", "m", ""},
      {"in", "", "km", ""},         {"m", "", "m", ""},
      {"mm", "", "mm", ""},         {"C", "", "C", "DeltaTemp"},
      {"C", "DeltaTemp", "C", ""},  {"C", "DeltaTemp", "F", "DeltaTemp"},
      {"F", "", "K", ""},           {"C", "", "F", ""},
      {"kPa", "", "psi", ""},       {"psi", "PressureDrop", "bar", ""},
      {"Pa", "", "kPa", ""},        {"m", "", "s", ""},
      {"m*s^-1", "", "m*s^-1", ""},
  };
  const double rgdb[] = {0.0,   -0.0,       1.0,  -3.25,    10.0,    0.5,   1e-7,   2.54,
                         -40.0, 123456.789, 1e12, 0.123455, -1e-300, 1e300, 273.15, 0.000123455};
  for (const UnitPair& c : rgcase) {
    for (double x : rgdb) {
      for (double y : rgdb) {
        Val holder, a, b, rFree, rHeld;
        holder->PromoteToCollection(0);
        SetUnits(a.p, x, c.szA, c.szPurposeA[0] != '\0' ? c.szPurposeA : nullptr);
        SetUnits(b.p, y, c.szB, c.szPurposeB[0] != '\0' ? c.szPurposeB : nullptr);
        CPValue* pa = HeldNumber(holder.p, x, c.szA, c.szPurposeA);
        CPValue* pb = HeldNumber(holder.p, y, c.szB, c.szPurposeB);
        const std::string strCase =
            std::string(c.szA) + " " + c.szB + " " + std::to_string(x) + " " + std::to_string(y);
        for (int nOp = 0; nOp < 2; ++nOp) {
          const Op op = nOp == 0 ? kAdd : kSub;
          const int16_t nFree = CodeOf([&] { Apply(op, false, rFree.p, a.p, b.p); });
          const int16_t nHeld = CodeOf([&] { Apply(op, false, rHeld.p, pa, pb); });
          ASSERT_EQ(nFree, nHeld) << strCase;
          EXPECT_EQ(rFree->FetchType(), rHeld->FetchType()) << strCase;
          EXPECT_EQ(Bits(rFree->FetchDouble()), Bits(rHeld->FetchDouble()))
              << strCase << " " << rFree->FetchDouble() << " " << rHeld->FetchDouble();
          EXPECT_EQ(UnitsOf(rFree.p), UnitsOf(rHeld.p)) << strCase;
        }
        EXPECT_EQ(a->IsLessThan(b.p), pa->IsLessThan(pb)) << strCase;
        EXPECT_EQ(a->IsLessThanOrEqualTo(b.p), pa->IsLessThanOrEqualTo(pb)) << strCase;
        EXPECT_EQ(a->IsGreaterThan(b.p), pa->IsGreaterThan(pb)) << strCase;
        EXPECT_EQ(a->IsGreaterThanOrEqualTo(b.p), pa->IsGreaterThanOrEqualTo(pb)) << strCase;
      }
    }
  }
}

TEST_F(CPValueArithTest, RepeatedSumsIntoOneResultMatchTheGeneralPath) {
  // Once the result holds a's unit string and both unit strings keep their
  // base-unit conversions, a sum takes those conversions alone; each
  // repetition gives the bits of the general path (held operands).
  const UnitPair rgcase[] = {
      {"m", "", "cm", ""},         {"C", "", "C", "DeltaTemp"},
      {"C", "DeltaTemp", "F", ""}, {"F", "", "K", ""},
      {"kPa", "", "psi", ""},      {"in", "", "in", ""},
      {"K", "", "C", "DeltaTemp"}, {"psi", "PressureDrop", "bar", "PressureDrop"},
  };
  const double rgdb[] = {20.0, 5.0, 0.5, 0.2, -40.0, 0.0, 1e-7, 123456.789, 0.000995, 1e300};
  for (const UnitPair& c : rgcase) {
    Val holder, a, b, rFree, rHeld;
    holder->PromoteToCollection(0);
    SetUnits(a.p, 1.0, c.szA, c.szPurposeA[0] != '\0' ? c.szPurposeA : nullptr);
    SetUnits(b.p, 1.0, c.szB, c.szPurposeB[0] != '\0' ? c.szPurposeB : nullptr);
    CPValue* pa = HeldNumber(holder.p, 1.0, c.szA, c.szPurposeA);
    CPValue* pb = HeldNumber(holder.p, 1.0, c.szB, c.szPurposeB);
    for (double x : rgdb) {
      for (double y : rgdb) {
        a->Set(x);
        b->Set(y);
        pa->Set(x);
        pb->Set(y);
        const std::string strCase =
            std::string(c.szA) + " " + c.szB + " " + std::to_string(x) + " " + std::to_string(y);
        for (const Op op : {kAdd, kSub, kAdd}) {
          const int16_t nFree = CodeOf([&] { Apply(op, false, rFree.p, a.p, b.p); });
          const int16_t nHeld = CodeOf([&] { Apply(op, false, rHeld.p, pa, pb); });
          ASSERT_EQ(nFree, nHeld) << strCase;
          EXPECT_EQ(Bits(rFree->FetchDouble()), Bits(rHeld->FetchDouble()))
              << strCase << " " << rFree->FetchDouble() << " " << rHeld->FetchDouble();
          EXPECT_EQ(UnitsOf(rFree.p), UnitsOf(rHeld.p)) << strCase;
          EXPECT_EQ(rFree->_get_punstrUnits(), a->_get_punstrUnits()) << strCase;
        }
        EXPECT_EQ(a->IsLessThan(b.p), pa->IsLessThan(pb)) << strCase;
        EXPECT_EQ(a->IsGreaterThanOrEqualTo(b.p), pa->IsGreaterThanOrEqualTo(pb)) << strCase;
      }
    }
  }
}

TEST_F(CPValueArithTest, SumsOfDifferentPairsIntoOneResultTakeEachOperandsUnits) {
  // Pairs whose values hold unit strings of their own, summed in turn into
  // one result: the result takes each a's unit string (no new one made)
  // and the general path's bits.
  constexpr int kPairs = 4;
  Val rgA[kPairs], rgB[kPairs], holder, r, rHeld;
  holder->PromoteToCollection(0);
  const char* const rgszA[kPairs] = {"m", "km", "C", "F"};
  const char* const rgszB[kPairs] = {"cm", "in", "C", "K"};
  const char* const rgszPurposeB[kPairs] = {"", "", "DeltaTemp", ""};
  CPValue* rgpHeldA[kPairs];
  CPValue* rgpHeldB[kPairs];
  for (int i = 0; i < kPairs; ++i) {
    SetUnits(rgA[i].p, 10.0 + i, rgszA[i]);
    SetUnits(rgB[i].p, 0.5 + i, rgszB[i], rgszPurposeB[i][0] != '\0' ? rgszPurposeB[i] : nullptr);
    rgpHeldA[i] = HeldNumber(holder.p, 10.0 + i, rgszA[i], "");
    rgpHeldB[i] = HeldNumber(holder.p, 0.5 + i, rgszB[i], rgszPurposeB[i]);
  }
  // The first round meets the shared base-unit strings (kept for the
  // process); the later ones make no unit string at all.
  uint32_t ulUnits = 0;
  for (int nRound = 0; nRound < 3; ++nRound) {
    if (nRound == 1) ulUnits = UnitString::nInstanceCount;
    for (int i = 0; i < kPairs; ++i) {
      CPValue::AddOperator(r.p, rgA[i].p, rgB[i].p);
      CPValue::AddOperator(rHeld.p, rgpHeldA[i], rgpHeldB[i]);
      EXPECT_EQ(r->_get_punstrUnits(), rgA[i]->_get_punstrUnits()) << i;
      EXPECT_EQ(Bits(r->FetchDouble()), Bits(rHeld->FetchDouble())) << i;
      EXPECT_EQ(UnitsOf(r.p), rgszA[i]) << i;
    }
  }
  EXPECT_EQ(UnitString::nInstanceCount, ulUnits);
}

TEST_F(CPValueArithTest, SlotKindsFollowEveryChangeOfUnitsAndPurpose) {
  // The arithmetic reads the kinds of the units and purpose slots from one
  // byte; after each kind of change it equals what the slots hold.
  constexpr uint8_t kU = CPValue::kKindUnitString;
  constexpr uint8_t kD = CPValue::kKindDeltaPurpose;
  constexpr int kAny = -1;  // only compared with the slots
  Val v, other, bound, r;
  SetUnits(other.p, 3.0, "km", "PressureDrop");
  bound->Set(100.0);
  struct Step {
    const char* szWhat;
    std::function<void()> fn;
    int nExpected;  // the kinds, or kAny
  };
  const Step rgstep[] = {
      {"new value", [] {}, 0},
      {"units", [&] { v->_set_punstrUnits("m"); }, kU},
      {"delta purpose", [&] { v->_set_szPurpose("DeltaTemp"); }, kU | kD},
      {"other purpose", [&] { v->_set_szPurpose("Length"); }, kU},
      {"pressure drop", [&] { v->_set_szPurpose("PressureDrop"); }, kU | kD},
      {"units text", [&] { v->_set_szUnits("cm"); }, kD},
      {"taken over", [&] { v->_get_punstrUnits(); }, kU | kD},
      {"no units", [&] { v->_set_punstrUnits(static_cast<const char*>(nullptr)); }, kD},
      {"no purpose", [&] { v->_set_szPurpose(nullptr); }, 0},
      {"empty purpose", [&] { v->_set_szPurpose(""); }, 0},
      {"shared units", [&] { v->_set_punstrUnits(other->_get_punstrUnits()); }, kU},
      {"bounds", [&] { v->SetUpperBound(bound.p); }, kU},
      {"no bounds", [&] { v->ClearBounds(); }, kU},
      {"type", [&] { v->_set_nDataType(TY_DOUBLE); }, 0},
      {"text form", [&] { v->SetFromString("5|m(DeltaTemp)"); }, kAny},
      {"copy", [&] { v->Copy(*other.p); }, kU | kD},
      {"assign units", [&] { v->AssignUnits("m"); }, kAny},
      {"reset", [&] { v->InitializeObject(); }, 0},
      {"assignment", [&] { *v.p = *other.p; }, kU | kD},
      {"sum result", [&] { CPValue::AddOperator(v.p, r.p, r.p); }, kAny},
      {"record",
       [&] {
         std::stringstream ss;
         other->WriteRecord(ss);
         v->ReadRecord(ss);
       },
       kAny},
      {"no content", [&] { v->_set_nDataType(TY_UNDEFINED); }, 0},
      {"text purpose", [&] { v->SetFromString("7|m(DeltaTemp)"); }, kAny},
      {"undefined", [&] { v->_set_nDataType(TY_UNDEFINED); }, 0},
  };
  for (const Step& st : rgstep) {
    ASSERT_EQ(CodeOf(st.fn), 0) << st.szWhat;
    EXPECT_EQ(v->_get_nSlotKinds(), v->SlotKindsNow()) << st.szWhat;
    if (st.nExpected != kAny) {
      EXPECT_EQ(v->_get_nSlotKinds(), st.nExpected) << st.szWhat;
    }
  }
  // A sum's result holds a's unit string; the operands keep theirs.
  Val a, b;
  SetUnits(a.p, 10.0, "m");
  SetUnits(b.p, 50.0, "cm", "DeltaTemp");
  CPValue::AddOperator(r.p, a.p, b.p);
  EXPECT_EQ(r->_get_nSlotKinds(), kU);
  EXPECT_EQ(b->_get_nSlotKinds(), kU | kD);
  EXPECT_NEAR(r->FetchDouble(), 10.5, 1e-12);
}

TEST_F(CPValueArithTest, RepeatedSumsShareTheOperandUnits) {
  // The result takes a's unit string itself; repeating the sum makes no
  // unit string and keeps the one the result holds.
  Val a, b, r;
  SetUnits(a.p, 20, "C");
  SetUnits(b.p, 5, "C", "DeltaTemp");
  CPValue::AddOperator(r.p, a.p, b.p);
  UnitString* punit = r->_get_punstrUnits();
  ASSERT_NE(punit, nullptr);
  EXPECT_EQ(punit, a->_get_punstrUnits());
  const uint32_t ulUnits = UnitString::nInstanceCount;
  for (int i = 0; i < 10; ++i) {
    a->Set(20.0 + i);
    CPValue::AddOperator(r.p, a.p, b.p);
    EXPECT_NEAR(r->GetAsDouble(), 25.0 + i, 1e-9);
    EXPECT_EQ(r->_get_punstrUnits(), punit);
  }
  EXPECT_EQ(UnitString::nInstanceCount, ulUnits);
  // New units on a: the result follows them.
  a->_set_punstrUnits("K");
  a->Set(300.0);
  CPValue::AddOperator(r.p, a.p, b.p);
  EXPECT_NEAR(r->GetAsDouble(), 305.0, 1e-9);
  EXPECT_EQ(UnitsOf(r.p), "K");
}

TEST_F(CPValueArithTest, PlainSumsIntoEachKindOfResult) {
  // Two doubles without decorations into a double, a long, an operand
  // itself, and into values the inline sum leaves to the general way.
  struct Case {
    int nResult;  // 0 double, 1 long, 2 text, 3 a itself, 4 b itself
    bool bSub;
    double dbWant;
  };
  const Case rgcase[] = {{0, false, 10.5}, {1, false, 10.5}, {2, false, 10.5},
                         {3, false, 10.5}, {4, false, 10.5}, {0, true, 9.5},
                         {1, true, 9.5},   {3, true, 9.5},   {4, true, 9.5}};
  for (const Case& c : rgcase) {
    Val a, b, r;
    a->Set(10.0);
    b->Set(0.5);
    if (c.nResult == 1) r->Set(int32_t{7}, 0);
    if (c.nResult == 2) r->Set("text");
    CPValue* pvalR = c.nResult == 3 ? a.p : c.nResult == 4 ? b.p : r.p;
    if (c.bSub)
      CPValue::SubOperator(pvalR, a.p, b.p);
    else
      CPValue::AddOperator(pvalR, a.p, b.p);
    EXPECT_EQ(pvalR->FetchType(), TY_DOUBLE) << c.nResult;
    EXPECT_EQ(pvalR->FetchDouble(), c.dbWant) << c.nResult;
  }
}

TEST_F(CPValueArithTest, ProductsAndQuotientsTakeDerivedUnits) {
  struct Case {
    Op op;
    double a;
    const char* szA;
    double b;
    const char* szB;
    double dbWant;
    const char* szWant;
  };
  const Case rgc[] = {
      {kMul, 2, "cm", 3, "cm", 0.0006, "m^2"}, {kMul, 2, "cm", 3, nullptr, 6, "cm"},
      {kMul, 2, nullptr, 3, "cm", 6, "cm"},    {kDiv, 10, "cm", 2, nullptr, 5, "cm"},
      {kDiv, 10, "m", 2, "s", 5, "m*s^-1"},    {kDiv, 1, "km", 500, "m", 2, ""},
      {kMul, 2, "m", 3, "m^-1", 6, ""},
  };
  for (const Case& c : rgc) {
    for (bool bCompound : {false, true}) {
      Val r, a, b;
      a->Set(c.a);
      if (c.szA != nullptr) a->_set_punstrUnits(c.szA);
      b->Set(c.b);
      if (c.szB != nullptr) b->_set_punstrUnits(c.szB);
      // A result with units of its own: they give way to the result's.
      r->Set(1.0);
      r->_set_punstrUnits("kg");
      Apply(c.op, bCompound, r.p, a.p, b.p);
      CPValue* pvalOut = bCompound ? a.p : r.p;
      EXPECT_NEAR(pvalOut->GetAsDouble(), c.dbWant, 1e-12) << c.op << " " << c.szWant;
      EXPECT_EQ(UnitsOf(pvalOut), c.szWant) << c.op << " " << bCompound;
    }
  }
}

TEST_F(CPValueArithTest, CollectionTimesNumberWithUnits) {
  {  // Doubles that inherit the collection's units: all read the result's.
    CPValue* pc = NewCollection({100, 250});
    pc->_set_punstrUnits("cm");
    Val y;
    SetUnits(y.p, 2, "in");
    *pc *= *y;
    EXPECT_NEAR(pc->GetSubvalueByIndex(0)->GetAsDouble(), 1.0 * 0.0508, 1e-15);
    EXPECT_NEAR(pc->GetSubvalueByIndex(1)->GetAsDouble(), 2.5 * 0.0508, 1e-15);
    for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(UnitsOf(pc->GetSubvalueByIndex(i)), "m^2");
    *pc /= *y;
    EXPECT_NEAR(pc->GetSubvalueByIndex(1)->GetAsDouble(), 2.5, 1e-12);
    EXPECT_EQ(UnitsOf(pc->GetSubvalueByIndex(1)), "m");
    // A number without units: the units stay.
    Val n;
    n->Set(int32_t{4}, 0);
    *pc *= *n;
    EXPECT_NEAR(pc->GetSubvalueByIndex(1)->GetAsDouble(), 10.0, 1e-12);
    EXPECT_EQ(UnitsOf(pc->GetSubvalueByIndex(1)), "m");
    // A zero divisor changes nothing.
    n->Set(0.0);
    EXPECT_EQ(CodeOf([&] { *pc /= *n; }), 501);
    EXPECT_NEAR(pc->GetSubvalueByIndex(1)->GetAsDouble(), 10.0, 1e-12);
    pc->Release();
  }
  {  // Mixed elements: each number reads the result's units, a text its own.
    CPValue* pc = NewCollection({100});
    pc->AddSubvalue(int32_t{3}, nullptr, 0);
    pc->AddSubvalue("label", nullptr, 0);
    pc->_set_punstrUnits("cm");
    Val y;
    SetUnits(y.p, 2, "in");
    *pc *= *y;
    EXPECT_NEAR(pc->GetSubvalueByIndex(0)->GetAsDouble(), 1.0 * 0.0508, 1e-15);
    EXPECT_NEAR(pc->GetSubvalueByIndex(1)->GetAsDouble(), 0.03 * 0.0508, 1e-15);
    EXPECT_EQ(UnitsOf(pc->GetSubvalueByIndex(0)), "m^2");
    EXPECT_EQ(UnitsOf(pc->GetSubvalueByIndex(1)), "m^2");
    EXPECT_EQ(UnitsOf(pc->GetSubvalueByIndex(2)), "cm");
    EXPECT_EQ(T(pc->GetSubvalueByIndex(2)->GetAsString()), "label");
    pc->Release();
  }
}

TEST_F(CPValueArithTest, OperandPreparationModes) {
  // Which operands go to base units, and whether as differences.
  struct Case {
    Op op;
    double a;
    const char* szA;
    const char* szPurposeA;
    double b;
    const char* szB;
    double dbWant;
    const char* szWant;
  };
  const Case rgc[] = {
      // Quotients convert when a has no units or b has units.
      {kDiv, 10, "cm", nullptr, 2, "cm", 5, ""},
      {kDiv, 10, "cm", nullptr, 2, nullptr, 5, "cm"},
      {kDiv, 1, nullptr, nullptr, 2, "cm", 50, "cm"},
      // Products convert when both have units, as differences.
      {kMul, 20, "C", nullptr, 2, nullptr, 40, "C"},
      {kMul, 20, "C", nullptr, 2, "K", 40, "K^2"},
      // Sums: b is a difference unless a is one.
      {kAdd, 20, "C", nullptr, 10, "C", 30, "C"},
      {kSub, 20, "C", nullptr, 10, "C", 10, "C"},
      {kAdd, 5, "C", "DeltaTemp", 5, "K", 10, "C"},
  };
  for (const Case& c : rgc) {
    Val r, a, b;
    a->Set(c.a);
    if (c.szA != nullptr) a->_set_punstrUnits(c.szA);
    if (c.szPurposeA != nullptr) a->_set_szPurpose(c.szPurposeA);
    b->Set(c.b);
    if (c.szB != nullptr) b->_set_punstrUnits(c.szB);
    Apply(c.op, false, r.p, a.p, b.p);
    EXPECT_NEAR(r->GetAsDouble(), c.dbWant, 1e-9) << c.op << " " << c.a << " " << c.b;
    EXPECT_EQ(UnitsOf(r.p), c.szWant) << c.op << " " << c.a << " " << c.b;
  }
  // Comparisons use each operand's own nature: a difference of 10 C is
  // 10 K, a temperature of 10 C is 283.15 K.
  Val d, k, t;
  SetUnits(d.p, 10, "C", "DeltaTemp");
  SetUnits(k.p, 10, "K");
  SetUnits(t.p, 10, "C");
  EXPECT_EQ(d->IsEquivalentTo(k.p), 1);
  EXPECT_EQ(t->IsEquivalentTo(k.p), 0);
  EXPECT_EQ(t->IsGreaterThan(k.p), 1);
}

TEST_F(CPValueArithTest, ComparisonsInBaseUnits) {
  struct Case {
    double a;
    const char* szA;
    double b;
    const char* szB;
    int16_t gt, ge, lt, le, eq;
  };
  const Case rgc[] = {
      {100, "kPa", 14.5, "psi", 1, 1, 0, 0, 0},  // 100 kPa is 14.5038 psi
      {100, "kPa", 14.6, "psi", 0, 0, 1, 1, 0},
      {1, "m", 100, "cm", 0, 1, 0, 1, 1},  // equal within the tolerance
      {0, "C", 273.15, "K", 0, 1, 0, 1, 1},
      {1, "bar", 100000, "Pa", 0, 1, 0, 1, 1},
      {2, "m", 3, nullptr, 0, 0, 1, 1, 1},  // one without units: as numbers
  };
  for (const Case& c : rgc) {
    Val a, b;
    a->Set(c.a);
    if (c.szA != nullptr) a->_set_punstrUnits(c.szA);
    b->Set(c.b);
    if (c.szB != nullptr) b->_set_punstrUnits(c.szB);
    const std::string strCase = std::string(c.szA) + " vs " + (c.szB ? c.szB : "");
    EXPECT_EQ(a->IsGreaterThan(b.p), c.gt) << strCase;
    EXPECT_EQ(a->IsGreaterThanOrEqualTo(b.p), c.ge) << strCase;
    EXPECT_EQ(a->IsLessThan(b.p), c.lt) << strCase;
    EXPECT_EQ(a->IsLessThanOrEqualTo(b.p), c.le) << strCase;
    if (c.szB != nullptr) {
      EXPECT_EQ(a->IsEquivalentTo(b.p), c.eq) << strCase;
    }
  }
  // Units of different dimensions are never equivalent.
  Val m, s;
  SetUnits(m.p, 1, "m");
  SetUnits(s.p, 1, "s");
  EXPECT_EQ(m->IsEquivalentTo(s.p), 0);
}

TEST_F(CPValueArithTest, AssignUnitsConvertsOrRefuses) {
  Val v;
  v->Set(1500.0);
  v->AssignUnits("m");  // no units yet: taken as they are
  EXPECT_DOUBLE_EQ(v->GetAsDouble(), 1500.0);
  v->AssignUnits("km");
  EXPECT_DOUBLE_EQ(v->GetAsDouble(), 1.5);
  EXPECT_EQ(UnitsOf(v.p), "km");
  EXPECT_EQ(CodeOf([&] { v->AssignUnits("s"); }), 1344);
  EXPECT_EQ(UnitsOf(v.p), "km");
  // A temperature and a difference of temperatures.
  Val t;
  SetUnits(t.p, 10, "C");
  t->AssignUnits("K", 0, 0);
  EXPECT_NEAR(t->GetAsDouble(), 283.15, 1e-9);
  SetUnits(t.p, 10, "C");
  t->AssignUnits("K", 1, 0);
  EXPECT_NEAR(t->GetAsDouble(), 10.0, 1e-9);
  // Null or empty removes them; a text is left alone.
  t->AssignUnits(nullptr);
  EXPECT_EQ(t->_get_punstrUnits(), nullptr);
  Val s;
  s->Set("text");
  s->AssignUnits("m");
  EXPECT_EQ(s->_get_punstrUnits(), nullptr);
  // A collection: its numbers converted, then its own units.
  CPValue* pc = NewCollection({100, 250});
  pc->AddSubvalue("label", nullptr, 0);
  pc->_set_punstrUnits("cm");
  pc->AssignUnits("m");
  EXPECT_EQ(UnitsOf(pc), "m");
  EXPECT_DOUBLE_EQ(pc->GetSubvalueByIndex(0)->GetAsDouble(), 1.0);
  EXPECT_DOUBLE_EQ(pc->GetSubvalueByIndex(1)->GetAsDouble(), 2.5);
  EXPECT_EQ(T(pc->GetSubvalueByIndex(2)->GetAsString()), "label");
  pc->Release();
}

TEST_F(CPValueArithTest, UnitsAccessorsAndSI) {
  Val v;
  char sz[4];
  EXPECT_EQ(v->_get_punstrUnits_As_sz(sz, sizeof sz), 0u);
  EXPECT_STREQ(sz, "");
  SetUnits(v.p, 2, "kPa");
  UnitString* punit = v->_get_punstrUnits();
  ASSERT_NE(punit, nullptr);
  EXPECT_STREQ(punit->_get_szBuffer(), "kPa");
  // The bounded form cuts and tells the whole length.
  char sz2[3];
  EXPECT_EQ(v->_get_punstrUnits_As_sz(sz2, sizeof sz2), 3u);
  EXPECT_STREQ(sz2, "kP");
  double db = 0;
  CPString str;
  EXPECT_EQ(v->GetAsSI(&db, &str), 1);
  EXPECT_DOUBLE_EQ(db, 2000.0);
  const std::string strBase = T(str);
  EXPECT_FALSE(strBase.empty());
  char szSmall[2];
  EXPECT_EQ(v->GetAsSI(&db, szSmall, sizeof szSmall), 1);
  EXPECT_EQ(szSmall[0], strBase[0]);
  EXPECT_EQ(szSmall[1], '\0');
  // Units set as text by the text forms are taken over.
  Val w;
  w->SetFromString("3|cm");
  EXPECT_EQ(UnitsOf(w.p), "cm");
  EXPECT_EQ(w->GetAsSI(&db, &str), 1);
  EXPECT_DOUBLE_EQ(db, 0.03);
  EXPECT_EQ(T(str), "m");
  // Sub-values inherit their collection's units.
  CPValue* pc = NewCollection({4});
  pc->_set_punstrUnits("mm");
  EXPECT_EQ(UnitsOf(pc->GetSubvalueByIndex(0)), "mm");
  pc->Release();
  // Without units the number itself, no text.
  Val n;
  n->Set(int32_t{7}, 0);
  EXPECT_EQ(n->GetAsSI(&db, &str), 1);
  EXPECT_DOUBLE_EQ(db, 7.0);
  EXPECT_EQ(T(str), "");
  // Preferred units without preferences: the base units, 4 decimals.
  int16_t nDecimals = 0, nRadix = 0;
  EXPECT_EQ(v->GetAsPreferred(&db, &str, &nDecimals, &nRadix), 1);
  EXPECT_DOUBLE_EQ(db, 2000.0);
  EXPECT_EQ(T(str), strBase);
  EXPECT_EQ(nDecimals, 4);
  EXPECT_EQ(nRadix, 10);
  v->_set_punstrUnits(static_cast<UnitString*>(nullptr));
  EXPECT_EQ(v->_get_punstrUnits(), nullptr);
}

// --- Comparisons, equivalence, logic

TEST_F(CPValueArithTest, ComparisonTable) {
  struct Case {
    uint16_t nX;
    double x;
    const char* szX;
    uint16_t nY;
    double y;
    const char* szY;
    int16_t gt, ge, lt, le, eq;
  };
  const Case rgc[] = {
      {TY_LONG, 1, "", TY_UNDEFINED, 0, "", 1, 1, 0, 0, 0},
      {TY_UNDEFINED, 0, "", TY_LONG, 1, "", 0, 0, 1, 1, 0},
      {TY_UNDEFINED, 0, "", TY_UNDEFINED, 0, "", 1, 1, 0, 0, 1},
      {TY_CHAR, 5, "", TY_SHORT, 5, "", 0, 1, 0, 1, 1},
      {TY_LONG, -3, "", TY_SHORT, 2, "", 0, 0, 1, 1, 0},
      {TY_BOOL, 1, "", TY_CHAR, 7, "", 0, 1, 0, 1, 1},  // compared as bools
      {TY_DOUBLE, 1.0 + 5e-10, "", TY_DOUBLE, 1.0, "", 0, 1, 0, 1, 1},
      {TY_DOUBLE, 1.0 + 2e-9, "", TY_DOUBLE, 1.0, "", 1, 1, 0, 0, 0},
      {TY_DOUBLE, 1.0 - 2e-9, "", TY_DOUBLE, 1.0, "", 0, 0, 1, 1, 0},
      {TY_FLOAT, 2.5, "", TY_LONG, 2, "", 1, 1, 0, 0, 0},
      {TY_STRING, 0, "abc", TY_STRING, 0, "abc", 0, 1, 0, 1, 1},
      {TY_STRING, 0, "abd", TY_STRING, 0, "abc", 1, 1, 0, 0, 0},
      {TY_STRING, 0, "\xe9", TY_STRING, 0, "z", 1, 1, 0, 0, 0},  // bytes unsigned
      {TY_STRING, 0, "5", TY_LONG, 5, "", 0, 0, 0, 0, 0},
  };
  for (const Case& c : rgc) {
    Val x, y;
    SetTyped(x.p, c.nX, c.x, c.szX);
    SetTyped(y.p, c.nY, c.y, c.szY);
    const std::string strCase = T(x->GetAsString(12)) + " vs " + T(y->GetAsString(12));
    EXPECT_EQ(x->IsGreaterThan(y.p), c.gt) << strCase;
    EXPECT_EQ(x->IsGreaterThanOrEqualTo(y.p), c.ge) << strCase;
    EXPECT_EQ(x->IsLessThan(y.p), c.lt) << strCase;
    EXPECT_EQ(x->IsLessThanOrEqualTo(y.p), c.le) << strCase;
    EXPECT_EQ(x->IsEquivalentTo(y.p), c.eq) << strCase;
    Val r;
    CPValue::LessOperator(r.p, x.p, y.p);
    EXPECT_EQ(r->FetchType(), TY_BOOL);
    EXPECT_EQ(r->GetAsBool(), c.lt) << strCase;
    CPValue::LEOperator(r.p, x.p, y.p);
    EXPECT_EQ(r->GetAsBool(), c.le) << strCase;
    CPValue::GreaterOperator(r.p, x.p, y.p);
    EXPECT_EQ(r->GetAsBool(), c.gt) << strCase;
    CPValue::GEOperator(r.p, x.p, y.p);
    EXPECT_EQ(r->GetAsBool(), c.ge) << strCase;
  }
  // The tolerance is class-wide.
  Val a, b;
  a->Set(1.001);
  b->Set(1.0);
  EXPECT_EQ(a->IsEquivalentTo(b.p), 0);
  CPValue::_set_dbTolerance(1e-2);
  EXPECT_EQ(a->IsEquivalentTo(b.p), 1);
  EXPECT_EQ(a->IsGreaterThan(b.p), 0);
}

TEST_F(CPValueArithTest, CollectionsCompareAndEquate) {
  CPValue* pa = NewCollection({1, 2});
  CPValue* pb = NewCollection({1, 2});
  CPValue* pc = NewCollection({1, 3});
  CPValue* pd = NewCollection({1});
  Val n;
  n->Set(1.0);
  EXPECT_EQ(pa->IsEquivalentTo(pb), 1);
  EXPECT_EQ(pa->IsEquivalentTo(pc), 0);
  EXPECT_EQ(pa->IsEquivalentTo(pd), 0);
  EXPECT_EQ(pa->IsEquivalentTo(n.p), 0);
  EXPECT_EQ(n->IsEquivalentTo(pa), 0);
  // Ordering a collection with anything is false.
  for (CPValue* p : {pb, n.p}) {
    EXPECT_EQ(pa->IsGreaterThan(p), 0);
    EXPECT_EQ(pa->IsGreaterThanOrEqualTo(p), 0);
    EXPECT_EQ(pa->IsLessThan(p), 0);
    EXPECT_EQ(pa->IsLessThanOrEqualTo(p), 0);
    EXPECT_EQ(p->IsLessThan(pa), 0);
  }
  // A selected sub-value takes part as the value.
  pa->_set_nSelector(1);
  Val two;
  two->Set(2.0);
  EXPECT_EQ(pa->IsEquivalentTo(two.p), 1);
  for (CPValue* p : {pa, pb, pc, pd}) p->Release();
}

TEST_F(CPValueArithTest, LogicalOperatorTable) {
  struct Case {
    uint16_t nA;
    double a;
    const char* szA;
    uint16_t nB;
    double b;
    const char* szB;
    uint16_t nType;  // result type; TY_UNDEFINED: r unchanged
    double rgdb[3];  // or, xor, and
  };
  const Case rgc[] = {
      {TY_CHAR, 12, "", TY_CHAR, 10, "", TY_CHAR, {14, 6, 8}},
      {TY_SHORT, 12, "", TY_CHAR, 10, "", TY_SHORT, {14, 6, 8}},
      {TY_LONG, 0x10000, "", TY_SHORT, 1, "", TY_LONG, {0x10001, 0x10001, 0}},
      {TY_BOOL, 1, "", TY_BOOL, 0, "", TY_BOOL, {1, 1, 0}},
      {TY_BOOL, 1, "", TY_BOOL, 1, "", TY_BOOL, {1, 0, 1}},
      {TY_STRING, 0, "ab", TY_STRING, 0, "", TY_BOOL, {1, 1, 0}},
      {TY_STRING, 0, "ab", TY_STRING, 0, "cd", TY_BOOL, {1, 0, 1}},
      {TY_STRING, 0, "ab", TY_LONG, 1, "", TY_BOOL, {0, 0, 0}},
      {TY_DOUBLE, 1, "", TY_DOUBLE, 2, "", TY_UNDEFINED, {0, 0, 0}},
      {TY_FLOAT, 1, "", TY_LONG, 2, "", TY_UNDEFINED, {0, 0, 0}},
  };
  for (const Case& c : rgc) {
    int i = 0;
    for (auto pfn : {&CPValue::OrOperator, &CPValue::XorOperator, &CPValue::AndOperator}) {
      Val r, a, b;
      SetTyped(a.p, c.nA, c.a, c.szA);
      SetTyped(b.p, c.nB, c.b, c.szB);
      r->Set("unchanged");
      pfn(r.p, a.p, b.p);
      if (c.nType == TY_UNDEFINED) {
        EXPECT_EQ(T(r->GetAsString()), "unchanged") << i;
      } else {
        EXPECT_EQ(r->FetchType(), c.nType) << i << " " << c.nA << "/" << c.nB;
        EXPECT_DOUBLE_EQ(r->GetAsDouble(), c.rgdb[i]) << i << " " << c.nA << "/" << c.nB;
      }
      ++i;
    }
  }
  // Undefined operands: a copy of the other; collections: false.
  Val r, a, u;
  a->Set(int32_t{5}, 0);
  CPValue::OrOperator(r.p, u.p, a.p);
  EXPECT_EQ(r->GetAsLong(), 5);
  CPValue::AndOperator(r.p, a.p, u.p);
  EXPECT_EQ(r->GetAsLong(), 5);
  CPValue* pc = NewCollection({1});
  for (CPValue* pb : {pc, a.p}) {
    CPValue::OrOperator(r.p, pc, pb);
    EXPECT_EQ(r->FetchType(), TY_BOOL);
    EXPECT_EQ(r->GetAsBool(), 0);
  }
  pc->Release();
}

TEST_F(CPValueArithTest, NotNegAndPromotion) {
  struct Case {
    uint16_t nType;
    double x;
    double dbNot;
    double dbNeg;
  };
  for (const Case& c :
       {Case{TY_CHAR, 5, 0, -5}, Case{TY_CHAR, 0, 1, 0}, Case{TY_BOOL, 1, 0, 0},
        Case{TY_BOOL, 0, 1, 1}, Case{TY_SHORT, 0, 1, 0}, Case{TY_SHORT, -7, 0, 7},
        Case{TY_LONG, 9, 0, -9}, Case{TY_FLOAT, 0, 1, 0}, Case{TY_DOUBLE, 2.5, 0, -2.5}}) {
    Val v, x, y;
    SetTyped(x.p, c.nType, c.x);
    SetTyped(y.p, c.nType, c.x);
    v->NotOperator(x.p);
    v->NegOperator(y.p);
    EXPECT_EQ(x->FetchType(), c.nType);
    EXPECT_EQ(y->FetchType(), c.nType);
    EXPECT_DOUBLE_EQ(x->GetAsDouble(), c.dbNot) << c.nType << " " << c.x;
    EXPECT_DOUBLE_EQ(y->GetAsDouble(), c.dbNeg) << c.nType << " " << c.x;
  }
  Val v, u, t;
  v->Set(3.0);
  v->NotOperator(u.p);  // an undefined x becomes a copy of v
  EXPECT_DOUBLE_EQ(u->GetAsDouble(), 3.0);
  t->Set("abc");
  v->NegOperator(t.p);
  v->NotOperator(t.p);
  EXPECT_EQ(T(t->GetAsString()), "abc");
  CPValue* pc = NewCollection({1, -2});
  v->NegOperator(pc);
  EXPECT_EQ(Numbers(pc), (std::vector<double>{-1, 2}));
  v->NotOperator(pc);
  EXPECT_EQ(Numbers(pc), (std::vector<double>{-1, 2}));
  EXPECT_EQ(pc->CanPromoteTo(TY_DOUBLE), 1);  // a collection's code is negative
  pc->Release();
  // CanPromoteTo
  Val s;
  s->Set(int16_t{1}, 0);
  EXPECT_EQ(s->CanPromoteTo(TY_SHORT), 1);
  EXPECT_EQ(s->CanPromoteTo(TY_LONG), 1);
  EXPECT_EQ(s->CanPromoteTo(TY_CHAR), 0);
  EXPECT_EQ(s->CanPromoteTo(TY_COLLECTION), 0);
}

// --- Bounds

TEST_F(CPValueArithTest, BoundsThrow106WithTheirTexts) {
  Val v, up, low;
  up->Set(int32_t{10}, 0);
  low->Set(int32_t{-10}, 0);
  v->SetUpperBound(up.p);
  v->SetLowerBound(low.p);
  try {
    v->Set(int32_t{11}, 0);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e._get_nException(), 106);
    EXPECT_NE(strstr(e._get_szError(), "Value of 11.000000 higher than upper bound 10"), nullptr)
        << e._get_szError();
  }
  try {
    v->TestBounds(-10.5);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(strstr(e._get_szError(), "Value of -10.500000 below lower bound -10"), nullptr)
        << e._get_szError();
  }
  EXPECT_EQ(v->TestBounds(10.0), 1);
  // Arithmetic results pass the bound test of the receiving value.
  v->Set(int32_t{9}, 0);
  Val two;
  two->Set(int32_t{2}, 0);
  EXPECT_EQ(CodeOf([&] { *v += *two; }), 106);
  EXPECT_EQ(v->GetAsLong(), 9);
  // The value form compares with units and tolerance.
  Val km, m;
  SetUnits(km.p, 1, "km");
  v->SetUpperBound(km.p);
  SetUnits(m.p, 999, "m");
  EXPECT_EQ(v->TestBounds(m.p), 1);
  SetUnits(m.p, 1001, "m");
  EXPECT_EQ(CodeOf([&] { v->TestBounds(m.p); }), 106);
  // An undefined or collection bound bounds nothing; ClearBounds clears.
  CPValue* pc = NewCollection({0});
  v->SetUpperBound(pc);
  EXPECT_EQ(v->TestBounds(1e300), 1);
  pc->Release();
  v->ClearBounds();
  EXPECT_EQ(v->_get_pvalUpperBound(), nullptr);
  EXPECT_EQ(v->_get_pvalLowerBound(), nullptr);
}

// --- Property check

TEST_F(CPValueArithTest, RandomPairsWithCompatibleUnits) {
  // Pairs of units of one dimension; a + b - b is a, comparisons are
  // antisymmetric, equivalence is symmetric.
  const char* const rgszGroups[][4] = {
      {"m", "cm", "km", "in"},
      {"kPa", "psi", "bar", "Pa"},
      {"s", "s", "s", "s"},
  };
  std::mt19937 gen(20261214u);
  std::uniform_int_distribution<int> pick(0, 3);
  std::uniform_real_distribution<double> num(-1e4, 1e4);
  for (int i = 0; i < 500; ++i) {
    const auto& grp = rgszGroups[i % 3];
    Val a, b, r, s;
    SetUnits(a.p, num(gen), grp[pick(gen)]);
    SetUnits(b.p, num(gen), grp[pick(gen)]);
    CPValue::AddOperator(r.p, a.p, b.p);
    CPValue::SubOperator(s.p, r.p, b.p);
    // Within the tolerance, relative to the larger of the terms.
    double dbA = 0, dbB = 0, dbS = 0;
    CPString str;
    a->GetAsSI(&dbA, &str);
    b->GetAsSI(&dbB, &str);
    s->GetAsSI(&dbS, &str);
    EXPECT_NEAR(dbS, dbA, 1e-9 * (fabs(dbA) + fabs(dbB)) + 1e-9) << i;
    EXPECT_EQ(UnitsOf(s.p), UnitsOf(a.p));
    EXPECT_FALSE(a->IsLessThan(b.p) && b->IsLessThan(a.p)) << i;
    EXPECT_FALSE(a->IsGreaterThan(b.p) && b->IsGreaterThan(a.p)) << i;
    EXPECT_EQ(a->IsLessThan(b.p), 1 - a->IsGreaterThanOrEqualTo(b.p)) << i;
    EXPECT_EQ(a->IsLessThan(b.p), b->IsGreaterThan(a.p)) << i;
    EXPECT_EQ(a->IsEquivalentTo(b.p), b->IsEquivalentTo(a.p)) << i;
    EXPECT_EQ(a->IsEquivalentTo(a.p), 1);
  }
}

}  // namespace

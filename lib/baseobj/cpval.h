// CPValue: the library's variant value and tree node. A typed scalar or
// text (its Token base) that can become a collection of named sub-values,
// each itself a CPValue; a named node of the navigable graph (its Navigable
// base), with a parent, status bits, optional decorations and free-form
// attributes.
//
// Ownership:
//   - The sub-value collection belongs to its value; it holds one counted
//     reference per sub-value, and each sub-value's pvalParent points back
//     (not counted). Removing a sub-value releases that reference.
//   - AddSubvalue (pointer form) takes over the caller's reference.
//   - Bounds, units, purpose and context are counted references; the
//     attribute dictionary holds one reference per stored value; the vector
//     block is owned (malloc).
//   - Values returned as new (reserved-name GetAttribute) hold one
//     reference for the caller.
//
// Invariants (asserted): the parent/sub-value relation has no cycle. A link
// that would close one (AddSubvalue of an ancestor, Parent set to a
// descendant) is refused with Exception 101 and changes nothing.
//
// Sub-value forms: the list form (CPList) keeps insertion order; the tree
// form (CPTree) keys the sub-values by name (a value without a name, or
// with an empty one, by its address printed with "%ld") and is walked by
// position in key order, never through the tree's numeric RetrieveIDX.
//
// Names are stored once: a named sub-value of the tree form is keyed by its
// own name buffer. Renaming it (NamedObject::_set_szName) moves its key to
// a string of its own with the old text, so the value keeps its place and
// the holder falls back to a walk by name for keys that no longer match
// (kSubKeysStale). Every other key (unnamed values, a value held without
// this parent link, a taken key made unique) is a string owned by its leaf.
// Each value keeps a hash of its name (ulNameHash), so a walk by name
// compares numbers and reads only the matching names.
//
// Units are carried as their text until the unit layer takes them over.
//
// Text forms (cpval_text.cpp): SetFromString reads "value|units(purpose)";
// GetAsString prints a collection as an expression ({'name': 1 , "text"});
// GetDisplayString adds the display units of the unit preferences. The
// CPString forms are primary; the buffer forms are bounded by the caller's
// size and return the whole text's length.
//
// Byte record (cpval_stream.cpp, all multi-byte fields little-endian):
//   255, version 1, the token (token.h byte form), for a collection a
//   32-bit count and one record per sub-value, the units text and the name
//   (CPString stream form), the selector as a signed 32-bit number.
// A first byte other than 255 is the older form: a bare token.
//
// Vectors (cpval_vector.cpp): the numbers of a collection as a plain array,
// cached in the value and rebuilt when its type or sub-value count changed.
//
// Threading: none; reference counts are plain fields. Printing and reading
// keep no state of their own between calls (no class-wide counter or flag);
// the library's process-wide object count (util/createable.h) is still
// unguarded, so values are used from one thread at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <iosfwd>
#include <string>

#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/namedobj.h>
#include <palladin/baseobj/token.h>
#include <palladin/cpcoll/cplist.h>
#include <palladin/util/createable.h>
#include <palladin/util/export.h>
#include <palladin/util/pstring.h>

namespace palladin {

class CPDictionary;
class Leaf;
class Notifier;
class PalladinMoniker;
class ProxyValue;
class UnitString;

class PALLADIN_API CPValue : public Token, public Navigable, public Recyclable {
 public:
  // Flag bits.
  static constexpr uint32_t kValueParameter = 1u << 0;
  static constexpr uint32_t kDefStatusMask = 3u << 1;
  static constexpr uint32_t kDefStatusReason = 1u << 3;
  static constexpr uint32_t kLockStatus = 1u << 4;
  static constexpr uint32_t kLockStatusReason = 1u << 5;
  static constexpr uint32_t kSublistRepresentation = 1u << 6;
  static constexpr uint32_t kPreserveUnitsOnAssignment = 1u << 7;
  static constexpr uint32_t kRelationEncoder = 1u << 8;
  static constexpr uint32_t kCannotAssumeUndefinedState = 1u << 9;
  static constexpr uint32_t kBoundToProxy = 1u << 10;
  static constexpr uint32_t kUnusedBits = 3u << 11;

  // Optional-field slots.
  enum OptionalSlot : int {
    kSlotUpperBound = 2,
    kSlotLowerBound = 3,
    kSlotVector = 4,
    kSlotUnits = 5,
    kSlotPurpose = 6,
    kSlotAttributes = 7,
    kSlotContext = 8,
    kSlotReferences = 9,
  };

  // Slot kind bits (_get_nSlotKinds), kept by every change of the units and
  // purpose slots: the arithmetic reads them instead of the slots.
  static constexpr uint8_t kKindUnitString = 1u << 0;    // the units slot holds a UnitString
  static constexpr uint8_t kKindDeltaPurpose = 1u << 1;  // the own purpose is a difference's

  // The integer ConvertSublistRepresentation throws for a bad argument.
  static constexpr uint32_t kBadRepresentation = 253414429u;

  // --- Construction
  CPValue();
  CPValue(const CPValue& val);
  // REQUIRES: pvalFrom not null (else the reporter ends the process).
  explicit CPValue(const CPValue* pvalFrom);
  explicit CPValue(const Token& tok);
  ~CPValue() override;

  void InitializeObject() override;
  void UnInitializeObject() override;

  // --- Type
  // The applicable value's type; for a value bound to a proxy, the proxy's.
  uint16_t GetType() const;
  // This value's own token type (undefined while bound to a proxy).
  uint16_t FetchType() const { return _get_nDataType(); }
  int16_t MatchType(uint16_t nType) const;
  // Converts through the text form; TY_COLLECTION leaves no collection yet.
  // A value bound to a proxy is left as it is.
  void SetType(uint16_t nType);
  // Clears the content (sub-values, units, purpose, vector), then the code.
  void _set_nDataType(uint16_t nType);
  int16_t IsCollection() const { return _get_nDataType() == TY_COLLECTION ? 1 : 0; }
  int16_t IsStringType() const;

  // --- Applicable value: the selected sub-value, else this value.
  CPValue* GetApplicableValue();
  CPValue* GetSelection() { return GetApplicableValue(); }

  // --- Setting. Set* act on the applicable value and test bounds (106).
  void Set(char c, uint8_t nIndex = 0);
  void Set(int16_t n, uint8_t nIndex = 0);
  void Set(int32_t l, uint8_t nIndex = 0);
  void Set(float f, uint8_t nIndex = 0);
  void Set(double db);
  void Set(const char* szText);
  void SetBool(int16_t b);
  // Assignment from another value with the lock (321) and undefined (350)
  // checks. Self-assignment changes nothing.
  void Set(const CPValue* pvalFrom);
  void Set(const CPValue& val);
  // SetValue*: on this value itself, no bounds test; a value bound to a
  // proxy hands the value to the proxy (element 0; SetValueToken as a long).
  void SetValue(char c, int16_t nIndex = 0);
  void SetValue(int16_t n, int16_t nIndex = 0);
  void SetValue(int32_t l, int16_t nIndex = 0);
  void SetValue(float f, int16_t nIndex = 0);
  void SetValue(double db);
  void SetValue(const char* sz);
  void SetValueBool(int16_t b);
  void SetValueToken(int32_t lId);
  CPValue& operator=(char c) {
    Set(c, 0);
    return *this;
  }
  CPValue& operator=(int16_t n) {
    Set(n, 0);
    return *this;
  }
  CPValue& operator=(int32_t l) {
    Set(l, 0);
    return *this;
  }
  CPValue& operator=(float f) {
    Set(f, 0);
    return *this;
  }
  CPValue& operator=(double db) {
    Set(db);
    return *this;
  }
  CPValue& operator=(const char* sz) {
    Set(sz);
    return *this;
  }
  CPValue& operator=(const Token& tok);
  // Units check (1344), then Copy. Self-assignment changes nothing.
  CPValue& operator=(const CPValue& val);
  // Copies content, status, bounds (when none), decorations, sub-values and
  // attributes; keeps this value's name and parent. Copying a value onto
  // itself, or from one of its own descendants, is safe.
  void Copy(const CPValue& val);

  // --- Reading
  char GetAsChar();
  int16_t GetAsShort(uint8_t nIndex = 0);
  int16_t GetAsBool();
  int32_t GetAsLong();
  float GetAsFloat(uint8_t nIndex = 0);
  double GetAsDouble();
  // The applicable value as text (precision nOption). A collection without
  // a selection prints as an expression: "{", each sub-value in order as
  // "'name': " (when it has a non-empty name) and its text, " , " between
  // two, "}"; a TY_STRING sub-value in double quotes, numbers at precision
  // 6. At most kMaxPrintedCollections collections are printed per call;
  // each further one prints kOverflowText instead.
  // Buffer form: writes at most nOutSize - 1 characters and a terminator;
  // returns the whole length.
  size_t GetAsString(char* szOut, size_t nOutSize, int8_t nOption = 6);
  CPString GetAsString(int8_t nOption = 6);
  // The value's own token as text (no selection, no expression); a bound
  // value's proxy text (precision not used).
  CPString FetchAsString(int8_t nPrecision) const;
  using Token::FetchAsString;
  size_t FetchAsString(char* szOut, size_t nOutSize, int8_t nPrecision) const;
  // The value's own token read as Token does; a bound value asks its proxy
  // (the element index is not used then).
  char FetchChar(int16_t nIndex = 0) const;
  int16_t FetchShort(int16_t nIndex = 0) const;
  int16_t FetchBool() const;
  int32_t FetchLong(int16_t nIndex = 0) const;
  float FetchFloat(int16_t nIndex = 0) const;
  double FetchDouble() const {
    if (pprxBound == nullptr && _get_nDataType() == TY_DOUBLE) return _get_Value().dbVal;
    return FetchDoubleRouted();
  }
  // A bound value's proxy text (FetchStringLiteral of the proxy).
  size_t FetchStringLiteral(char* szOut, size_t nOutSize) const;
  using Token::FetchStringLiteral;
  int16_t IsNumericType() const;
  int16_t IsStringLiteral() const;

  // --- Proxy. With pprx: the token's own content is dropped (its text or
  // collection freed, the type undefined), flag bit 10 is set and the value
  // routes its setters and readers through pprx. With null: the bit is
  // cleared and the token left undefined. No reference is taken: the
  // caller keeps pprx alive while it is bound. Answers 1.
  int16_t BindToProxy(ProxyValue* pprx);
  ProxyValue* _get_pprxBound() const { return pprxBound; }
  // A value takes no notice of notifications: it keeps no subscriptions
  // and nothing of it changes.
  void ReceiveNotification(Notifier* pnfrFrom, unsigned long ulMask) {
    static_cast<void>(pnfrFrom);
    static_cast<void>(ulMask);
  }

  // --- Text forms
  static constexpr int kMaxPrintedCollections = 20;
  static constexpr const char* kOverflowText = "OVERFLOW in CPVAL.CPP::PrintValueAsExpression";
  // Longest units and purpose texts SetFromString keeps (more is dropped).
  static constexpr size_t kMaxUnitsText = 255;
  // Assigns "value", "value|units" or "value|units(purpose)" to the
  // applicable value A: the value text is parsed under A's type (an
  // undefined A reads a number), then assigned with Set (lock 321, bounds
  // 106, units 1344); the units (when not empty) go with it, the purpose
  // (when not empty) is set on A afterwards. With bAdjustType, a value
  // with units whose type is below TY_FLOAT becomes TY_FLOAT first when
  // the text holds a number with a fraction. A throw leaves A unchanged.
  void SetFromString(const char* szText, int16_t bAdjustType = 0);
  // The text for showing the applicable value with its units:
  // "" for a collection without a selection; without units its text at
  // precision 6; with units the value in the display units the unit
  // preferences give for its size and purpose, at their precision,
  // followed by " |units| " when this value's own type is defined.
  // *pstrUnits (when given) receives the units text shown. Returns 1.
  int16_t GetDisplayString(CPString* pstrOut, CPString* pstrUnits = nullptr);
  // Buffer form: at most nOutSize - 1 characters and a terminator; returns
  // the whole length.
  size_t GetDisplayString(char* szOut, size_t nOutSize, CPString* pstrUnits = nullptr);
  // The display string, then " (purpose)" when the value has a purpose.
  void WhoAmI(CPString* pstrOut) override;
  // A difference: the purpose is "DeltaTemp" or "PressureDrop".
  int16_t IsDelta() const;

  // --- Byte record (see the top of this file)
  static constexpr uint8_t kRecordMarker = 255;
  static constexpr uint8_t kRecordVersion = 1;
  // Deepest nesting the reader accepts and the writer produces.
  static constexpr int kMaxRecordDepth = 256;
  // Writes the record of this value (and its sub-values), in chunks. A tree
  // nested deeper than kMaxRecordDepth throws Exception 401 and fails the
  // stream (what was written of a record over 64 KiB stays written).
  void WriteRecord(std::ostream& os) const;
  // Reads one record (or an older bare token) from at most ulLimit bytes
  // of the stream. The record's token, sub-values and selector replace this
  // value's (units and name when the record has them); purpose, bounds,
  // attributes, flags and the parent stay. Every failure throws and leaves
  // this value as it was: Exception 401 for data that ends early (within
  // the stream or the limit), a sub-value count above the bytes left, a
  // version of 128 or more, nesting deeper than kMaxRecordDepth; 402 for
  // an unknown token type name. On a seekable stream the bytes left are
  // known before reading; otherwise the end is found when reached.
  void ReadRecord(std::istream& is, uint64_t ulLimit = UINT64_MAX);
  PALLADIN_API friend std::ostream& operator<<(std::ostream& os, const CPValue& val);
  PALLADIN_API friend std::istream& operator>>(std::istream& is, CPValue& val);

  // --- Vectors
  // The numbers of the sub-values as an array of nType (TY_BOOL, TY_SHORT:
  // int16_t; TY_LONG: int32_t; TY_FLOAT: float; TY_DOUBLE: double), filled
  // with GetAsShort, GetAsLong, GetAsFloat, GetAsDouble. Null for a value
  // without sub-value collection or another type. With pvBuffer, the array
  // is written there; null when nCapacity (bytes, -1 for unchecked) is
  // below width x count. Without, the cached array is returned when it was
  // built for the same value type and sub-value count (whatever element type
  // it was built for); otherwise a new one (malloc) is built and cached.
  void* BuildVectorRepresentation(uint16_t nType, void* pvBuffer, int32_t nCapacity);
  // Frees the cached array.
  void ClearVectorRepresentation() { _set_pvVector(nullptr); }

  // --- Searches over the sub-values
  using PFNVALUE = void (*)(CPValue*, void*);
  using PFNVALUETEST = int (*)(CPValue*, void*);
  // pfn on this value when it is no collection, else on every sub-value.
  void ForEach(PFNVALUE pfn, void* pvUser);
  using Navigable::ForEach;
  // The first sub-value for which pfn answers non-zero, or null.
  CPValue* FirstSubvalueThat(PFNVALUETEST pfn, void* pvUser);
  // Position of the first matching sub-value, -1 when none matches, for a
  // value that is no collection, and past position 32767. The typed forms
  // compare GetAsChar, GetAsShort, GetAsLong, GetAsFloat, GetAsDouble
  // exactly; the text form GetAsString (precision 6) byte for byte.
  int16_t FindIndexOfMatchingSubval(PFNVALUETEST pfn, void* pvUser);
  int16_t FindIndexOfMatchingSubval(char c);
  int16_t FindIndexOfMatchingSubval(int16_t n);
  int16_t FindIndexOfMatchingSubval(int32_t l);
  int16_t FindIndexOfMatchingSubval(float f);
  int16_t FindIndexOfMatchingSubval(double db);
  int16_t FindIndexOfMatchingSubval(const char* szText);

  // --- Sub-values
  // Takes over the caller's reference to pvalNew (a value with count 0 is
  // counted here; REQUIRES: it was made with new). Returns pvalNew. A value
  // that is this value or one of its ancestors, or that is already held as
  // a sub-value, is refused with Exception 101 (nothing changes; the
  // caller keeps its reference).
  CPValue* AddSubvalue(CPValue* pvalNew, const char* szName, int16_t bMakeUnique);
  CPValue* AddSubvalue(int16_t n, const char* szName, int16_t bMakeUnique);
  CPValue* AddSubvalue(int32_t l, const char* szName, int16_t bMakeUnique);
  CPValue* AddSubvalue(float f, const char* szName, int16_t bMakeUnique);
  CPValue* AddSubvalue(double db, const char* szName, int16_t bMakeUnique);
  CPValue* AddSubvalue(const char* szText, const char* szName, int16_t bMakeUnique);
  CPValue* InternSubvalue(const char* szName);
  // Null when absent, when this value is no collection, for a null name.
  CPValue* GetSubvalueByName(const char* szName) const;
  CPValue* GetSubvalueByIndex(uint32_t ulIndex) const;
  // Position walk (both forms); null at the end.
  CPValue* GetFirstSubvalue();
  CPValue* GetNextSubvalue();
  uint32_t GetSubvalueCount() const;
  uint32_t ValueCount() const { return GetSubvalueCount(); }
  int16_t DeleteNamedValue(const char* szName);
  int16_t DeleteIndexedValue(int16_t nIndex);
  int16_t DeleteValue(CPValue* pval);
  int16_t DeleteAllSubvalues();
  void PromoteToCollection(int16_t bKeep, int16_t nUnused = -1);
  void ConvertSublistRepresentation(uint8_t nRepresentation);
  uint8_t _get_nSublistRepresentation() const {
    return (ulFlags & kSublistRepresentation) != 0 ? 1 : 0;
  }
  // Converts to the list form first.
  CPList* _get_plstValues();
  // The sub-value collection: a CPList in list form, a CPTree (keyed by
  // name) in tree form; null for a value that is no collection.
  // Changes made through either accessor's result bypass this value's
  // bookkeeping, so handing it out makes later lookups by name safe
  // against them: the list form drops its name index until the list is
  // replaced, the tree form walks whenever a key misses.
  CPCollection* _get_pclValues() const;

  // --- Selector
  int16_t _get_nSelector() const { return nSelector; }
  void _set_nSelector(int16_t nIndex, int16_t bFlag = 0);
  int16_t SetSelectedSubvalue(const char* szName);
  int16_t IsSelectedChild() const;

  // --- Parent
  CPValue* _get_pvalParent() const { return pvalParent; }
  // Refuses (Exception 101, nothing changed) a parent that is this value
  // or one of its descendants.
  void _set_pvalParent(CPValue* pval);
  CPValue* GetTopParent();
  // True when this value sits in its parent's collection.
  bool IsHeld() const;
  // True when pval is this value or one of its ancestors.
  bool IsSelfOrAncestor(const CPValue* pval) const;

  // --- Decorations (inherited from the parent when a non-collection value
  // has none of its own).
  CPValue* _get_pvalUpperBound() const;
  CPValue* _get_pvalLowerBound() const;
  void _set_pvalUpperBound(CPValue* pval);
  void _set_pvalLowerBound(CPValue* pval);
  const char* _get_szUnits() const;   // null when none
  void _set_szUnits(const char* sz);  // null or empty removes
  const char* _get_szPurpose() const;
  void _set_szPurpose(const char* sz);
  Navigable* _get_pnvgContext() const;
  void _set_pnvgContext(Navigable* pnvg);
  // The text of a TY_STRING value; otherwise the cached vector or null.
  void* _get_pvVector() const;
  // Owned block from malloc (null frees the current one); the previous one
  // is freed. A block set here is returned by BuildVectorRepresentation
  // until the value's type or sub-value count changes.
  void _set_pvVector(void* pv);
  uint16_t _get_nOptionalMask() const { return nOptionalMask; }
  // The kKind* bits; always equal to what the slots hold (asserted by the
  // tests after every kind of change).
  uint8_t _get_nSlotKinds() const { return nSlotKinds; }
  // The kKind* bits computed from the slots themselves.
  uint8_t SlotKindsNow() const;

  // --- Arithmetic, comparison, bounds and units (cpval_arith.cpp,
  // cpval_units.cpp). Every operation acts on the applicable values of its
  // operands. Values with units are brought to the SI base units of their
  // units before they are combined (a difference, IsDelta, without the
  // offset of the unit scale), and the result gets units derived from the
  // operands'. A collection takes part element by element where the
  // operation allows it; elsewhere it and other incompatible operands (a
  // text with a number) give a neutral result and are never read as
  // numbers. Results are stored with the typed Set (bounds, Exception 106).
  // Integer results wrap around as two's complement does (the smallest
  // value divided by -1 gives itself). Thrown: 106 out of bounds, 501
  // division by zero, 1343 and 1344 unknown or incompatible units.
  // Texts are composed in CPStrings of the call: no length limit, no
  // state shared between calls.
  //
  // Result types: the larger type code of the two operands as prepared (a
  // number converted into base units is a double), so a sum never loses
  // the fraction a unit conversion gave it.

  // Compound operators on this value x with the operand y. An undefined y
  // (+=) is set to the short 0 itself; see cpval_arith.cpp for the rules of
  // undefined, text and collection operands.
  CPValue& operator+=(CPValue& y);
  CPValue& operator-=(CPValue& y);
  CPValue& operator*=(CPValue& y);
  // A zero divisor throws Exception 501 (nothing changed).
  CPValue& operator/=(CPValue& y);

  // Three-operand operators: *pvalR receives a op b. pvalR may be a or b
  // itself (or hold them): the operands are read before it changes.
  // REQUIRES: the three pointers are not null.
  // Two undecorated doubles (see IsPlainNumber) into an undecorated double
  // or long are added here, inline; decorated values go to DecoratedSum,
  // everything else to SumOf.
  static void AddOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB) {
    InlineSum(pvalR, pvalA, pvalB, 1);
  }
  static void SubOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB) {
    InlineSum(pvalR, pvalA, pvalB, 2);
  }
  static void MulOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB);
  // A zero divisor (GetAsDouble of a float or double b, else GetAsLong)
  // throws Exception 501.
  static void DivOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB);
  // Integer remainder (the sign of a); fmod for float and double operands,
  // stored as a double. A zero divisor throws Exception 501. No units.
  static void ModOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB);
  static void OrOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB);
  static void XorOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB);
  static void AndOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB);
  // *pvalR set with SetBool to a's predicate with b.
  static void LessOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB);
  static void LEOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB);
  static void GreaterOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB);
  static void GEOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB);
  // On pvalX in place: an undefined x becomes a copy of this value; a
  // number becomes 1 when zero, else 0, in its own type (bool: not); texts
  // and collections are left alone. REQUIRES: pvalX not null.
  void NotOperator(CPValue* pvalX);
  // As NotOperator; numbers negated in their own type, a bool inverted,
  // a collection's sub-values negated each.
  void NegOperator(CPValue* pvalX);

  // Predicates, 1 or 0. Floating-point operands compare with the
  // allowance t = |y| x dbTolerance; texts byte by byte; values with units
  // in base units. A text against a number, and a collection against
  // anything, give 0 (IsEquivalentTo: collections of equivalent
  // sub-values in the same order give 1). REQUIRES: pvalY not null.
  int16_t IsGreaterThan(CPValue* pvalY);
  int16_t IsGreaterThanOrEqualTo(CPValue* pvalY);
  int16_t IsLessThan(CPValue* pvalY);
  int16_t IsLessThanOrEqualTo(CPValue* pvalY);
  int16_t IsEquivalentTo(CPValue* pvalY);
  // 0 for TY_COLLECTION; else 1 when nType is not below the applicable
  // value's type code (both as signed 16-bit numbers).
  int16_t CanPromoteTo(uint16_t nType);

  // --- Bounds (stored as the UpperBound and LowerBound decorations).
  void SetUpperBound(CPValue* pval) { _set_pvalUpperBound(pval); }
  void SetLowerBound(CPValue* pval) { _set_pvalLowerBound(pval); }
  void ClearBounds() {
    _set_pvalUpperBound(nullptr);
    _set_pvalLowerBound(nullptr);
  }
  // Range test of db against the applicable value's bounds (their
  // GetAsDouble; no units, no tolerance; an undefined bound is no bound).
  // Throws Exception 106 "Value of <db> higher than upper bound <bound>"
  // (or "below lower bound"), db printed with "%lf", the bound with its
  // display string. Returns 1.
  int16_t TestBounds(double db);
  // As above with IsGreaterThan and IsLessThan of *pvalY (units and
  // tolerance apply) and the display string of *pvalY. REQUIRES: pvalY.
  int16_t TestBounds(CPValue* pvalY);

  // --- Units. A value's units are a UnitString (unitstr.h) held in the
  // units decoration; a units text set by the text forms is taken over as
  // a UnitString (validated, so its text may change) when the unit layer
  // first reads it.
  // The units of the applicable value, possibly inherited; null when none.
  // *pstrText (when given) receives the text ("" when none).
  UnitString* _get_punstrUnits(CPString* pstrText = nullptr);
  // The units text into szOut: at most nOutSize - 1 characters and a
  // terminator; returns the whole text's length ("" and 0 when none).
  size_t _get_punstrUnits_As_sz(char* szOut, size_t nOutSize);
  // A new UnitString of a non-empty text; null or "" removes the units.
  void _set_punstrUnits(const char* szText);
  // Shares punit (one reference taken); null removes the units.
  void _set_punstrUnits(UnitString* punit);
  // Gives the applicable value the units szText, converting its number
  // from its present units (a difference when bDelta). A collection passes
  // them to its numeric sub-values (every sub-value with bAllElements) and
  // takes them itself. Incompatible present units throw Exception 1344
  // (their text as detail); a value that is no number is left alone.
  void AssignUnits(const char* szText, int16_t bDelta = 0, int16_t bAllElements = 0);
  // The units of pvalR after pvalR = a op b (nOp 1 add, 2 subtract, 4
  // multiply, 8 divide), pvalR's number being in the units the operation
  // left it in. REQUIRES: the three pointers are not null.
  static void AssignResultantUnits(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, int16_t nOp);
  // A double or long that nothing decorates: no optional field (units, purpose,
  // bounds), no holder to inherit them from, no proxy. Arithmetic on such
  // values needs no preparation, units or bound test.
  bool IsPlainNumber() const {
    const uint16_t n = _get_nDataType();
    return nOptionalMask == 0 && pvalParent == nullptr && pprxBound == nullptr &&
           (n == TY_DOUBLE || n == TY_LONG);
  }
  // Operand preparation, internal to the arithmetic (SIOperand is defined
  // in cpval_internal.h). ValueToSIToken: the applicable value pvalA as an
  // operand, its number converted into the base units of punit (its units,
  // may be null) when their texts differ (bDelta: a difference; only
  // numbers convert). GetSITokens: both operands in one of the four modes
  // listed at the top of cpval_arith.cpp.
  struct SIOperand;
  static void ValueToSIToken(CPValue* pvalA, UnitString* punit, bool bDelta, SIOperand* pop);
  static void GetSITokens(CPValue* pvalA, CPValue* pvalB, int nMode, SIOperand* pa, SIOperand* pb);
  // The comparison operands as GetSITokens prepares them (each its own
  // IsDelta, both into base units) for two doubles with unit strings of
  // their own and no proxy, through the kept base-unit conversions: true
  // with the two numbers, false (nothing written) for any other operands.
  static bool SIDoubles(CPValue* pvalX, CPValue* pvalY, double* px, double* py);
  // As GetSITokens with the operands' units found already (pua is
  // pvalA->UnitsObject(), pub pvalB's; either may be null).
  static void GetSITokensOf(CPValue* pvalA, UnitString* pua, CPValue* pvalB, UnitString* pub,
                            int nMode, SIOperand* pa, SIOperand* pb);
  // As AssignResultantUnits with the operands' units found already (pua
  // of a, pub of b, as above). REQUIRES: pvalR is neither operand nor holds or is held by one.
  static void AssignResultantUnitsOf(CPValue* pvalR, CPValue* pvalA, UnitString* pua,
                                     UnitString* pub, int16_t nOp);
  // The number in SI base units and the base units' text ("" without
  // units). Returns 1. REQUIRES: pdb.
  int16_t GetAsSI(double* pdb, CPString* pstrUnits);
  // Buffer form: the text bounded by nOutSize as _get_punstrUnits_As_sz.
  int16_t GetAsSI(double* pdb, char* szUnits, size_t nOutSize);
  // The number in the display units the unit preferences give for its
  // size and purpose, their text, their decimals (4 without preferences)
  // and the number base (10). Returns 1. REQUIRES: the four pointers.
  int16_t GetAsPreferred(double* pdb, CPString* pstrUnits, int16_t* pnDecimals, int16_t* pnRadix);

  // --- Attributes. A custom attribute or a bound that is this value or
  // one of its holders is refused (returns 0): the counted link would keep
  // the whole tree alive.
  int16_t SetAttribute(const char* szName, CPValue* pval);
  CPValue* GetAttribute(const char* szName);
  int16_t DeleteAttribute(const char* szName);
  void CopyExtraAttributes(const CPValue* pvalFrom);
  static bool IsReservedAttribute(const char* szName);

  // The hash kept in every value for its name (FNV-1a over the bytes; 0 for
  // no name). Exposed for tests of the name walks.
  static uint32_t NameHash(const char* szName);
  uint32_t _get_ulNameHash() const { return ulNameHash; }

  // --- Status
  int16_t IsDefined() const { return (ulFlags & kDefStatusMask) != 0 ? 1 : 0; }
  int16_t WhyNotDefined() const { return (ulFlags & kDefStatusReason) != 0 ? 1 : 0; }
  int16_t WhoDefinedMe() const { return WhyNotDefined(); }
  int16_t IsLocked() const { return (ulFlags & kLockStatus) != 0 ? 1 : 0; }
  int16_t WhyLocked() const { return (ulFlags & kLockStatusReason) != 0 ? 1 : 0; }
  void SetDefineStatus(uint8_t n) { ulFlags = (ulFlags & ~kDefStatusMask) | ((n & 3u) << 1); }
  void SetDefineReason(int16_t b) { SetFlag(kDefStatusReason, b); }
  void SetLockedStatus(int16_t b) { SetFlag(kLockStatus, b); }
  void SetLockedReason(int16_t b) { SetFlag(kLockStatusReason, b); }
  uint8_t _get_nDefStatus() const { return static_cast<uint8_t>((ulFlags & kDefStatusMask) >> 1); }
  void _set_bValueParameter(int16_t b) { SetFlag(kValueParameter, b); }
  int16_t _get_bValueParameter() const { return GetFlag(kValueParameter); }
  void _set_bPreserveUnitsOnAssignment(int16_t b) { SetFlag(kPreserveUnitsOnAssignment, b); }
  int16_t _get_bPreserveUnitsOnAssignment() const { return GetFlag(kPreserveUnitsOnAssignment); }
  void _set_bRelationEncoder(int16_t b) { SetFlag(kRelationEncoder, b); }
  int16_t _get_bRelationEncoder() const { return GetFlag(kRelationEncoder); }
  void _set_bCannotAssumeUndefinedState(int16_t b) { SetFlag(kCannotAssumeUndefinedState, b); }
  int16_t _get_bCannotAssumeUndefinedState() const { return GetFlag(kCannotAssumeUndefinedState); }
  uint32_t _get_ulFlags() const { return ulFlags; }

  static double _get_dbTolerance() { return dbTolerance; }
  static void _set_dbTolerance(double db) { dbTolerance = db; }

  // --- Navigable: containment relations are the sub-values (outward) and
  // the parent (inward). A containment is one link seen from both ends:
  // adding either end makes it, removing the outward end removes it, so
  // UnlinkRelatedNode answers 0 for the inward half it no longer finds.
  // Named relations (RT_NAMED) are the attributes: an EdgeSpec whose
  // supplemental text holds "Attr_" selects the attribute named by the
  // text after its first five characters; they are read only. Reference
  // relations (RT_REFERENCE) are the reference texts, each a path followed
  // from the context (FollowPath mode 0, skip 0) and found by exact
  // comparison with the wanted name. Following references nests at most
  // kMaxReferenceDepth deep (deeper answers null). One enumeration at a
  // time: its kind sits in flag bits 11-12 (_get_nEnumKind).
  int16_t AddRelation(Navigable* pnvg, EdgeSpec* pes) override;
  int16_t RemoveRelation(Navigable* pnvg, EdgeSpec* pes) override;
  int16_t RemoveRelation(EdgeSpec* pes) override;
  Navigable* TraverseRelation(EdgeSpec* pes) override;
  int16_t GetRelatedNodeCount(int16_t nRelationType, const char* szName) override;
  Navigable* GetFirstRelatedNode(int16_t nRelationType, const char* szName) override;
  Navigable* GetNextRelatedNode() override;
  Navigable* CreateInstance() override;
  void* GetRoot() override { return GetTopParent(); }
  void* TraverseStep(void* pvNode, EdgeSpec* pes) override;
  void* CreateNode(void* pvNode, EdgeSpec* pes) override;
  void ReleaseNode(void*) override {}
  // Opaque handles of this class are CPValue pointers.
  Navigable* NavigableOf(void* pvNode) override { return static_cast<CPValue*>(pvNode); }
  using Navigable::RemoveRelation;
  using Navigable::TraverseRelation;
  long GetClass() override { return 3; }
  long GetSubClass() override { return FetchType(); }

  static constexpr int kMaxReferenceDepth = 16;
  // Kind of the running related-node enumeration.
  enum : int16_t { kEnumNone = 0, kEnumSubvalues = 1, kEnumAttributes = 2, kEnumReferences = 3 };
  int16_t _get_nEnumKind() const { return static_cast<int16_t>((ulFlags >> 11) & 3u); }
  // For a reference EdgeSpec (else 0): appends a counted copy of szText to the
  // reference texts (the list is made on first use). REQUIRES: szText.
  int16_t AddPseudoRelation(const char* szText, EdgeSpec* pes);
  // Number of reference texts.
  int16_t GetReferenceCount() const;
  // The reference text at nIndex, or null.
  const char* GetReferenceText(uint32_t nIndex) const;

  // --- Monikers: PMoniker::TraversePath of pmnk's sub-value steps from
  // this value's root. InternSubvalue creates missing levels (Exception 1
  // when one cannot be made); GetSubvalue only finds; DeleteSubvalue finds
  // and detaches, handing back the detached value with one reference for
  // the caller (release it). Null when pmnk is null or a level is missing.
  CPValue* InternSubvalue(PalladinMoniker* pmnk);
  CPValue* GetSubvalue(PalladinMoniker* pmnk);
  CPValue* DeleteSubvalue(PalladinMoniker* pmnk);
  // Adds to pvalOut, from the root down to this value, one text sub-value
  // per level holding its name ("[]" for an unnamed level). 1 when pvalOut
  // then has sub-values; 0 when pvalOut is null.
  int16_t BuildThisValuesMoniker(CPValue* pvalOut);
  // The level names joined by ":" ("[]" for an unnamed level) into
  // *pstrOut; 1, or 0 when pstrOut is null.
  int16_t BuildThisValuesMoniker(CPString* pstrOut);
  // Buffer form: at most nOutSize - 1 characters and a terminator; returns
  // the whole length (0 and nothing written when szOut is null).
  size_t BuildThisValuesMoniker(char* szOut, size_t nOutSize);

 protected:
  // Keeps the name hash and, for a held value, its holder's key current.
  bool vnameChanged(char* pcOld) noexcept override;

 private:
  // nSubState bits.
  static constexpr uint8_t kSubKeysStale = 1u << 0;  // a tree key may not be its value's name

  void SetFlag(uint32_t ul, int16_t b) { ulFlags = b != 0 ? (ulFlags | ul) : (ulFlags & ~ul); }
  int16_t GetFlag(uint32_t ul) const { return (ulFlags & ul) != 0 ? 1 : 0; }
  // Default state of every constructor.
  void InitDefault();
  // FetchType, or the proxy's type while bound.
  uint16_t RoutedType() const;
  // The token part from tok (or from pprxFrom, the source's proxy, when it
  // is not null); a bound value hands it to its proxy.
  void CopyTokenPart(const Token& tok, ProxyValue* pprxFrom);
  // Replaces the reference texts by copies of val's.
  void CopyReferencesFrom(const CPValue& val);
  // Releases the sub-values and drops units, purpose, vector, token.
  void ClearContent();

  // Optional-field store.
  // Set bits of each byte value (the builtin is a library call on the
  // baseline target).
  static constexpr struct SlotCounts {
    uint8_t rgn[256];  // rgn[b]: set bits of b
  } kSlotCounts = [] {
    SlotCounts c{};
    for (int b = 1; b < 256; ++b) c.rgn[b] = static_cast<uint8_t>(c.rgn[b >> 1] + (b & 1));
    return c;
  }();
  static_assert(kSlotCounts.rgn[0] == 0 && kSlotCounts.rgn[0x01] == 1 &&
                kSlotCounts.rgn[0x80] == 1 && kSlotCounts.rgn[0xA5] == 4 &&
                kSlotCounts.rgn[0x7F] == 7 && kSlotCounts.rgn[0xFF] == 8);
  // Present optional slots among the mask bits ul (the mask is 16 bits wide).
  static int CountSlots(uint32_t ul) {
    return kSlotCounts.rgn[ul & 0xFFu] + kSlotCounts.rgn[(ul >> 8) & 0xFFu];
  }
  void* OptionalAt(int nSlot) const {
    const uint32_t nBit = 1u << (nSlot - 1);
    if ((nOptionalMask & nBit) == 0) return nullptr;
    return ppvOptional[CountSlots(nOptionalMask & (nBit - 1u))];
  }
  // Stores pv (null removes the slot); returns the previous pointer.
  void* SetOptional(int nSlot, void* pv);
  // SetOptional without the slot kinds.
  void* StoreOptional(int nSlot, void* pv);
  void* InheritedOptional(int nSlot) const;
  void SetCounted(int nSlot, Createable* p);

  // Sub-value storage seam.
  bool IsTreeForm() const { return (ulFlags & kSublistRepresentation) != 0; }
  CPCollection* EnsureCollection();
  bool SubContains(const CPValue* pval) const;
  // Calls fn (sub-value) in position order until it answers true.
  template <class F>
  void ForEachSub(F&& fn) const;
  // bKeyFree: the caller knows that no leaf has the value's name as key.
  void SubInsert(CPValue* pval, bool bKeyFree = false);
  // *pbKeyAbsent (when given) is set to whether the tree form has no leaf
  // under the name's text, so an insertion can skip its own check.
  CPValue* SubFind(const char* szName, bool* pbKeyAbsent = nullptr) const;
  // The leaf of a held value in the tree form, or null.
  Leaf* SubLeaf(const CPValue* pval) const;
  // A held value was renamed: its key moves off the old buffer.
  void SubRenamed(CPValue* pval, const char* pcOld) noexcept;
  CPValue* SubAt(uint32_t ul) const;
  // Detaches and releases; true when found.
  bool SubRemove(CPValue* pval);
  void SubRemoveAll();
  // The key text of an unnamed value (its address); szBuffer holds 32 bytes.
  static const char* AddressKey(const CPValue* pval, char* szBuffer);
  void CheckSelector();

  CPDictionary* Attributes(bool bCreate);
  CPValue* NewShort(int16_t n);

  // Text and stream internals (cpval_text.cpp, cpval_stream.cpp).
  struct PrintState;
  struct RecordSource;
  void PrintExpression(std::string& str, PrintState& st) const;
  struct RecordSink;
  // This value's own units text (not inherited), or null.
  const char* OwnUnits() const;
  // The units a held sub-value's record carries, given its holder's own.
  static const char* SubUnits(const CPValue* pval, const char* szHolderOwn);
  // Bytes of this value's record carrying szUnits (nDepth: this value's
  // level, from 1); Exception 401 past kMaxRecordDepth.
  size_t RecordSize(int nDepth, const char* szUnits) const;
  // Writes the record carrying szUnits to the sink.
  void AppendRecord(RecordSink& sink, int nDepth, const char* szUnits) const;
  // Appends the record to a string stream written at its end, sized once;
  // false (nothing done) for any other stream.
  bool WriteRecordToString(std::ostream& os) const;
  static void ReadRecordInto(RecordSource& src, CPValue& val, int nDepth);
  // Takes the token, sub-values and selector of a freshly read value
  // (left empty), and its units and name when it has them.
  void TakeReadContent(CPValue& val);

  // Arithmetic internals (cpval_arith.cpp, cpval_units.cpp).
  // The units decoration of the applicable value's chain, taken over as a
  // UnitString; null when none.
  UnitString* UnitsObject();
  // AssignUnits with a units object to share when no conversion is needed.
  void AssignUnitsTo(UnitString* punit, const char* szText, bool bDelta);
  // Drops the token and any sub-values; units and purpose stay.
  void MakeUndefined();
  // The compound operators of a collection x, on each sub-value.
  void CompoundEach(CPValue& y, int nOp);
  // *= and /= of a collection of plain doubles by the number y, the
  // operand and units worked out once; false (nothing done) for any other.
  bool ScaleEach(CPValue& y, int nOp);
  // r = a op b (1 add, 2 subtract) for plain numbers (IsPlainNumber of all
  // three), as the general path computes it. False, nothing done, when any
  // is not plain.
  static bool PlainSum(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, int nOp);
  // One compound operator (the code of AssignResultantUnits).
  void Compound(CPValue& y, int nOp);
  // Whether any of the three values has an optional slot (units, purpose,
  // bounds, ...), a holder or a proxy: one test of all their decorations.
  // REQUIRES: all three non-null.
  static bool AnyDecorated(const CPValue* pvalR, const CPValue* pvalA, const CPValue* pvalB) {
    const uintptr_t uDecorated =
        static_cast<uintptr_t>(pvalA->nOptionalMask | pvalB->nOptionalMask | pvalR->nOptionalMask) |
        reinterpret_cast<uintptr_t>(pvalA->pvalParent) |
        reinterpret_cast<uintptr_t>(pvalB->pvalParent) |
        reinterpret_cast<uintptr_t>(pvalR->pvalParent) |
        reinterpret_cast<uintptr_t>(pvalA->pprxBound) |
        reinterpret_cast<uintptr_t>(pvalB->pprxBound) |
        reinterpret_cast<uintptr_t>(pvalR->pprxBound);
    return uDecorated != 0;
  }
  // AddOperator (nOp 1) and SubOperator (nOp 2): one test of the three
  // values' decorations; decorated values go to DecoratedSum; two doubles
  // into a double or long, none decorated, are stored straight into r (a
  // double then); everything else goes to SumOf.
  static void InlineSum(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, int nOp) {
    if (pvalR == nullptr || pvalA == nullptr || pvalB == nullptr)
      return SumOf(pvalR, pvalA, pvalB, nOp);  // reports the null operand
    if (AnyDecorated(pvalR, pvalA, pvalB)) return DecoratedSum(pvalR, pvalA, pvalB, nOp);
    const uint16_t nR = pvalR->_get_nDataType();
    if (pvalA->_get_nDataType() != TY_DOUBLE || pvalB->_get_nDataType() != TY_DOUBLE ||
        (nR != TY_DOUBLE && nR != TY_LONG))
      return SumOf(pvalR, pvalA, pvalB, nOp);
    const double x = pvalA->_get_Value().dbVal;
    const double y = pvalB->_get_Value().dbVal;
    pvalR->Token::SetValue(nOp == 2 ? x - y : x + y);
  }
  // AddOperator (nOp 1) and SubOperator (nOp 2) past the inline path.
  static void SumOf(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, int nOp);
  // SumOf for three values of which one at least is decorated (AnyDecorated):
  // KeptUnitSum, else SumOf. REQUIRES: all three non-null.
  static void DecoratedSum(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, int nOp);
  // The operands UnitSum takes (see there): true with a's and b's unit
  // strings, of one identifier, in *ppua and *ppub.
  static bool UnitSumOperands(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, UnitString** ppua,
                              UnitString** ppub);
  // UnitSum where both unit strings' kept links are current and each kept
  // conversion settles its value: no call unless r takes a new unit string.
  // False, nothing done, otherwise.
  static bool KeptUnitSum(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, int nOp);
  // r = a op b (1 add, 2 subtract) for two doubles with unit strings of
  // their own of one dimension, through the kept base-unit conversions
  // (UnitString::ToBase, FromBase), giving what the general path gives: no
  // text comparison, no lookup, no new unit string. The three values are
  // apart (none is held, so none holds another; r is neither operand), no
  // proxy, no bounds on r, r no collection. False, nothing done, otherwise.
  static bool UnitSum(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, int nOp);
  // IsDelta, read from the slot kinds when there is no holder to inherit
  // a purpose from.
  bool HasDeltaPurpose() const {
    if (pvalParent == nullptr) return (nSlotKinds & kKindDeltaPurpose) != 0;
    return IsDelta() != 0;
  }
  // Shares punit, a UnitString held in another value's units slot, in this
  // value's units slot (a slot holding a UnitString has its pointer
  // swapped in place; the kinds stay). Inline in cpval_arith.cpp.
  void TakeUnitString(UnitString* punit);
  // The UnitString of the units slot (inline in cpval_arith.cpp).
  // REQUIRES: kKindUnitString is set.
  UnitString* KnownUnitString() const;
  // FetchDouble past its inline path.
  double FetchDoubleRouted() const;

  static double dbTolerance;

  CPValue* pvalParent;        // holder of this value; not counted
  CPCollection* pclValues;    // sub-values: CPList or CPTree (see the flag), or null
  void** ppvOptional;         // present optional slots, in slot order (room in steps of 3)
  uint32_t ulFlags;           // status bits (see k* above)
  uint16_t nOptionalMask;     // bit k-1: slot k present
  int16_t nSelector;          // selected sub-value, -1 none
  int32_t nEnumIndex;         // related-node enumeration position
  int16_t nEnumRelation;      // relation of that enumeration
  mutable uint8_t nSubState;  // kSub* bits of the sub-value collection
  uint8_t nSlotKinds;         // kKind* bits: what the units and purpose slots hold
  uint32_t ulNameHash;        // NameHash of the name
  ProxyValue* pprxBound;      // the bound proxy (flag bit 10), null when unbound; not counted
};

}  // namespace palladin

// Dimension identifiers of the units library and its error type.
//
// CUnitId holds the exponents of a unit's dimension over the seven SI base
// quantities and one user-defined quantity, and packs them into a 32-bit
// identifier (bits 30 and 31 are 0):
//
//   field        bits   width  range      symbol
//   Length       0-5    6      -32..31    m
//   Mass         6-9    4      -8..7      kg
//   Time         10-15  6      -32..31    s
//   Current      16-19  4      -8..7      A
//   Temperature  20-22  3      -4..3      K
//   Substance    23-25  3      -4..3      mol
//   Intensity    26-27  2      -2..1      cd
//   User         28-29  2      -2..1      (the user dimension's name)
//
// Invariant: every exponent fits a signed 8-bit number. Arithmetic is done
// on wider integers and throws FWError "exponent overflow" instead of
// wrapping; packing (operator unsigned long) validates every exponent against
// its packed field, so a packed identifier always unpacks to the exponents
// it was made from.
//
// FWError is the exception of the units library (thrown by value, catch as
// const FWError&). It carries no data: its constructors write one class-wide
// message and number, available until the next error or Reset.
//
// Threading: none. FWError's message is process-wide and unguarded.
#pragma once

#include <stdint.h>

#include <palladin/util/export.h>

namespace palladin {

class PALLADIN_API FWError {
 public:
  // Size of the class-wide message including its terminator.
  static constexpr int kMaxMessageSize = 512;

  // "%s %d %s %d\n" with szA, nCode, szB, nNumber; the number is nCode.
  FWError(int nCode, const char* szA, const char* szB, int nNumber);
  // "Error %d %s %d\n" with nCode, szFile, nLine; the number is nCode.
  FWError(int nCode, const char* szFile, int nLine);
  // "%s %s %d\n" with szMessage, szFile, nLine; the number is -1.
  FWError(const char* szMessage, const char* szFile, int nLine);

  // The last message ("" after Reset).
  static const char* ErrorString();
  // The last number (0 after Reset).
  static int ErrorNumber();
  // Number 0, message empty.
  static void Reset();

 private:
  static char szMessage[kMaxMessageSize];  // the last message, terminated
  static int nNumber;                      // the last number
};

class PALLADIN_API CUnitId {
 public:
  // Field indexes, in the storage order of the exponents.
  enum Field : int {
    kMass = 0,
    kCurrent,
    kTemperature,
    kSubstance,
    kIntensity,
    kLength,
    kTime,
    kUser,
    kFieldCount
  };

  // All exponents 0 (dimensionless).
  CUnitId();
  // As Set(ulId).
  CUnitId(unsigned long ulId);
  CUnitId(const CUnitId&) = default;
  CUnitId& operator=(const CUnitId&) = default;

  // Unpacks the eight fields, sign-extending each from its width. Bits 30
  // and 31 are ignored.
  void Set(unsigned long ulId);
  // Validate, then pack. Throws FWError "exponent overflow" when an
  // exponent does not fit its field.
  operator unsigned long() const;
  // Throws FWError with "exponent overflow : <quantity> <e> (<limit as
  // %02X>)" for the first exponent outside its field's range (the limit is
  // the field's largest value).
  void Validate() const;

  int8_t Mass_Get() const { return nExp[kMass]; }
  int8_t Current_Get() const { return nExp[kCurrent]; }
  int8_t Temperature_Get() const { return nExp[kTemperature]; }
  int8_t Substance_Get() const { return nExp[kSubstance]; }
  int8_t Intensity_Get() const { return nExp[kIntensity]; }
  int8_t Length_Get() const { return nExp[kLength]; }
  int8_t Time_Get() const { return nExp[kTime]; }
  int8_t User_Get() const { return nExp[kUser]; }
  void Mass_Set(int8_t n) { nExp[kMass] = n; }
  void Current_Set(int8_t n) { nExp[kCurrent] = n; }
  void Temperature_Set(int8_t n) { nExp[kTemperature] = n; }
  void Substance_Set(int8_t n) { nExp[kSubstance] = n; }
  void Intensity_Set(int8_t n) { nExp[kIntensity] = n; }
  void Length_Set(int8_t n) { nExp[kLength] = n; }
  void Time_Set(int8_t n) { nExp[kTime] = n; }
  void User_Set(int8_t n) { nExp[kUser] = n; }

  // Exponent-wise sum (*) and difference (/). Throws FWError "exponent
  // overflow" when a result does not fit 8 bits.
  CUnitId operator*(const CUnitId& id) const;
  CUnitId operator/(const CUnitId& id) const;
  CUnitId& operator*=(const CUnitId& id);
  CUnitId& operator/=(const CUnitId& id);
  // REQUIRES equal operands; the result is that identifier. Unequal operands
  // throw FWError "units not equal : <operator>".
  CUnitId operator+(const CUnitId& id) const;
  CUnitId operator-(const CUnitId& id) const;
  CUnitId& operator+=(const CUnitId& id);
  CUnitId& operator-=(const CUnitId& id);
  // Multiplies every exponent by n; throws FWError "exponent overflow" when
  // a product does not fit 8 bits (m^256 never becomes dimensionless).
  CUnitId& pow(short n);

  bool operator==(const CUnitId& id) const;
  bool operator!=(const CUnitId& id) const { return !(*this == id); }
  // Number of non-zero exponents.
  int Count() const;

  // The quantity name of a field ("mass", ..., "user").
  static const char* FieldName(int nField);
  // The smallest and largest exponent a field packs.
  static int FieldMin(int nField);
  static int FieldMax(int nField);

 private:
  // Stores n into field i; throws "exponent overflow" outside -128..127.
  void Store(int nField, long n);

  int8_t nExp[kFieldCount];  // the exponents, indexed by Field
};

}  // namespace palladin

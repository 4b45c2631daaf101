// Units of the user-defined dimension and the user-unit file.
//
// User-unit file (8-bit text, read line by line, each line at most
// kMaxUserLine characters):
//   - leading white space is skipped; a line whose first character is '#'
//     is a comment; blank lines are skipped;
//   - the first data line, as a whole, is the user dimension's name;
//   - every further data line is "<factor> <symbol> <name>": a number in
//     the "C" locale (finite, not 0), white space, a word, white space and
//     the rest of the line. The first symbol is the user base symbol.
// A line that cannot be read (malformed or zero factor, missing symbol, a
// line longer than the bound) throws FWError code 2 ("Error %d %s %d\n").
//
// Ownership: registered user units are held by the process-wide user-unit
// list (one reference each) until ClearUserUnits or UnitUnInitialize.
//
// Threading: none; the list and the user dimension are process-wide.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <palladin/omdiunit/omdiunit.h>
#include <palladin/util/export.h>
#include <palladin/util/pstring.h>

namespace palladin {

class PALLADIN_API CUserUnit : public CUnit {
 public:
  // Identifier 0x10000000 (user exponent 1). REQUIRES a finite, non-zero
  // factor (the reader refuses others).
  CUserUnit(const char* szName, const char* szSymbol, double dbFactor, double dbOffset);
  ~CUserUnit() override;

  // The user dimension's name.
  CPString* GetWhat() override;
  CPString* GetName() override { return &strName; }
  CPString* GetSymbol() override { return &strSymbol; }
  int16_t IsSI() override { return 0; }
  // Empty texts: the user dimension has no SI expression.
  CPString* GetSIText() override { return EmptyText(); }
  CPString* GetComposite() override { return EmptyText(); }
  double GetFactor() override { return dbFactor; }
  double GetOffset() override { return dbOffset; }

  // Registers pUnit in the process-wide list (one reference taken). A null
  // unit throws FWError code 3.
  static void Register(CUserUnit* pUnit);
  // Number of registered user units.
  static uint32_t _get_nCount();
  // The nIndex-th registered unit, nullptr out of range.
  static CUserUnit* _get_pAt(uint32_t nIndex);

 private:
  CPString strName;    // unit name
  CPString strSymbol;  // symbol
  double dbFactor;     // to the user base unit
  double dbOffset;     // to the user base unit
};

// The longest line of a user-unit file, without its line end.
inline constexpr size_t kMaxUserLine = 1024;

// Reads user units from nSize bytes at pcData (never beyond), registering
// each; sets the user dimension's name and base symbol. Returns the number
// of units read. Throws FWError code 2 for a line that cannot be read; the
// units read until then stay registered (callers clear them).
PALLADIN_API uint32_t ReadUserUnits(const char* pcData, size_t nSize);
// As above from an open file, read to its end (at most 16 MiB; a longer
// file throws code 2).
PALLADIN_API uint32_t ReadUserUnits(FILE* pfile);
// Releases every registered user unit and empties the user dimension.
PALLADIN_API void ClearUserUnits();
// The default user-unit file: $XDG_CONFIG_HOME/palladin/userunits.txt, or
// $HOME/.config/palladin/userunits.txt; "" when neither variable holds an
// absolute path. The tables built on first use (without an explicit
// UnitInitialize) read it when it exists.
PALLADIN_API CPString DefaultUserUnitPath();
// The user dimension's name and base symbol ("" when none was read).
PALLADIN_API CPString UserDimensionName();
PALLADIN_API CPString UserBaseSymbol();

}  // namespace palladin

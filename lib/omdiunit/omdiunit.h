// Unit objects and tables of the units library.
//
// CUnit is the abstract unit: its packed dimension identifier (cunitid.h)
// and, through virtual operations, its quantity name, unit name, symbol,
// composite expression and its factor and offset to SI (SI value = factor *
// value + offset; the SI mass unit is the kilogram, the mass base unit the
// gram). The subclasses give the SI base and derived units of the dimension
// table and the named units of the symbol table.
//
// Tables: UnitInitialize builds the dimension table (45 SI dimensions,
// sorted by identifier) and the symbol list (every symbol of the base units,
// the derived units with symbol, the 145 named units and the user units).
// Unit objects of the tables live until UnitUnInitialize.
//
// Texts: the CPString* results of the virtual operations are owned by the
// unit object or are shared texts; callers never free them. GetSIText's
// result is one shared text overwritten by every call. The free functions
// answer CPString values.
//
// Threading: none. The tables are process-wide and unguarded; initialise,
// use and tear them down from one thread at a time.
#pragma once

#include <stdint.h>

#include <palladin/omdiunit/cunitid.h>
#include <palladin/util/createable.h>
#include <palladin/util/export.h>
#include <palladin/util/pstring.h>

namespace palladin {

class PALLADIN_API CUnit : public Createable {
 public:
  explicit CUnit(unsigned long ulId) : ulUnitId(ulId) {}

  // The quantity name ("" by default).
  virtual CPString* GetWhat();
  // The unit name ("" by default).
  virtual CPString* GetName();
  // The unit symbol ("" by default).
  virtual CPString* GetSymbol();
  // 1 for SI units, 0 otherwise.
  virtual int16_t IsSI() = 0;
  // StringFromId of the identifier in a shared text overwritten by every
  // call.
  virtual CPString* GetSIText();
  // A composite expression in other SI units ("" by default).
  virtual CPString* GetComposite();
  // Multiplier to SI (1.0 by default).
  virtual double GetFactor();
  // Additive offset to SI (0.0 by default).
  virtual double GetOffset();

  unsigned long _get_ulUnitId() const { return ulUnitId; }

 protected:
  // The shared empty text of the defaults.
  static CPString* EmptyText();

  unsigned long ulUnitId;  // packed dimension identifier
};

class PALLADIN_API CSIBaseUnit : public CUnit {
 public:
  CSIBaseUnit(unsigned long ulId, const char* szWhat, const char* szName, const char* szSymbol)
      : CUnit(ulId), strWhat(szWhat), strName(szName), strSymbol(szSymbol) {}
  CPString* GetWhat() override { return &strWhat; }
  CPString* GetName() override { return &strName; }
  CPString* GetSymbol() override { return &strSymbol; }
  int16_t IsSI() override { return 1; }

 private:
  CPString strWhat;    // quantity
  CPString strName;    // unit name
  CPString strSymbol;  // symbol
};

class PALLADIN_API CSIDerivedUnit : public CUnit {
 public:
  CSIDerivedUnit(unsigned long ulId, const char* szWhat, const char* szName)
      : CUnit(ulId), strWhat(szWhat), strName(szName) {}
  CPString* GetWhat() override { return &strWhat; }
  CPString* GetName() override { return &strName; }
  int16_t IsSI() override { return 1; }

 private:
  CPString strWhat;  // quantity
  CPString strName;  // unit name
};

class PALLADIN_API CSIDerivedAUnit : public CUnit {
 public:
  CSIDerivedAUnit(unsigned long ulId, const char* szWhat, const char* szName, const char* szSymbol,
                  const char* szComposite)
      : CUnit(ulId),
        strWhat(szWhat),
        strName(szName),
        strSymbol(szSymbol),
        strComposite(szComposite) {}
  CPString* GetWhat() override { return &strWhat; }
  CPString* GetName() override { return &strName; }
  CPString* GetSymbol() override { return &strSymbol; }
  CPString* GetComposite() override { return &strComposite; }
  int16_t IsSI() override { return 1; }

 private:
  CPString strWhat;       // quantity
  CPString strName;       // unit name
  CPString strSymbol;     // symbol
  CPString strComposite;  // composite ("" when none)
};

class PALLADIN_API CSIDerivedBUnit : public CUnit {
 public:
  CSIDerivedBUnit(unsigned long ulId, const char* szWhat, const char* szComposite)
      : CUnit(ulId), strWhat(szWhat), strComposite(szComposite) {}
  CPString* GetWhat() override { return &strWhat; }
  CPString* GetComposite() override { return &strComposite; }
  int16_t IsSI() override { return 1; }

 private:
  CPString strWhat;       // quantity
  CPString strComposite;  // composite naming the unit
};

// A named unit with factor and offset (the common part of the three named
// classes below).
class PALLADIN_API CNamedUnit : public CUnit {
 public:
  CNamedUnit(unsigned long ulId, const char* szName, const char* szSymbol, double dbFactor,
             double dbOffset)
      : CUnit(ulId), strName(szName), strSymbol(szSymbol), dbFactor(dbFactor), dbOffset(dbOffset) {}
  CPString* GetName() override { return &strName; }
  CPString* GetSymbol() override { return &strSymbol; }
  double GetFactor() override { return dbFactor; }
  double GetOffset() override { return dbOffset; }

 private:
  CPString strName;    // unit name
  CPString strSymbol;  // symbol
  double dbFactor;     // to SI
  double dbOffset;     // to SI
};

class PALLADIN_API CSIOtherUnit : public CNamedUnit {
 public:
  CSIOtherUnit(const char* szName, const char* szSymbol, unsigned long ulId, double dbFactor,
               double dbOffset)
      : CNamedUnit(ulId, szName, szSymbol, dbFactor, dbOffset) {}
  int16_t IsSI() override { return 1; }
};

class PALLADIN_API COtherUnit : public CNamedUnit {
 public:
  COtherUnit(const char* szName, const char* szSymbol, unsigned long ulId, double dbFactor,
             double dbOffset)
      : CNamedUnit(ulId, szName, szSymbol, dbFactor, dbOffset) {}
  int16_t IsSI() override { return 0; }
};

class PALLADIN_API COtherWUnit : public CNamedUnit {
 public:
  COtherWUnit(const char* szName, const char* szSymbol, double dbFactor, unsigned long ulId,
              double dbOffset)
      : CNamedUnit(ulId, szName, szSymbol, dbFactor, dbOffset) {}
  int16_t IsSI() override { return 0; }
};

// Builds the tables once per process (until UnitUnInitialize). szUserFile,
// when given, names the user-unit file (cuserunit.h); a file that cannot be
// opened is ignored. A malformed user file throws FWError (code 2, see
// ReadUserUnits); the tables are then built without user units.
PALLADIN_API void UnitInitialize(const char* szUserFile);
// Destroys the tables and the user units; UnitInitialize may run again.
PALLADIN_API void UnitUnInitialize();
// 1 while the tables exist.
PALLADIN_API int16_t UnitIsInitialized();

// Number of entries of the dimension table (45).
inline constexpr unsigned short kDimensionCount = 45;
// The identifier of the nIndex-th entry (0 to 44) of the sorted dimension
// table; 0 (no dimension) for an index of 45 or more. Initialises the
// tables (with the default user-unit file, cuserunit.h) when they do not
// exist.
PALLADIN_API unsigned long IdFromType(unsigned short nIndex);
// StringFromId(IdFromType(nIndex)).
PALLADIN_API CPString StringFromType(unsigned short nIndex);
// The dimension text of ulId ("m^-1*kg*s^-2" for 0xF87F; "" for 0).
PALLADIN_API CPString StringFromId(unsigned long ulId);
// The quantity name of ulId: the user dimension's name for an identifier
// with a user bit, else the dimension-table entry's GetWhat, "" when none.
PALLADIN_API CPString UnitWhat(unsigned long ulId);
// As UnitWhat with the user base symbol, respectively GetSymbol.
PALLADIN_API CPString UnitSymbol(unsigned long ulId);
// The entry's GetComposite, or StringFromId(ulId) when that is empty; ""
// when the table has no entry for ulId.
PALLADIN_API CPString UnitComposit(unsigned long ulId);

}  // namespace palladin

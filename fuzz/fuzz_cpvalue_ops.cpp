// Drives CPValue and Navigable operations from the input bytes: each
// operation is one opcode byte followed by its operand bytes, applied to a
// small set of value handles. Refused operations (Exception, the integer
// of ConvertSublistRepresentation) are part of the game; a crash, a leak or
// a live-object count that does not return to its start is a finding, and
// so is a lookup by name that disagrees with a walk by position.
// CPVALUE_OPS_TRACE=1 in the environment prints each decoded operation.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <palladin/baseobj/cpval.h>
#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/namedobj.h>

using namespace palladin;

namespace {

constexpr int kHandles = 6;
const char* const kNames[] = {"a",          "b",          "c",          "",
                              "aX",         "Parent",     "Purpose",    "Selector",
                              "UpperBound", "LowerBound", "DataType",   "Vector",
                              "ValCount",   "UnitString", "LockStatus", "Tolerance"};
constexpr size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

// Reserved names whose GetAttribute result belongs to the caller.
bool ReturnsNew(const char* szName) {
  return CPValue::IsReservedAttribute(szName) && strcmp(szName, "Parent") != 0 &&
         strcmp(szName, "UpperBound") != 0 && strcmp(szName, "LowerBound") != 0;
}

// The first sub-value of that name in position order, or null.
CPValue* FirstNamed(CPValue* pval, const char* szName) {
  const uint32_t nCount = pval->GetSubvalueCount();
  for (uint32_t i = 0; i < nCount; ++i) {
    CPValue* p = pval->GetSubvalueByIndex(i);
    if (p->_get_szName() != nullptr && strcmp(p->_get_szName(), szName) == 0) return p;
  }
  return nullptr;
}

// The list form answers the first value of the name; the tree form a value
// of the name, and null only when there is none.
void CheckLookup(CPValue* pval, const char* szName) {
  CPValue* pFound = pval->GetSubvalueByName(szName);
  CPValue* pFirst = FirstNamed(pval, szName);
  const bool bAgree = pval->_get_nSublistRepresentation() == 0
                          ? pFound == pFirst
                          : (pFound == nullptr) == (pFirst == nullptr) &&
                                (pFound == nullptr || strcmp(pFound->_get_szName(), szName) == 0);
  if (!bAgree) {
    fprintf(stderr, "lookup of '%s': %p, walk: %p\n", szName, static_cast<void*>(pFound),
            static_cast<void*>(pFirst));
    abort();
  }
}

int CountVisit(void*, void* pv) {
  ++*static_cast<int*>(pv);
  return 1;
}

void Step(Reader& rd, CPValue** rgpval) {
  const uint8_t op = rd.Byte();
  CPValue* pA = rgpval[rd.Byte() % kHandles];
  CPValue* pB = rgpval[rd.Byte() % kHandles];
  const char* szName = kNames[rd.Byte() % kNameCount];
  const int16_t n = static_cast<int16_t>(static_cast<int8_t>(rd.Byte()));
  static const bool bTrace = getenv("CPVALUE_OPS_TRACE") != nullptr;
  if (bTrace)
    fprintf(stderr, "op %d a %p b %p name '%s' n %d\n", op % 28, static_cast<void*>(pA),
            static_cast<void*>(pB), szName, n);
  switch (op % 28) {
    case 0:
      pA->AddSubvalue(static_cast<int32_t>(n), szName, static_cast<int16_t>(n & 1));
      break;
    case 1:
      pB->AddRef();
      try {
        pA->AddSubvalue(pB, (n & 2) ? nullptr : szName, static_cast<int16_t>(n & 1));
      } catch (...) {
        pB->Release();
        throw;
      }
      break;
    case 2:
      pA->DeleteNamedValue(szName);
      break;
    case 3:
      pA->DeleteIndexedValue(n);
      break;
    case 4:
      if (CPValue::IsReservedAttribute(szName) && strcmp(szName, "UpperBound") != 0 &&
          strcmp(szName, "LowerBound") != 0) {
        pA->SetAttribute(szName, pB);
      } else {
        // Custom attributes and bounds hold references: a fresh value keeps
        // the handles free of count cycles (A holds B holds A), which the
        // counting rule leaves to the caller.
        CPValue* pval = new CPValue();
        pval->AddRef();
        pval->SetValue(static_cast<int32_t>(n));
        pA->SetAttribute(szName, pval);
        pval->Release();
      }
      break;
    case 5:
      if (CPValue* p = pA->GetAttribute(szName))
        if (ReturnsNew(szName)) p->Release();
      break;
    case 6:
      pA->DeleteAttribute(szName);
      break;
    case 7:
      pA->SetType(static_cast<uint16_t>(1u << (static_cast<unsigned>(n) % 9)));
      break;
    case 8:
      pA->ConvertSublistRepresentation(static_cast<uint8_t>(n % 3));
      break;
    case 9:
      pA->_set_nSelector(n, static_cast<int16_t>(n & 1));
      break;
    case 10:
      pA->Copy(*pB);
      break;
    case 11:
      pA->Set(pB);
      break;
    case 12:
      pA->PromoteToCollection(static_cast<int16_t>(n & 1));
      break;
    case 13:
      pA->Set(static_cast<double>(n) * 1.5);
      break;
    case 14:
      pA->Set(szName);
      break;
    case 15:
      pA->AddRelatedNode(pB, static_cast<int16_t>((n & 1) ? 1 : 257), static_cast<int16_t>(n & 2),
                         szName, "up");
      break;
    case 16:
      pA->UnlinkRelatedNode(pB, 1);
      break;
    case 17:
      pA->InternDirectPath(reinterpret_cast<intptr_t>(szName), n & 3, -1);
      break;
    case 18:
      pA->FollowDirectPath(reinterpret_cast<intptr_t>(szName), n & 3, -1);
      break;
    case 19: {
      int nCount = 0;
      pA->ForEach(static_cast<Navigable::PFNTEST>(CountVisit), &nCount, static_cast<int16_t>(n & 3),
                  1, nullptr);
      pA->FirstThat(nullptr, nullptr, static_cast<int16_t>(n & 3), 1, nullptr);
      break;
    }
    case 20: {
      char sz[64];
      pA->GetAsString(sz, sizeof sz, 6);
      break;
    }
    case 21:
      if (n & 1) {
        CPValue* pval = new CPValue();
        pval->AddRef();
        pval->SetValue(static_cast<int32_t>(n));
        pA->_set_pvalUpperBound(pval);
        pval->Release();
      } else {
        pA->_set_pvalUpperBound(nullptr);
      }
      break;
    case 22:
      pA->_set_szUnits((n & 1) ? szName : nullptr);
      break;
    case 23:
      // A held value renamed behind its holder's back.
      if (CPValue* p = pA->GetSubvalueByIndex(static_cast<uint32_t>(n & 31)))
        p->_set_szName((n & 32) ? nullptr : szName);
      break;
    case 24:
      pA->_set_szName((n & 1) ? nullptr : szName);
      break;
    case 25:
      CheckLookup(pA, szName);
      break;
    case 26:
      if (n & 1)
        pA->_get_plstValues();
      else
        pA->_get_pclValues();
      break;
    default:
      pA->DeleteAllSubvalues();
      break;
  }
}

void DrainPool() {
  Recycler<EdgeSpec>* prec = EdgeSpec::Pool();
  while (prec->_get_nFreeCount() > 0) prec->Obtain()->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static bool bOnce = [] {
    Exception::_set_bDisableMessageBoxes(1);
    EdgeSpec::Pool();
    // The first token builds the library's symbol table: warm it up so that
    // the live-object count below compares like with like.
    CPValue* pval = new CPValue();
    pval->AddRef();
    pval->AddSubvalue(int32_t{1}, "a", 0);
    pval->Release();
    return true;
  }();
  (void)bOnce;
  // Pooled EdgeSpec objects (and their texts) count as live objects: the pool
  // is emptied before both counts.
  DrainPool();
  const uint32_t ulStart = Createable::ulInstanceCount;
  {
    CPValue* rgpval[kHandles];
    for (CPValue*& p : rgpval) {
      p = new CPValue();
      p->AddRef();
    }
    Reader rd{pData, nSize > 4096 ? 4096 : nSize};
    while (rd.n > 0) {
      try {
        Step(rd, rgpval);
      } catch (const Exception&) {
      } catch (uint32_t) {
      }
    }
    // Bounds may refer back to other handles: clear them before release.
    for (CPValue* p : rgpval) {
      p->_set_pvalUpperBound(nullptr);
      p->_set_pvalLowerBound(nullptr);
    }
    for (CPValue* p : rgpval) p->Release();
  }
  DrainPool();
  if (Createable::ulInstanceCount != ulStart) {
    fprintf(stderr, "live objects: %u before, %u after\n", ulStart, Createable::ulInstanceCount);
    abort();
  }
  return 0;
}

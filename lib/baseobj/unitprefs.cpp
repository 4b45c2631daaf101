// UnitPreferences (display ranges per unit and purpose) and the reader of
// the preferences file over the library's XML reader. The unit strings that
// use them: baseobj/unitstr.cpp.
#include <ctype.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/unitstr.h>
#include <palladin/baseobj/xmlparser.h>
#include <palladin/cpcoll/cplist.h>
#include <palladin/util/reporter.h>

namespace palladin {

namespace {

constexpr const char* kModule = "baseobj/unitstr";

// The reading state of the preferences file, process-wide like the unit
// strings' own state (reset for every file; see ReadingScope). Made on
// first use and kept for the life of the process.
struct ReadingState {
  unsigned long ulCurrentUnit = 0;  // unit of the current block
  std::string strPurpose;           // current purpose name
  bool bInUnitBlock = false;        // inside a "Unit" element
  bool bReading = false;            // a file is being read
};

ReadingState& Reading() {
  static ReadingState* pReading = new ReadingState;
  return *pReading;
}

}  // namespace

// ---- UnitPreferences

namespace {

const char* PurposeKey(const char* szPurpose) {
  return (szPurpose == nullptr || szPurpose[0] == '\0') ? "Default" : szPurpose;
}

void KillRange(void* pv, void*) {
  delete static_cast<RangeSpec*>(pv);
}

void KillList(void* pv, void*) {
  auto* plst = static_cast<CPList*>(pv);
  plst->DestroyAll(KillRange);
  delete plst;
}

void KillPurpose(void* pv, void*) {
  auto* pdct = static_cast<CPDictionary*>(pv);
  pdct->DestroyAll(KillList);
  delete pdct;
}

}  // namespace

UnitPreferences::UnitPreferences() : CPDictionary(256) {}

UnitPreferences::~UnitPreferences() {
  Clear();
}

int16_t UnitPreferences::Clear() {
  DestroyAll(KillPurpose);
  return 1;
}

int16_t UnitPreferences::AddRange(long lUnitId, double dbStart, const char* szDisplay,
                                  short nDecimals, const char* szPurpose) {
  auto* prangespecA = new RangeSpec(dbStart, szDisplay != nullptr ? szDisplay : "", nDecimals);
  PALLADIN_FAIL_IF_NIL(kModule, prangespecA);
  const char* szKey = PurposeKey(szPurpose);
  auto* pdctThisPurpose = static_cast<CPDictionary*>(FindKeyString(szKey));
  if (pdctThisPurpose == nullptr) {
    pdctThisPurpose = new CPDictionary(256);
    PALLADIN_FAIL_IF_NIL(kModule, pdctThisPurpose);
    AddKeyString(szKey, pdctThisPurpose);
  }
  const unsigned long ulKey = static_cast<unsigned long>(lUnitId);
  auto* plstThisID = static_cast<CPList*>(pdctThisPurpose->FindKeyNum(ulKey));
  if (plstThisID == nullptr) {
    plstThisID = new CPList();
    PALLADIN_FAIL_IF_NIL(kModule, plstThisID);
    pdctThisPurpose->AddKeyNum(ulKey, plstThisID);
  }
  plstThisID->Add(prangespecA);
  return 0;
}

int16_t UnitPreferences::GetUnitPreference(double dbValue, UnitString* punit, CPString* pstrOut,
                                           int16_t* pnDecimals, const char* szPurpose) {
  auto* pdct = static_cast<CPDictionary*>(FindKeyString(PurposeKey(szPurpose)));
  CPList* plst =
      pdct != nullptr ? static_cast<CPList*>(pdct->FindKeyNum(punit->_get_nUnitID())) : nullptr;
  if (plst == nullptr) {
    // No preferences: the unit itself.
    pstrOut->Copy(*static_cast<CPString*>(punit));
    *pnDecimals = kDefaultDecimals;
    return 0;
  }
  const unsigned long nCount = plst->Length();
  if (nCount == 0) {
    pstrOut->Copy(*static_cast<CPString*>(punit));
    *pnDecimals = 6;
    return 0;
  }
  RangeSpec* pChosen = nullptr;
  for (unsigned long i = 0; i < nCount; ++i) {
    pChosen = static_cast<RangeSpec*>(plst->RetrieveIDX(i));
    auto* pNext = i + 1 < nCount ? static_cast<RangeSpec*>(plst->RetrieveIDX(i + 1)) : nullptr;
    if (pNext == nullptr || pNext->start > dbValue) break;
  }
  pstrOut->Copy(pChosen->strDisplay);
  *pnDecimals = pChosen->nDecimals;
  return 1;
}

// ---- The preferences file, read with the library's XML reader.

namespace {

// Thrown by a handler to end the reading with the result 0.
struct EndReading {};

// The most elements open at once.
constexpr size_t kMaxDepth = 1024;

// Element events of a preferences file. The reader reports "<a x='1' />"
// as a start and an end named "/>", and "<a/>" as a start named "a/"
// without an end, so the open elements are kept on a stack.
class PrefsHandler {
 public:
  explicit PrefsHandler(UnitPreferences* pprefs) : pprefs(pprefs) {}
  static void OnStart(void* pv, const char* szName, const char** ppszAttr) {
    auto* ph = static_cast<PrefsHandler*>(pv);
    std::string_view sName(szName != nullptr ? szName : "");
    const bool bEmpty = !sName.empty() && sName.back() == '/';
    if (bEmpty) sName.remove_suffix(1);
    if (ph->vOpen.size() >= kMaxDepth) throw EndReading();
    ph->vOpen.emplace_back(sName);
    ph->Start(sName, ppszAttr);
    if (bEmpty) OnEnd(pv, "/>");
  }
  static void OnEnd(void* pv, const char* szName) {
    auto* ph = static_cast<PrefsHandler*>(pv);
    std::string strName = szName != nullptr ? szName : "";
    if (strName == "/>") {
      if (ph->vOpen.empty()) return;
      strName = ph->vOpen.back();
    }
    // Close up to the innermost element of that name (unbalanced ends of
    // other names are ignored).
    for (size_t i = ph->vOpen.size(); i-- > 0;) {
      if (ph->vOpen[i] != strName) continue;
      while (ph->vOpen.size() > i) {
        ph->End(ph->vOpen.back());
        ph->vOpen.pop_back();
      }
      break;
    }
  }

 private:
  void Start(std::string_view sName, const char** ppszAttr);
  void End(std::string_view sName);
  static const char* Attr(const char** ppsz, const char* szName) {
    for (; ppsz != nullptr && ppsz[0] != nullptr && ppsz[1] != nullptr; ppsz += 2)
      if (strcmp(ppsz[0], szName) == 0) return ppsz[1];
    return nullptr;
  }

  UnitPreferences* pprefs;         // receives the ranges
  std::vector<std::string> vOpen;  // names of the open elements
};

// "%lf" of the text ("C" locale); 0 when it does not start with a number.
double ReadDouble(const char* sz) {
  while (isspace(static_cast<unsigned char>(*sz))) ++sz;
  if (*sz == '+') ++sz;
  double db = 0.0;
  auto res = std::from_chars(sz, sz + strlen(sz), db);
  return res.ec == std::errc() ? db : 0.0;
}

// "%d" of the text into 16 bits: the default when it does not start with a
// number, the nearest 16-bit value when it is out of range.
int16_t ReadDecimals(const char* sz, int16_t nDefault) {
  while (isspace(static_cast<unsigned char>(*sz))) ++sz;
  bool bNegative = false;
  if (*sz == '+' || *sz == '-') bNegative = *sz++ == '-';
  if (*sz < '0' || *sz > '9') return nDefault;
  long n = 0;
  for (; *sz >= '0' && *sz <= '9'; ++sz)
    if (n <= 32768) n = n * 10 + (*sz - '0');
  if (bNegative) n = -n;
  return static_cast<int16_t>(n < INT16_MIN ? INT16_MIN : n > INT16_MAX ? INT16_MAX : n);
}

void PrefsHandler::Start(std::string_view sName, const char** ppszAttr) {
  ReadingState& st = Reading();
  if (sName == "Unit") {
    st.bInUnitBlock = true;
    st.strPurpose.clear();
    const char* sz = Attr(ppszAttr, "NISTString");
    if (sz == nullptr) sz = Attr(ppszAttr, "UnitString");
    if (sz != nullptr) {
      UnitString unit(sz);
      st.ulCurrentUnit = unit._get_nUnitID();
    } else if ((sz = Attr(ppszAttr, "QUENNIXString")) != nullptr) {
      UnitString unit;
      CPString strLibrary;
      try {
        unit.TranslateFromQuennix(sz, &strLibrary, 0.0);
      } catch (const FWError&) {
        strLibrary = "";
      }
      unit.Copy(strLibrary);
      st.ulCurrentUnit = unit._get_nUnitID();
    }
  } else if (sName == "Purpose") {
    if (const char* sz = Attr(ppszAttr, "Name"))
      st.strPurpose.assign(sz, strnlen(sz, UnitPreferences::kMaxPurpose));
  } else if (sName == "Range") {
    if (!st.bInUnitBlock) throw EndReading();
    const char* sz = Attr(ppszAttr, "Start");
    const double dbStart = sz != nullptr ? ReadDouble(sz) : 0.0;
    const char* szDisplay = Attr(ppszAttr, "DisplayString");
    sz = Attr(ppszAttr, "Decimals");
    const int16_t nDecimals = sz != nullptr ? ReadDecimals(sz, UnitPreferences::kDefaultDecimals)
                                            : UnitPreferences::kDefaultDecimals;
    if (st.ulCurrentUnit != 0)
      pprefs->AddRange(static_cast<long>(st.ulCurrentUnit), dbStart,
                       szDisplay != nullptr ? szDisplay : "", nDecimals, st.strPurpose.c_str());
  }
}

void PrefsHandler::End(std::string_view sName) {
  ReadingState& st = Reading();
  if (sName == "Unit") st.bInUnitBlock = false;
  if (sName == "Purpose") st.strPurpose.clear();
}

// Starts and ends one reading: the reading state is fresh for every file
// and no file is read while another is (a unit string made by a handler
// never reads preferences).
class ReadingScope {
 public:
  ReadingScope() : bOwner(!Reading().bReading) {
    if (bOwner) Reset(true);
  }
  ~ReadingScope() {
    if (bOwner) Reset(false);
  }
  bool Owner() const { return bOwner; }

 private:
  static void Reset(bool bReading) {
    ReadingState& st = Reading();
    st.bReading = bReading;
    st.ulCurrentUnit = 0;
    st.strPurpose.clear();
    st.bInUnitBlock = false;
  }
  bool bOwner;  // this scope started the reading
};

}  // namespace

int16_t UnitPreferences::ReadPreferencesFile(const char* szPath, short bAppend) {
  ReadingScope scope;
  if (!scope.Owner()) return 0;
  if (!bAppend) Clear();
  if (szPath == nullptr) return 1;
  // A file that is not there (or cannot be opened) reads as empty.
  const int fd = open(szPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  close(fd);
  PrefsHandler handler(this);
  XMLReader reader;
  return reader.ReadXMLFile(szPath, 0, PrefsHandler::OnStart, PrefsHandler::OnEnd, nullptr,
                            &handler);
}

int16_t UnitPreferences::ReadPreferencesText(const char* pcData, size_t nSize, short bAppend) {
  ReadingScope scope;
  if (!scope.Owner()) return 0;
  if (!bAppend) Clear();
  if (nSize > XMLReader::kulMaxDocument) return 0;
  std::vector<char> vBuffer(pcData, pcData + nSize);  // the reader writes in place
  PrefsHandler handler(this);
  CXMLParser parser;
  parser.SetUserData(&handler);
  parser.SetElementHandler(PrefsHandler::OnStart, PrefsHandler::OnEnd);
  try {
    parser.ParseBuffer(vBuffer.data(), static_cast<uint32_t>(vBuffer.size()));
  } catch (const EndReading&) {
    return 0;
  }
  return 1;
}

}  // namespace palladin

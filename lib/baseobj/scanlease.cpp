// ScannerLease: per-thread scanners of the moniker scanners.
#include <palladin/baseobj/scanlease.h>

#include <memory>

namespace palladin {

namespace {

// Characters that continue words in PalladinMoniker::Scan (the scan makes
// ':' a word character inside a square-bracket item); ':', '[', ']', '<'
// and '>' stay separators.
constexpr const char kMonikerWordChars[] = "/!@#$%^&*()-={}`~+|\\?;., ";
// In path texts only '-'.
constexpr const char kPathWordChars[] = "-";
// In resource texts (the scan makes ':' and '\' word characters inside the
// container part); reserved words are off.
constexpr const char kResourceWordChars[] = ". &/-)(";

void Configure(Scanner& scan, ScanKind nKind) {
  const char* sz = nKind == kScanMoniker ? kMonikerWordChars
                   : nKind == kScanPath  ? kPathWordChars
                                         : kResourceWordChars;
  for (; *sz != '\0'; ++sz) scan.AugmentStringSpec(*sz);
  if (nKind == kScanResource) scan._set_bDisableReservedWords(1);
}

struct CachedScanner {
  std::unique_ptr<Scanner> pscan;  // built on first use
  bool bLent = false;              // a lease holds it
};

thread_local CachedScanner rgCached[kScanKinds];

}  // namespace

ScannerLease::ScannerLease(ScanKind nKindIn, const char* szText)
    : pscan(nullptr), bCached(false), nKind(nKindIn) {
  CachedScanner& cs = rgCached[nKind];
  if (!cs.bLent) {
    if (!cs.pscan) {
      cs.pscan = std::make_unique<Scanner>();
      Configure(*cs.pscan, nKind);
    }
    cs.bLent = true;
    bCached = true;
    pscan = cs.pscan.get();
    pscan->Restart(szText != nullptr ? szText : "");
    return;
  }
  pscan = new Scanner();
  Configure(*pscan, nKind);
  pscan->_set_pcBuffer(szText != nullptr ? szText : "");
}

ScannerLease::~ScannerLease() {
  if (bCached) {
    // Drops the look-ahead tokens now rather than at the next lease.
    pscan->Restart("");
    rgCached[nKind].bLent = false;
  } else {
    delete pscan;
  }
}

}  // namespace palladin

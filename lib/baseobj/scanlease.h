// ScannerLease: a scanner for one short text of the moniker scanners,
// internal to baseobj (mnkr.cpp, resmnkr.cpp).
//
// Building a Scanner sets up its character queues and word tables, which
// costs far more than scanning a moniker text. Each thread therefore keeps
// one configured scanner per kind and lends it out with Scanner::Restart;
// a kind whose scanner is already lent out (a nested path, a node class
// that follows a path while one is being scanned) gets a scanner of its
// own for the lease.
//
// A borrower that changes the character classes restores them before the
// lease ends, also when it throws (the classes it changes are listed
// with the kinds' configurations in scanlease.cpp).
//
// Threading: the cached scanners are per thread.
#pragma once

#include <palladin/baseobj/lex.h>

namespace palladin {

enum ScanKind : int {
  kScanMoniker = 0,   // PalladinMoniker::Scan
  kScanPath = 1,      // PalladinMoniker::ScanPath, PMoniker::ScanPath
  kScanResource = 2,  // ResourceMoniker::Scan
  kScanKinds = 3,
};

class ScannerLease {
 public:
  // A scanner of nKind reading szText (the caller's, NUL-terminated; null
  // counts as "") from its start.
  ScannerLease(ScanKind nKind, const char* szText);
  ~ScannerLease();
  ScannerLease(const ScannerLease&) = delete;
  ScannerLease& operator=(const ScannerLease&) = delete;

  Scanner& operator*() const { return *pscan; }
  Scanner* operator->() const { return pscan; }

 private:
  Scanner* pscan;  // the thread's cached scanner, or one of the lease's own
  bool bCached;    // pscan is the cached one (marked lent out)
  ScanKind nKind;  // kind of the cached scanner
};

// Makes cWord a word character for a scope; it is a separator again when
// the scope ends, however it ends.
class WordCharScope {
 public:
  WordCharScope(Scanner& scan, char cWord) : scanThe(scan), c(cWord), bOn(true) {
    scanThe.AugmentStringSpec(c);
  }
  ~WordCharScope() { End(); }
  WordCharScope(const WordCharScope&) = delete;
  WordCharScope& operator=(const WordCharScope&) = delete;
  void End() {
    if (bOn) scanThe.DiminishStringSpec(c);
    bOn = false;
  }

 private:
  Scanner& scanThe;  // the scanner changed
  char c;            // the character made a word character
  bool bOn;          // not yet made a separator again
};

}  // namespace palladin

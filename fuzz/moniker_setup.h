// The EdgeSpec pool and the per-thread scanners of the moniker fuzz targets,
// set up before the first input so that every input can be checked for
// lost steps and objects.
#pragma once

#include <vector>

#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/mnkr.h>
#include <palladin/baseobj/namedobj.h>
#include <palladin/baseobj/resmnkr.h>

namespace fuzzsupport {

// The pool keeps this many free specs. While the steps live at one time
// stay below it, every step comes from the filled pool and goes back to
// it, and the live-object count is exact; beyond it the pool makes and
// drops specs whose text buffers differ from the pooled ones.
inline constexpr int kPoolCapacity = palladin::Recycler<palladin::EdgeSpec>::kMaxFree;

// Fills the pool to its capacity twice (so that every pooled step has its
// text buffers) and builds the scanners: from then on the pool's free count
// and the live-object count come back to the same values after every input.
inline void PrepareMonikers() {
  std::vector<palladin::EdgeSpec*> v;
  for (int nRound = 0; nRound < 2; ++nRound) {
    for (int i = 0; i < kPoolCapacity; ++i) v.push_back(palladin::EdgeSpec::Pool()->Obtain());
    for (palladin::EdgeSpec* p : v) palladin::EdgeSpec::Pool()->Recycle(p);
    v.clear();
  }
  // The scanners the monikers keep per thread are built once, here.
  palladin::PalladinMoniker mnk;
  mnk.Scan("<a>->b");
  mnk.ScanPath("a");
  // The resource scanner too: common texts are read without it.
  const bool bDirect = palladin::ResourceMoniker::_get_bDirectScan();
  palladin::ResourceMoniker::_set_bDirectScan(false);
  palladin::ResourceMoniker().Scan("c:\\a");
  palladin::ResourceMoniker::_set_bDirectScan(bDirect);
}

// The set-up of a moniker fuzz target, done before its first input: no
// message boxes for exceptions, then PrepareMonikers.
inline void PrepareMonikersOnce() {
  static const bool bPrepared = [] {
    palladin::Exception::_set_bDisableMessageBoxes(1);
    PrepareMonikers();
    return true;
  }();
  (void)bPrepared;
}

}  // namespace fuzzsupport

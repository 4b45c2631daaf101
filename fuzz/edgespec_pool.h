// The EdgeSpec pool of the moniker fuzz targets, filled before the first
// input so that every input can be checked for lost steps and objects.
#pragma once

#include <vector>

#include <palladin/baseobj/namedobj.h>

namespace fuzzsupport {

// Fills the pool to its capacity twice (so that every pooled spec has its
// text buffers): from then on the pool's free count and the live-object
// count come back to the same values after every input.
inline void FillEdgeSpecPool() {
  constexpr int kCapacity = palladin::Recycler<palladin::EdgeSpec>::kMaxFree;
  std::vector<palladin::EdgeSpec*> v;
  for (int nRound = 0; nRound < 2; ++nRound) {
    for (int i = 0; i < kCapacity; ++i) v.push_back(palladin::EdgeSpec::Pool()->Obtain());
    for (palladin::EdgeSpec* p : v) palladin::EdgeSpec::Pool()->Recycle(p);
    v.clear();
  }
}

}  // namespace fuzzsupport

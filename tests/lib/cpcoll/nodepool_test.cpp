#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <palladin/cpcoll/cpdict.h>
#include <palladin/cpcoll/cplist.h>
#include <palladin/cpcoll/nodepool.h>
#include <palladin/util/anonmap.h>

#if PALLADIN_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

using namespace palladin;

namespace {

// Allocates n blocks, checks they are aligned, whole and disjoint, frees
// them, and does it again so recycled chunks are carved a second time.
TEST(NodePoolTest, BlocksAreAlignedDisjointAndReusable) {
  for (int nClass : {cpcoll_pool::kPoolSmall, cpcoll_pool::kPoolLarge, cpcoll_pool::kPoolLeaf}) {
    SCOPED_TRACE(nClass);
    const size_t nSize = cpcoll_pool::BlockSize(nClass);
    // Tree leaves hold nothing wider than 8 bytes; the others are 16-aligned.
    const uintptr_t nAlign = nClass == cpcoll_pool::kPoolLeaf ? 8 : 16;
    for (int nRound = 0; nRound < 2; ++nRound) {
      std::vector<unsigned char*> vp;
      std::set<uintptr_t> setStart;
      for (int i = 0; i < 3000; ++i) {
        auto* p = static_cast<unsigned char*>(cpcoll_pool::Allocate(nClass));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % nAlign, 0u);
        memset(p, i & 0xFF, nSize);
        vp.push_back(p);
        setStart.insert(reinterpret_cast<uintptr_t>(p));
      }
      EXPECT_EQ(setStart.size(), vp.size());
      // No block overlaps the next one in address order.
      uintptr_t uPrevEnd = 0;
      for (uintptr_t u : setStart) {
        EXPECT_GE(u, uPrevEnd);
        uPrevEnd = u + nSize;
      }
      for (size_t i = 0; i < vp.size(); ++i) {
        EXPECT_EQ(vp[i][0], i & 0xFF);
        EXPECT_EQ(vp[i][nSize - 1], i & 0xFF);
        cpcoll_pool::Free(vp[i], nClass);
      }
    }
  }
}

TEST(NodePoolTest, AnAllocationUndoneAtOnceIsHandedOutNext) {
  for (int nClass : {cpcoll_pool::kPoolSmall, cpcoll_pool::kPoolLarge, cpcoll_pool::kPoolLeaf}) {
    SCOPED_TRACE(nClass);
    // Over a chunk's end too: the undone block may be the first or the last
    // of its chunk.
    for (int i = 0; i < 1000; ++i) {
      void* pv = cpcoll_pool::Allocate(nClass);
      cpcoll_pool::Free(pv, nClass);
      void* pvAgain = cpcoll_pool::Allocate(nClass);
      ASSERT_EQ(pvAgain, pv) << i;
      // An older block freed is not handed out again while the chunk is
      // carved.
      void* pvNext = cpcoll_pool::Allocate(nClass);
      cpcoll_pool::Free(pvAgain, nClass);
      void* pvThird = cpcoll_pool::Allocate(nClass);
      EXPECT_NE(pvThird, pvAgain) << i;
      cpcoll_pool::Free(pvNext, nClass);
      cpcoll_pool::Free(pvThird, nClass);
    }
  }
}

// Heap blocks that only pooled nodes point to (a key string held by a tree
// leaf) are reachable: the leak checker of a sanitizer build scans the
// mapped regions too, also those past the first chunks of the leaf class.
TEST(NodePoolTest, HeapBlocksHeldOnlyByPooledNodesAreNotLeaks) {
#if PALLADIN_ADDRESS_SANITIZER
  const int nClass = cpcoll_pool::kPoolLeaf;
  // 40,000 leaves of 72 bytes: well past the chunks taken from the heap.
  std::vector<void*> vp;
  for (int i = 0; i < 40000; ++i) {
    void* p = cpcoll_pool::Allocate(nClass);
    ASSERT_NE(p, nullptr);
    char* sz = strdup(std::to_string(i).c_str());
    memcpy(p, &sz, sizeof sz);
    vp.push_back(p);
  }
  // Only the pool's blocks point to the strings; the vector points to the
  // blocks, which are not heap blocks, so the checker reaches the strings
  // only by scanning the pool's memory.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  for (void* p : vp) {
    char* sz;
    memcpy(&sz, p, sizeof sz);
    free(sz);
    cpcoll_pool::Free(p, nClass);
  }
#else
  GTEST_SKIP() << "needs the leak checker of a sanitizer build";
#endif
}

// Past its first chunks the leaf class draws chunks from mapped regions:
// many blocks, freed in a shuffled order on another thread (so regions
// empty and are unmapped), then made again, stay whole and disjoint.
TEST(NodePoolTest, ManyLeafBlocksAcrossRegions) {
  const int nClass = cpcoll_pool::kPoolLeaf;
  const size_t nSize = cpcoll_pool::BlockSize(nClass);
  std::mt19937 rng(5);
  for (int nRound = 0; nRound < 2; ++nRound) {
    std::vector<unsigned char*> vp;
    for (int i = 0; i < 60000; ++i) {
      auto* p = static_cast<unsigned char*>(cpcoll_pool::Allocate(nClass));
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
      memset(p, i & 0xFF, nSize);
      vp.push_back(p);
    }
    std::set<uintptr_t> setStart;
    for (unsigned char* p : vp) setStart.insert(reinterpret_cast<uintptr_t>(p));
    ASSERT_EQ(setStart.size(), vp.size());
    uintptr_t uPrevEnd = 0;
    for (uintptr_t u : setStart) {
      ASSERT_GE(u, uPrevEnd);
      uPrevEnd = u + nSize;
    }
    for (size_t i = 0; i < vp.size(); ++i) {
      ASSERT_EQ(vp[i][0], i & 0xFF);
      ASSERT_EQ(vp[i][nSize - 1], i & 0xFF);
    }
    std::shuffle(vp.begin(), vp.end(), rng);
    std::thread thrFree([&] {
      for (unsigned char* p : vp) cpcoll_pool::Free(p, nClass);
    });
    thrFree.join();
  }
}

// Chunks come from heap slabs shared by every thread: two threads that each
// make several slabs' worth of blocks at the same time get disjoint, whole
// blocks; each then frees the other's in a shuffled order (slabs empty,
// some are kept and some go back to the heap), and the next round reuses
// them.
TEST(NodePoolTest, ThreadsShareSlabsWithoutOverlap) {
  for (int nClass : {cpcoll_pool::kPoolSmall, cpcoll_pool::kPoolLarge}) {
    SCOPED_TRACE(nClass);
    const size_t nSize = cpcoll_pool::BlockSize(nClass);
    const int nBlocks = 40000;  // about 20 (small) to 46 (large) slabs per thread
    std::vector<unsigned char*> rgvp[2];
    for (int nRound = 0; nRound < 3; ++nRound) {
      bool rgbWhole[2] = {false, false};
      auto make = [&](int t) {
        std::vector<unsigned char*>& vp = rgvp[t];
        vp.clear();
        for (int i = 0; i < nBlocks; ++i) {
          auto* p = static_cast<unsigned char*>(cpcoll_pool::Allocate(nClass));
          memset(p, (t * 97 + i) & 0xFF, nSize);
          vp.push_back(p);
        }
        bool bWhole = true;
        for (int i = 0; i < nBlocks; ++i) {
          const unsigned char uc = static_cast<unsigned char>((t * 97 + i) & 0xFF);
          if (vp[static_cast<size_t>(i)][0] != uc || vp[static_cast<size_t>(i)][nSize - 1] != uc)
            bWhole = false;
        }
        rgbWhole[t] = bWhole;
      };
      std::thread thrA(make, 0), thrB(make, 1);
      thrA.join();
      thrB.join();
      EXPECT_TRUE(rgbWhole[0]);
      EXPECT_TRUE(rgbWhole[1]);
      std::set<uintptr_t> setStart;
      for (const auto& vp : rgvp)
        for (unsigned char* p : vp) setStart.insert(reinterpret_cast<uintptr_t>(p));
      ASSERT_EQ(setStart.size(), size_t{2} * nBlocks);
      uintptr_t uPrevEnd = 0;
      for (uintptr_t u : setStart) {
        ASSERT_GE(u, uPrevEnd);
        uPrevEnd = u + nSize;
      }
      auto release = [&](int t) {
        std::vector<unsigned char*> vp = rgvp[1 - t];
        std::shuffle(vp.begin(), vp.end(), std::mt19937(static_cast<unsigned>(nRound * 2 + t)));
        for (unsigned char* p : vp) cpcoll_pool::Free(p, nClass);
      };
      std::thread thrFreeA(release, 0), thrFreeB(release, 1);
      thrFreeA.join();
      thrFreeB.join();
    }
  }
}

// Nodes made on one thread and freed on another keep their counts right,
// and both threads go on allocating afterwards.
TEST(NodePoolTest, NodesFreedOnAnotherThread) {
  const uint32_t ulBefore = Createable::ulInstanceCount;
  int rgValue[3];
  CPList* plst = nullptr;
  CPDictionary* pdct = nullptr;
  std::thread thrMake([&] {
    plst = new CPList();
    pdct = new CPDictionary();
    for (int i = 0; i < 5000; ++i) {
      plst->Add(&rgValue[i % 3]);
      pdct->AddKeyNum(static_cast<unsigned long>(i), &rgValue[i % 3]);
    }
  });
  thrMake.join();
  ASSERT_EQ(plst->Length(), 5000u);
  ASSERT_EQ(pdct->Length(), 5000u);
  std::thread thrFree([&] {
    delete plst;
    delete pdct;
  });
  thrFree.join();
  EXPECT_EQ(Createable::ulInstanceCount, ulBefore);

  {
    CPDictionary dct;
    for (int i = 0; i < 5000; ++i) dct.AddKeyString(std::to_string(i).c_str(), &rgValue[0]);
    EXPECT_EQ(dct.FindKeyString("4999"), &rgValue[0]);
  }
  EXPECT_EQ(Createable::ulInstanceCount, ulBefore);
}

}  // namespace

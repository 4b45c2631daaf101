// Notifier, Notifiable and Notification: connecting and narrowing from
// either end, delivery of the subscribed bits, re-entrant Notify, the
// destruction notice, SwapNotifiables/SwapNotifiers, and receivers that
// disconnect or destroy peers (or themselves, or release the notifier)
// during a delivery, which must not read freed records (run under ASan).

#include <gtest/gtest.h>

#include <stdint.h>

#include <functional>
#include <vector>

#include <palladin/baseobj/notifier.h>

#include "tests/lib/util/instance_guard.h"

using namespace palladin;

namespace {

// Snapshots the live counts of Notification records, notifiers and notifiables in SetUp. TearDown
// checks they come back, so any record left behind or freed twice fails the test.
class NotifierTest : public palladin_test::InstanceGuardTest {
 protected:
  void SetUp() override {
    InstanceGuardTest::SetUp();
    nRecords = Notification::ulInstanceCount;
    nNotifiers = Notifier::ulInstanceCount;
    nNotifiables = Notifiable::ulInstanceCount;
  }
  void TearDown() override {
    EXPECT_EQ(Notification::ulInstanceCount, nRecords);
    EXPECT_EQ(Notifier::ulInstanceCount, nNotifiers);
    EXPECT_EQ(Notifiable::ulInstanceCount, nNotifiables);
    InstanceGuardTest::TearDown();
  }
  uint32_t nRecords = 0;
  uint32_t nNotifiers = 0;
  uint32_t nNotifiables = 0;
};

// Records the mask and sender of each delivery, then runs the optional hook so a test can act in
// the middle of a delivery.
struct Receiver : Notifiable {
  std::vector<unsigned long> vMasks;
  std::vector<Notifier*> vFrom;
  std::function<void(Notifier*, unsigned long)> fnOnReceive;
  void ReceiveNotification(Notifier* pnfr, unsigned long ulMask) override {
    vMasks.push_back(ulMask);
    vFrom.push_back(pnfr);
    if (fnOnReceive) fnOnReceive(pnfr, ulMask);
  }
};

// Connecting from either end merges into one record with mask 1 | 2 = 3. Notify(2) delivers the
// whole subscribed mask, 3. Notify(4) shares no bit with it and delivers nothing.
TEST_F(NotifierTest, MasksAddUpAndDeliverTheSubscribedBits) {
  Notifier nfr;
  Receiver rcv;
  EXPECT_EQ(nfr.ConnectNotifiable(&rcv, 1), 1);
  EXPECT_EQ(rcv.ConnectNotifier(&nfr, 2), 1);  // the same connection
  EXPECT_EQ(nfr._get_nNotifiables(), 1u);
  EXPECT_EQ(rcv._get_nNotifiers(), 1u);
  EXPECT_EQ(Notification::ulInstanceCount, nRecords + 1);
  EXPECT_EQ(nfr.Notify(2), 1);
  EXPECT_EQ(rcv.vMasks, (std::vector<unsigned long>{3}));
  EXPECT_EQ(rcv.vFrom, (std::vector<Notifier*>{&nfr}));
  nfr.Notify(4);
  EXPECT_EQ(rcv.vMasks.size(), 1u);
  EXPECT_EQ(nfr.IsNotifiable(&rcv, 1), 1);
  EXPECT_EQ(nfr.IsNotifiable(&rcv, 4), 0);
  EXPECT_EQ(rcv.IsNotifier(&nfr, 2), 1);

  // Narrowing, then removing, from either end.
  EXPECT_EQ(nfr.DisconnectNotifiable(&rcv, 1), 1);
  EXPECT_EQ(nfr.IsNotifiable(&rcv, 1), 0);
  EXPECT_EQ(rcv.IsNotifier(&nfr, 2), 1);
  EXPECT_EQ(rcv.DisconnectNotifier(&nfr, 2), 1);
  EXPECT_EQ(nfr._get_nNotifiables(), 0u);
  EXPECT_EQ(rcv._get_nNotifiers(), 0u);
  EXPECT_EQ(nfr.DisconnectNotifiable(&rcv, 2), 0);
  // A null peer is refused from either end.
  EXPECT_EQ(nfr.ConnectNotifiable(nullptr, 1), 0);
  EXPECT_EQ(rcv.ConnectNotifier(nullptr, 1), 0);
  EXPECT_EQ(Notification::ulInstanceCount, nRecords);
}

TEST_F(NotifierTest, EnumerationAndDisconnectAll) {
  Notifier nfr;
  Receiver a, b, c;
  nfr.ConnectNotifiable(&a, 1);
  nfr.ConnectNotifiable(&b, 2);
  nfr.ConnectNotifiable(&c, 3);
  std::vector<void*> v;
  // Mask 1 overlaps a's mask (1) and c's mask (3) but not b's (2), so two peers are enumerated.
  nfr.ForEachNotifiable(
      1, [](void* pv, void* pvData) { static_cast<std::vector<void*>*>(pvData)->push_back(pv); },
      &v);
  EXPECT_EQ(v.size(), 2u);
  Notifier other;
  other.ConnectNotifiable(&a, 1);
  std::vector<void*> vNotifiers;
  a.ForEachNotifier(
      ~0ul, [](void* pv, void* pvData) { static_cast<std::vector<void*>*>(pvData)->push_back(pv); },
      &vNotifiers);
  EXPECT_EQ(vNotifiers.size(), 2u);

  // c goes entirely even though its mask 3 also holds bit 2, leaving b as the only notifiable.
  EXPECT_EQ(nfr.DisconnectAllNotifiables(1), 1);
  EXPECT_EQ(nfr._get_nNotifiables(), 1u);
  EXPECT_EQ(nfr.IsNotifiable(&b, 2), 1);
  EXPECT_EQ(a._get_nNotifiers(), 1u);
  // Drops a's remaining connection, the one to other.
  EXPECT_EQ(a.DisconnectAllNotifiers(~0ul), 1);
  EXPECT_EQ(other._get_nNotifiables(), 0u);
}

// The hook calls Notify on the same notifier while it is delivering. The nested call delivers
// nothing, so only one mask is recorded.
TEST_F(NotifierTest, NestedNotifyOnTheSameNotifierDeliversNothing) {
  Notifier nfr;
  Receiver rcv;
  int nNested = 0;
  rcv.fnOnReceive = [&](Notifier* pnfr, unsigned long) {
    if (nNested++ == 0) pnfr->Notify(1);
  };
  nfr.ConnectNotifiable(&rcv, 1);
  nfr.Notify(1);
  EXPECT_EQ(rcv.vMasks.size(), 1u);
  nfr.Notify(1);  // the flag is cleared after each delivery
  EXPECT_EQ(rcv.vMasks.size(), 2u);
}

// On destruction, the notifier delivers only to receivers subscribed to kNotifyDestroyed, and
// hands them their full subscribed mask. It then removes every connection.
TEST_F(NotifierTest, DestroyedNotifierSendsBitEightAndLeavesNoConnection) {
  Receiver subscribed, other;
  {
    Notifier nfr;
    nfr.ConnectNotifiable(&subscribed, kNotifyDestroyed | 1);
    nfr.ConnectNotifiable(&other, 1);
  }
  EXPECT_EQ(subscribed.vMasks, (std::vector<unsigned long>{kNotifyDestroyed | 1}));
  EXPECT_TRUE(other.vMasks.empty());
  EXPECT_EQ(subscribed._get_nNotifiers(), 0u);
  EXPECT_EQ(other._get_nNotifiers(), 0u);

  // A destroyed notifiable leaves its notifiers' trees too.
  Notifier nfr;
  {
    Receiver gone;
    nfr.ConnectNotifiable(&gone, 1);
  }
  EXPECT_EQ(nfr._get_nNotifiables(), 0u);
}

// The record moves to b with its mask 5 intact, so a no longer has a notifier. A second swap finds
// no a and answers 0.
TEST_F(NotifierTest, SwapMovesTheConnectionWithItsMask) {
  Notifier nfr;
  Receiver a, b;
  nfr.ConnectNotifiable(&a, 5);
  EXPECT_EQ(nfr.SwapNotifiables(&a, &b), 1);
  EXPECT_EQ(nfr.IsNotifiable(&a, ~0ul), 0);
  EXPECT_EQ(nfr.IsNotifiable(&b, 5), 1);
  EXPECT_EQ(a._get_nNotifiers(), 0u);
  EXPECT_EQ(nfr.SwapNotifiables(&a, &b), 0);
  nfr.Notify(4);
  EXPECT_EQ(b.vMasks, (std::vector<unsigned long>{5}));

  Notifier nfr2;
  // The same move made from the notifiable's end, handing b's connection from nfr over to nfr2.
  EXPECT_EQ(b.SwapNotifiers(&nfr, &nfr2), 1);
  EXPECT_EQ(nfr._get_nNotifiables(), 0u);
  EXPECT_EQ(nfr2.IsNotifiable(&b, 1), 1);
  EXPECT_EQ(b.SwapNotifiers(&nfr, &nfr2), 0);
}

// A counted receiver; the test drops its reference when done.
struct CountedReceiver : Receiver {
  // Starts with one reference, which the test owns and drops with Release.
  CountedReceiver() { AddRef(); }
};

// Each receiver's hook acts on the other one, reached through rgp. The first receiver delivered
// therefore cuts off the second before its turn, except when each receiver disconnects only
// itself.
TEST_F(NotifierTest, ReceiverDisconnectsOrDestroysPeersDuringDelivery) {
  struct Case {
    const char* szName;
    int nAction;  // 0 disconnect the peer, 1 destroy the peer, 2 disconnect itself
  };
  const Case cases[] = {{"disconnect peer", 0}, {"destroy peer", 1}, {"disconnect itself", 2}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.szName);
    Notifier nfr;
    CountedReceiver* pa = new CountedReceiver();
    CountedReceiver* pb = new CountedReceiver();
    CountedReceiver* rgp[2] = {pa, pb};
    int nDelivered = 0;
    for (int i = 0; i < 2; ++i) {
      CountedReceiver* pSelf = rgp[i];
      CountedReceiver** ppPeer = &rgp[1 - i];
      pSelf->fnOnReceive = [&, pSelf, ppPeer, tc](Notifier* pnfr, unsigned long) {
        ++nDelivered;
        if (tc.nAction == 0 && *ppPeer != nullptr) pnfr->DisconnectNotifiable(*ppPeer, ~0ul);
        if (tc.nAction == 1 && *ppPeer != nullptr) {
          CountedReceiver* pPeer = *ppPeer;
          *ppPeer = nullptr;
          pPeer->Release();  // its destructor disconnects it
        }
        if (tc.nAction == 2) pSelf->DisconnectNotifier(pnfr, ~0ul);
      };
      nfr.ConnectNotifiable(pSelf, 1);
    }
    nfr.Notify(1);
    // Whichever receiver came first cut the other off (or only itself).
    EXPECT_EQ(nDelivered, tc.nAction == 2 ? 2 : 1);
    EXPECT_EQ(nfr._get_nNotifiables(), tc.nAction == 2 ? 0u : 1u);
    for (CountedReceiver* p : rgp)
      if (p != nullptr) p->Release();
  }
}

// The notifier's only reference is dropped by the first receiver in the middle of Notify. Both
// receivers are still delivered to, and both end up with no notifier.
TEST_F(NotifierTest, ReceiverReleasesTheNotifierDuringDelivery) {
  struct CountedNotifier : Notifier {
    CountedNotifier() { AddRef(); }
  };
  CountedNotifier* pnfr = new CountedNotifier();
  Receiver a, b;
  // Shared by reference between both hooks, so only the first delivery releases.
  bool bReleased = false;
  a.fnOnReceive = [&](Notifier* p, unsigned long) {
    if (!bReleased) p->Release();  // the last reference, during Notify
    bReleased = true;
  };
  b.fnOnReceive = a.fnOnReceive;
  pnfr->ConnectNotifiable(&a, 1);
  pnfr->ConnectNotifiable(&b, 1);
  pnfr->Notify(1);  // the first receiver drops it; the walk must not touch freed memory
  EXPECT_EQ(a.vMasks.size() + b.vMasks.size(), 2u);
  EXPECT_EQ(a._get_nNotifiers(), 0u);
  EXPECT_EQ(b._get_nNotifiers(), 0u);
}

TEST_F(NotifierTest, InterceptsAndDeferral) {
  NotifierIntercepts icp;
  // Intercept lists are absent until the first intercept is added.
  EXPECT_EQ(icp._get_plstSend(), nullptr);
  EXPECT_EQ(icp._get_plstReceive(), nullptr);
  icp.AddSendIntercept([](Notifier*, Notifiable*, unsigned long) {});
  ASSERT_NE(icp._get_plstSend(), nullptr);
  EXPECT_EQ(icp._get_plstSend()->Length(), 1u);
  DeferredNotifier dnfr;
  EXPECT_EQ(dnfr._get_ulDeferredMask(), 0u);
  // Deferred masks accumulate by OR: 2 | 4 = 6.
  dnfr.DeferNotifications(2);
  dnfr.DeferNotifications(4);
  EXPECT_EQ(dnfr._get_ulDeferredMask(), 6u);
}

TEST(NotifierDeathTest, SwapNeedsBothEnds) {
  // Swapping to a null new end stops the process with exit code 204 and a message naming pnsNew.
  EXPECT_EXIT(
      {
        Notifier nfr;
        Receiver a;
        nfr.SwapNotifiables(&a, nullptr);
      },
      ::testing::ExitedWithCode(204), "baseobj/notifier  Line [0-9]+ : pnsNew");
}

}  // namespace

// Notification, Notifier, Notifiable, DeferredNotifier and
// NotifierIntercepts.
//
// Map: records; holding helpers; the notifier end (connect, disconnect,
// notify, enumerate, swap); the notifiable end (the mirror operations and
// delivery); intercepts.

#include <palladin/baseobj/notifier.h>

#include <palladin/util/reporter.h>

namespace palladin {

namespace {
const char kModule[] = "baseobj/notifier";
constexpr unsigned long kAllEvents = ~0ul;

// Each end keys its tree by the other end's address, so a pair of ends has at most one connection
// and a lookup needs only that address.
inline uintptr_t KeyOf(const void* pv) {
  return reinterpret_cast<uintptr_t>(pv);
}

// Converts a value stored in a connection tree back into its record by way of Createable.
inline Notification* RecordOf(void* pv) {
  return static_cast<Notification*>(static_cast<Createable*>(pv));
}

// Holds one reference on each collected record until it goes out of scope.
class HeldRecords {
 public:
  HeldRecords() = default;
  // Releasing only here keeps every collected record alive for the whole pass, even one cut or
  // dropped from both trees meanwhile.
  ~HeldRecords() {
    for (Notification* prec : v) prec->Release();
  }
  HeldRecords(const HeldRecords&) = delete;
  HeldRecords& operator=(const HeldRecords&) = delete;
  std::vector<Notification*> v;
};

// Holds one reference on a counted object for a scope (nothing for an
// uncounted one, which its owner keeps alive).
class HoldIfCounted {
 public:
  // An object whose count is 0 is not held, so no AddRef or Release ever runs on it from this
  // scope.
  explicit HoldIfCounted(Createable* pcr) : pcrThe(pcr->_get_nRefCount() > 0 ? pcr : nullptr) {
    if (pcrThe != nullptr) pcrThe->AddRef();
  }
  ~HoldIfCounted() {
    if (pcrThe != nullptr) pcrThe->Release();
  }
  HoldIfCounted(const HoldIfCounted&) = delete;
  HoldIfCounted& operator=(const HoldIfCounted&) = delete;

 private:
  Createable* pcrThe;
};

// The records of a connection tree sharing a bit with the mask, in key
// order, each with one reference taken.
void CollectFrom(CrTree* pcrtree, unsigned long ulMask, std::vector<Notification*>* pv) {
  // A null tree means this end has no connections, so nothing is collected.
  if (pcrtree == nullptr) return;
  for (Leaf* plf = pcrtree->_get_ptreeThe()->_get_plfHead(); plf != nullptr;
       plf = plf->_get_plfNext()) {
    Notification* prec = RecordOf(plf->_get_pvValue());
    // Only records sharing a bit are taken: with mask 8, a record subscribed to 3 gives 8 & 3 = 0
    // and is skipped; one subscribed to 12 is taken.
    if ((prec->_get_ulEventMask() & ulMask) == 0) continue;
    // The reference taken here is the caller's to release, which HeldRecords does.
    prec->AddRef();
    pv->push_back(prec);
  }
}
}  // namespace

uint32_t Notification::ulInstanceCount = 0;
uint32_t Notifier::ulInstanceCount = 0;
uint32_t Notifiable::ulInstanceCount = 0;

// ---------------------------------------------------------------------------
// Notification

Notification::Notification(unsigned long ulMask, Notifier* pnfr, Notifiable* pns)
    : ulEventMask(static_cast<uint32_t>(ulMask)), pnfrNotifier(pnfr), pnsNotifiable(pns) {
  ++ulInstanceCount;
}

Notification::~Notification() {
  --ulInstanceCount;
}

// ---------------------------------------------------------------------------
// Notifier

Notifier::Notifier() : pcrtreeNotifiables(nullptr), bDispatching(0) {
  ++ulInstanceCount;
}

Notifier::~Notifier() {
  // The destroy event goes out before disconnecting; in the other order no notifiable would still
  // be connected to receive it.
  Notify(kNotifyDestroyed);
  DisconnectAllNotifiables(kAllEvents);
  --ulInstanceCount;
}

Notification* Notifier::Connection(const Notifiable* pns) const {
  if (pcrtreeNotifiables == nullptr || pns == nullptr) return nullptr;
  // The tree is keyed by the notifiable's address, so this finds the single record for that pair.
  void* pv = pcrtreeNotifiables->FindKeyNum(KeyOf(pns));
  return pv != nullptr ? RecordOf(pv) : nullptr;
}

uint32_t Notifier::_get_nNotifiables() const {
  return pcrtreeNotifiables != nullptr ? pcrtreeNotifiables->Length() : 0;
}

uint8_t Notifier::AddNotifiable(Notification* prec, Notifiable* pns) {
  if (prec == nullptr || pns == nullptr) {
    _get_gexeptnsThe()->Message("Notifier::AddNotifiable 'assertion' fail");
    return 0;
  }
  if (pcrtreeNotifiables == nullptr) {
    // The tree is made on the first connection and holds this notifier's one reference, which
    // RemoveNotifiable gives back when the last connection goes.
    pcrtreeNotifiables = new CrTree();
    PALLADIN_FAIL_IF_NIL_TEXT(kModule, pcrtreeNotifiables, "ptreeNotifiables");
    pcrtreeNotifiables->AddRef();
  }
  // Answers 1 only when AddKeyNum reports success.
  return pcrtreeNotifiables->AddKeyNum(KeyOf(pns), prec) ? 1 : 0;
}

uint8_t Notifier::RemoveNotifiable(Notifiable* pns) {
  if (pcrtreeNotifiables == nullptr || pns == nullptr) return 0;
  uint8_t bDone = pcrtreeNotifiables->RemoveKeyNum(KeyOf(pns)) ? 1 : 0;
  // A tree left empty is released, keeping the rule that a null tree means no connections; the
  // member is nulled before Release so it never points at a freed tree.
  if (pcrtreeNotifiables->Length() == 0) {
    CrTree* pcrtree = pcrtreeNotifiables;
    pcrtreeNotifiables = nullptr;
    pcrtree->Release();
  }
  return bDone;
}

void Notifier::Cut(Notification* prec) {
  // Both trees hold a reference, so removing the record from them could free it; the hold keeps it
  // readable until Cut returns.
  HoldIfCounted hold(prec);
  Notifiable* pns = prec->pnsNotifiable;
  Notifier* pnfr = prec->pnfrNotifier;
  // Both ends are cleared before either tree is touched, so any pass that collected this record
  // sees it as cut and skips it.
  prec->pnsNotifiable = nullptr;
  prec->pnfrNotifier = nullptr;
  // A null end is skipped, so cutting a record already detached from one side still removes it
  // from the other.
  if (pnfr != nullptr) pnfr->RemoveNotifiable(pns);
  if (pns != nullptr) pns->RemoveNotifier(pnfr);
}

uint8_t Notifier::ConnectNotifiable(Notifiable* pns, unsigned long ulMask) {
  if (pns == nullptr) return 0;
  Notification* prec = Connection(pns);
  if (prec != nullptr) {
    PALLADIN_ASSERT_TEXT(kModule, prec->IsNotifier(this), "pcrecA->IsNotifier(this)");
    PALLADIN_ASSERT_TEXT(kModule, prec->IsNotifiable(pns), "pcrecA->IsNotifiable(pnsNotifiable)");
    // An existing connection only gains bits: subscribed to 1, connecting for 4 leaves 5; no
    // second record is made.
    prec->ulEventMask |= static_cast<uint32_t>(ulMask);
    return 1;
  }
  prec = new Notification(ulMask, this, pns);
  PALLADIN_FAIL_IF_NIL_TEXT(kModule, prec, "pcrecA");
  // The temporary reference keeps the new record alive while both trees add theirs; the Release
  // that follows leaves it held by the two trees alone.
  prec->AddRef();
  AddNotifiable(prec, pns);
  pns->AddNotifier(prec, this);
  prec->Release();
  return 1;
}

uint8_t Notifier::DisconnectNotifiable(Notifiable* pns, unsigned long ulMask) {
  Notification* prec = Connection(pns);
  if (prec == nullptr) return 0;
  PALLADIN_ASSERT_TEXT(kModule, prec->IsNotifier(this), "pcrecA->IsNotifier(this)");
  PALLADIN_ASSERT_TEXT(kModule, prec->IsNotifiable(pns), "pcrecA->IsNotifiable(pnsNotifiable)");
  // Bits are cleared one way only: mask 5 less 4 leaves 1 and the connection stays; less 1 then
  // leaves 0 and the connection is cut.
  prec->ulEventMask &= ~static_cast<uint32_t>(ulMask);
  if (prec->ulEventMask == 0) Cut(prec);
  return 1;
}

void Notifier::Collect(unsigned long ulMask, std::vector<Notification*>* pv) const {
  CollectFrom(pcrtreeNotifiables, ulMask, pv);
}

uint8_t Notifier::DisconnectAllNotifiables(unsigned long ulMask) {
  HeldRecords recs;
  // Records are collected before any Cut, since cutting changes the tree being walked.
  Collect(ulMask, &recs.v);
  for (Notification* prec : recs.v)
    if (prec->pnfrNotifier == this) Cut(prec);
  return 1;
}

uint8_t Notifier::Notify(unsigned long ulMask) {
  // Receivers may release this notifier, disconnect or destroy peers: the
  // notifier (when counted) and every collected record are held.
  HoldIfCounted hold(this);
  HeldRecords recs;
  Collect(ulMask, &recs.v);
  for (Notification* prec : recs.v)
    if (prec->pnfrNotifier == this && prec->pnsNotifiable != nullptr) SendDispatch(prec);
  return 1;
}

void Notifier::SendDispatch(Notification* prec) {
  // The flag spans one delivery, so a Notify from inside a receiver on this notifier sends
  // nothing.
  if (bDispatching) return;
  bDispatching = 1;
  try {
    prec->pnsNotifiable->ReceiveDispatch(prec);
  } catch (...) {
    // The flag is cleared before rethrowing; otherwise one throwing receiver would leave this
    // notifier never delivering again.
    bDispatching = 0;
    throw;
  }
  bDispatching = 0;
}

void Notifier::ForEachNotifiable(unsigned long ulMask, PFNNOTIFYEACH pfn, void* pvData) {
  if (pfn == nullptr) return;
  HeldRecords recs;
  Collect(ulMask, &recs.v);
  for (Notification* prec : recs.v)
    if (prec->pnfrNotifier == this && prec->pnsNotifiable != nullptr)
      pfn(prec->pnsNotifiable, pvData);
}

uint8_t Notifier::IsNotifiable(Notifiable* pns, unsigned long ulMask) {
  Notification* prec = Connection(pns);
  // Both conditions are needed: a connection subscribed to 2 tested with mask 4 answers 0.
  return prec != nullptr && (prec->ulEventMask & ulMask) != 0 ? 1 : 0;
}

uint8_t Notifier::SwapNotifiables(Notifiable* pnsOld, Notifiable* pnsNew) {
  PALLADIN_ASSERT_TEXT(kModule, pnsOld != nullptr, "pnsOld");
  PALLADIN_ASSERT_TEXT(kModule, pnsNew != nullptr, "pnsNew");
  Notification* prec = Connection(pnsOld);
  if (prec == nullptr) return 0;
  // The mask is saved before the record is detached so the new connection gets the same bits.
  unsigned long ulMask = prec->ulEventMask;
  HoldIfCounted hold(prec);
  // Clearing both ends makes any pass holding this record skip it; the new end gets a record of
  // its own from ConnectNotifiable, or has the bits merged into its existing connection.
  prec->pnsNotifiable = nullptr;
  prec->pnfrNotifier = nullptr;
  PALLADIN_ASSERT_TEXT(kModule, pnsOld->RemoveNotifier(this), "pnsOld->RemoveNotifier(this)");
  PALLADIN_ASSERT_TEXT(kModule, RemoveNotifiable(pnsOld), "RemoveNotifiable(pnsOld)");
  ConnectNotifiable(pnsNew, ulMask);
  return 1;
}

void Notifier::CallIntercepts(CPList* plst, Notification* prec) {
  if (plst == nullptr || prec == nullptr) return;
  // Length is read again on each step; entries are stored as plain pointers, cast back to
  // callbacks, and null entries are skipped.
  for (unsigned long i = 0; i < plst->Length(); ++i) {
    PFNINTERCEPT pfn = reinterpret_cast<PFNINTERCEPT>(plst->RetrieveIDX(i));
    if (pfn != nullptr) pfn(prec->pnfrNotifier, prec->pnsNotifiable, prec->ulEventMask);
  }
}

// ---------------------------------------------------------------------------
// Notifiable

Notifiable::Notifiable() : pcrtreeNotifiers(nullptr), bReceiving(0) {
  ++ulInstanceCount;
}

Notifiable::~Notifiable() {
  // Disconnecting every notifier here removes this end's record from each notifier's tree, so no
  // notifier delivers to it afterwards.
  DisconnectAllNotifiers(kAllEvents);
  --ulInstanceCount;
}

Notification* Notifiable::Connection(const Notifier* pnfr) const {
  if (pcrtreeNotifiers == nullptr || pnfr == nullptr) return nullptr;
  void* pv = pcrtreeNotifiers->FindKeyNum(KeyOf(pnfr));
  return pv != nullptr ? RecordOf(pv) : nullptr;
}

uint32_t Notifiable::_get_nNotifiers() const {
  return pcrtreeNotifiers != nullptr ? pcrtreeNotifiers->Length() : 0;
}

uint8_t Notifiable::AddNotifier(Notification* prec, Notifier* pnfr) {
  PALLADIN_ASSERT_TEXT(kModule, pnfr != nullptr, "pnsKey");
  PALLADIN_ASSERT_TEXT(kModule, prec != nullptr, "pcrecThe");
  if (pcrtreeNotifiers == nullptr) {
    pcrtreeNotifiers = new CrTree();
    PALLADIN_FAIL_IF_NIL_TEXT(kModule, pcrtreeNotifiers, "ptreeNotifiers");
    // As on the notifier end: made on the first connection and released with the last.
    pcrtreeNotifiers->AddRef();
  }
  return pcrtreeNotifiers->AddKeyNum(KeyOf(pnfr), prec) ? 1 : 0;
}

uint8_t Notifiable::RemoveNotifier(Notifier* pnfr) {
  if (pcrtreeNotifiers == nullptr || pnfr == nullptr) return 0;
  uint8_t bDone = pcrtreeNotifiers->RemoveKeyNum(KeyOf(pnfr)) ? 1 : 0;
  // An empty tree is released and nulled, exactly as in Notifier::RemoveNotifiable.
  if (pcrtreeNotifiers->Length() == 0) {
    CrTree* pcrtree = pcrtreeNotifiers;
    pcrtreeNotifiers = nullptr;
    pcrtree->Release();
  }
  return bDone;
}

uint8_t Notifiable::ConnectNotifier(Notifier* pnfr, unsigned long ulMask) {
  if (pnfr == nullptr) return 0;
  // Connections are always made from the notifier end, so one routine updates both trees.
  return pnfr->ConnectNotifiable(this, ulMask);
}

uint8_t Notifiable::DisconnectNotifier(Notifier* pnfr, unsigned long ulMask) {
  // Answers 0 without calling the notifier when this end has no connection to it.
  if (pnfr == nullptr || Connection(pnfr) == nullptr) return 0;
  return pnfr->DisconnectNotifiable(this, ulMask);
}

uint8_t Notifiable::DisconnectAllNotifiers(unsigned long ulMask) {
  HeldRecords recs;
  CollectFrom(pcrtreeNotifiers, ulMask, &recs.v);
  for (Notification* prec : recs.v)
    if (prec->pnsNotifiable == this) Notifier::Cut(prec);
  return 1;
}

void Notifiable::ForEachNotifier(unsigned long ulMask, PFNNOTIFYEACH pfn, void* pvData) {
  if (pfn == nullptr) return;
  HeldRecords recs;
  CollectFrom(pcrtreeNotifiers, ulMask, &recs.v);
  for (Notification* prec : recs.v)
    if (prec->pnsNotifiable == this && prec->pnfrNotifier != nullptr)
      pfn(prec->pnfrNotifier, pvData);
}

uint8_t Notifiable::IsNotifier(Notifier* pnfr, unsigned long ulMask) {
  Notification* prec = Connection(pnfr);
  return prec != nullptr && (prec->ulEventMask & ulMask) != 0 ? 1 : 0;
}

uint8_t Notifiable::SwapNotifiers(Notifier* pnfrOld, Notifier* pnfrNew) {
  PALLADIN_ASSERT_TEXT(kModule, pnfrOld != nullptr, "pnsOld");
  PALLADIN_ASSERT_TEXT(kModule, pnfrNew != nullptr, "pnsNew");
  Notification* prec = Connection(pnfrOld);
  if (prec == nullptr) return 0;
  // As in SwapNotifiables: the mask is kept, the record is held and detached, and the new notifier
  // gets a fresh or merged connection.
  unsigned long ulMask = prec->ulEventMask;
  HoldIfCounted hold(prec);
  prec->pnsNotifiable = nullptr;
  prec->pnfrNotifier = nullptr;
  PALLADIN_ASSERT_TEXT(kModule, pnfrOld->RemoveNotifiable(this), "pnsOld->RemoveNotifiable(this)");
  PALLADIN_ASSERT_TEXT(kModule, RemoveNotifier(pnfrOld), "RemoveNotifier(pnsOld)");
  ConnectNotifier(pnfrNew, ulMask);
  return 1;
}

void Notifiable::ReceiveDispatch(Notification* prec) {
  if (bReceiving) return;
  // The hold comes before the flag so this notifiable survives a receiver dropping its last
  // reference.
  HoldIfCounted hold(this);
  bReceiving = 1;
  try {
    // The record's own subscribed bits are passed, not Notify's mask: subscribed to 5 and notified
    // with 4, the receiver gets 5.
    ReceiveNotification(prec->pnfrNotifier, prec->ulEventMask);
  } catch (...) {
    bReceiving = 0;
    throw;
  }
  bReceiving = 0;
}

void Notifiable::CallIntercepts(CPList* plst, Notification* prec) {
  if (plst == nullptr || prec == nullptr) return;
  for (unsigned long i = 0; i < plst->Length(); ++i) {
    PFNINTERCEPT pfn = reinterpret_cast<PFNINTERCEPT>(plst->RetrieveIDX(i));
    if (pfn != nullptr) pfn(prec->pnfrNotifier, prec->pnsNotifiable, prec->ulEventMask);
  }
}

// ---------------------------------------------------------------------------
// DeferredNotifier, NotifierIntercepts

DeferredNotifier::~DeferredNotifier() = default;

NotifierIntercepts::~NotifierIntercepts() {
  // Each list carries the one reference AppendIntercept took, given back here.
  if (plstSend != nullptr) plstSend->Release();
  if (plstReceive != nullptr) plstReceive->Release();
}

namespace {
void AppendIntercept(CPList** pplst, PFNINTERCEPT pfn) {
  // A null callback is ignored and no list is made for it; the same callback added twice is stored
  // twice.
  if (pfn == nullptr) return;
  if (*pplst == nullptr) {
    *pplst = new CPList();
    PALLADIN_FAIL_IF_NIL_TEXT(kModule, *pplst, "plstIntercepts");
    (*pplst)->AddRef();
  }
  (*pplst)->Add(reinterpret_cast<void*>(pfn));
}
}  // namespace

void NotifierIntercepts::AddSendIntercept(PFNINTERCEPT pfn) {
  AppendIntercept(&plstSend, pfn);
}

void NotifierIntercepts::AddReceiveIntercept(PFNINTERCEPT pfn) {
  AppendIntercept(&plstReceive, pfn);
}

}  // namespace palladin

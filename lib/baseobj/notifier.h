// Notification: a many-to-many observer mechanism. A Notifier announces
// events, identified by bits of a 32-bit mask, to every Notifiable
// connected to it for any of those bits. Each connection is one counted
// Notification record shared by both ends (each end's tree holds one
// reference), holding the bits the notifiable subscribed to. Connections
// are made, narrowed, removed, enumerated and moved from either end, with
// the same effect on both. A notifier being destroyed first sends event
// bit 8 (kNotifyDestroyed) to the notifiables subscribed to it.
//
// Delivery is synchronous. Notify collects the matching records first and
// holds one reference on each while it delivers, so receivers may connect,
// disconnect (themselves or peers) and destroy peers during a delivery: a
// record disconnected meanwhile is skipped, never read after being freed. A
// counted notifier (count >= 1) is also held across its own Notify, and a
// counted notifiable across its own delivery, so either may drop its last
// reference from a receiver. A notifier does not deliver while it is
// already dispatching (a Notify from inside a receiver on the same notifier
// delivers nothing), and a notifiable does not receive while it is already
// receiving.
//
// Ownership: neither end owns the other. Destroying either end removes its
// connections from both ends. The connection trees are CrTree objects keyed
// by the other end's address (pointer-sized keys), made on the first
// connection and released when their last connection goes.
//
// Results: 1 for success, 0 for failure (8-bit). Consistency failures are
// reported through the assertion facility with the texts of the checks.
//
// Threading: none; all ends of a connection are used from one thread.
#pragma once

#include <stdint.h>

#include <vector>

#include <palladin/cpcoll/cplist.h>
#include <palladin/cpcoll/crtree.h>
#include <palladin/util/createable.h>
#include <palladin/util/export.h>

namespace palladin {

class Notifier;
class Notifiable;

// The event a notifier sends while it is being destroyed.
inline constexpr unsigned long kNotifyDestroyed = 8;

// One connection: the subscribed bits and both ends (cleared when the
// connection is removed).
class PALLADIN_API Notification : public Createable {
 public:
  Notification(unsigned long ulMask, Notifier* pnfr, Notifiable* pns);
  ~Notification() override;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  unsigned long _get_ulEventMask() const { return ulEventMask; }
  void _set_ulEventMask(unsigned long ul) { ulEventMask = ul; }
  // Null once the connection was removed.
  Notifier* _get_pnfrNotifier() const { return pnfrNotifier; }
  Notifiable* _get_pnsNotifiable() const { return pnsNotifiable; }
  uint8_t IsNotifier(const Notifier* pnfr) const { return pnfrNotifier == pnfr ? 1 : 0; }
  uint8_t IsNotifiable(const Notifiable* pns) const { return pnsNotifiable == pns ? 1 : 0; }
  // 1 while the record joins two ends.
  uint8_t IsConnected() const { return pnfrNotifier != nullptr && pnsNotifiable != nullptr; }

  // Number of live records.
  static uint32_t ulInstanceCount;

 private:
  friend class Notifier;
  friend class Notifiable;
  uint32_t ulEventMask;       // subscribed event bits
  Notifier* pnfrNotifier;     // not owned; null once removed
  Notifiable* pnsNotifiable;  // not owned; null once removed
};

// Interception callbacks: (notifier, notifiable, event mask).
typedef void (*PFNINTERCEPT)(Notifier* pnfr, Notifiable* pns, unsigned long ulMask);
// Enumeration callbacks: (the other end, user data).
typedef void (*PFNNOTIFYEACH)(void* pvEnd, void* pvData);

class PALLADIN_API Notifier : public virtual Createable {
 public:
  Notifier();
  // Notify (kNotifyDestroyed), then DisconnectAllNotifiables (all bits).
  ~Notifier() override;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Connects pns for the mask (or adds the mask to an existing
  // connection). 0 for a null target.
  uint8_t ConnectNotifiable(Notifiable* pns, unsigned long ulMask);
  // Removes the mask's bits from the connection; the connection goes when
  // no bits remain. 0 for a null target or no connection.
  uint8_t DisconnectNotifiable(Notifiable* pns, unsigned long ulMask);
  // Removes every connection sharing a bit with the mask. Returns 1.
  uint8_t DisconnectAllNotifiables(unsigned long ulMask);
  // Delivers to every connected notifiable whose connection shares a bit
  // with the mask; each receives its own subscribed bits. Returns 1.
  uint8_t Notify(unsigned long ulMask);
  // Calls pfn (notifiable, pvData) for each connection sharing a bit with
  // the mask, in address order.
  void ForEachNotifiable(unsigned long ulMask, PFNNOTIFYEACH pfn, void* pvData);
  // 1 when a connection to pns exists and shares a bit with the mask.
  uint8_t IsNotifiable(Notifiable* pns, unsigned long ulMask);
  // Moves the connection (with its mask) from pnsOld to pnsNew. 0 when
  // there is no connection to pnsOld. REQUIRES: both ("pnsOld", "pnsNew").
  uint8_t SwapNotifiables(Notifiable* pnsOld, Notifiable* pnsNew);
  // Number of connections.
  uint32_t _get_nNotifiables() const;
  uint8_t _get_bDispatching() const { return bDispatching; }

  static uint32_t ulInstanceCount;

 protected:
  // Delivers one record unless this notifier is already dispatching.
  virtual void SendDispatch(Notification* prec);
  uint8_t AddNotifiable(Notification* prec, Notifiable* pns);
  uint8_t RemoveNotifiable(Notifiable* pns);
  // Calls each PFNINTERCEPT of the list with the record's ends and mask.
  void CallIntercepts(CPList* plst, Notification* prec);

 private:
  friend class Notifiable;
  Notification* Connection(const Notifiable* pns) const;
  // Removes the record from both ends and clears it.
  static void Cut(Notification* prec);
  // The records sharing a bit with the mask, each holding one reference.
  void Collect(unsigned long ulMask, std::vector<Notification*>* pv) const;

  CrTree* pcrtreeNotifiables;  // notifiable address -> Notification; or null
  uint8_t bDispatching;        // 1 during a delivery
};

class PALLADIN_API Notifiable : public virtual Createable {
 public:
  Notifiable();
  // DisconnectAllNotifiers (all bits).
  ~Notifiable() override;
  Notifiable(const Notifiable&) = delete;
  Notifiable& operator=(const Notifiable&) = delete;

  // Called for each delivery with the notifier and the subscribed bits.
  virtual void ReceiveNotification(Notifier* pnfrFrom, unsigned long ulMask) = 0;

  // The mirror operations of Notifier.
  uint8_t ConnectNotifier(Notifier* pnfr, unsigned long ulMask);
  uint8_t DisconnectNotifier(Notifier* pnfr, unsigned long ulMask);
  uint8_t DisconnectAllNotifiers(unsigned long ulMask);
  void ForEachNotifier(unsigned long ulMask, PFNNOTIFYEACH pfn, void* pvData);
  uint8_t IsNotifier(Notifier* pnfr, unsigned long ulMask);
  // Moves the connection (with its mask) from pnfrOld to pnfrNew.
  // REQUIRES: both ("pnsOld", "pnsNew").
  uint8_t SwapNotifiers(Notifier* pnfrOld, Notifier* pnfrNew);
  uint32_t _get_nNotifiers() const;
  uint8_t _get_bReceiving() const { return bReceiving; }

  static uint32_t ulInstanceCount;

 protected:
  // Calls ReceiveNotification unless already receiving.
  virtual void ReceiveDispatch(Notification* prec);
  uint8_t AddNotifier(Notification* prec, Notifier* pnfr);
  uint8_t RemoveNotifier(Notifier* pnfr);
  void CallIntercepts(CPList* plst, Notification* prec);

 private:
  friend class Notifier;
  Notification* Connection(const Notifier* pnfr) const;

  CrTree* pcrtreeNotifiers;  // notifier address -> Notification; or null
  uint8_t bReceiving;        // 1 during a delivery
};

// A notifier that can mark events as deferred.
class PALLADIN_API DeferredNotifier : public Notifier {
 public:
  DeferredNotifier() : ulDeferredMask(0) {}
  ~DeferredNotifier() override;
  // Adds the mask to the deferred events.
  void DeferNotifications(unsigned long ulMask) { ulDeferredMask |= ulMask; }
  unsigned long _get_ulDeferredMask() const { return ulDeferredMask; }

 protected:
  // Does nothing.
  void DeferNotification(Notification*) {}

 private:
  uint32_t ulDeferredMask;  // deferred event bits
};

// Two lists of interception callbacks (PFNINTERCEPT stored as list
// elements); both absent after construction.
class PALLADIN_API NotifierIntercepts : public Createable {
 public:
  NotifierIntercepts() : plstSend(nullptr), plstReceive(nullptr) {}
  // Releases the lists it holds.
  ~NotifierIntercepts() override;
  CPList* _get_plstSend() const { return plstSend; }
  CPList* _get_plstReceive() const { return plstReceive; }
  // Appends a callback, making the list on first use.
  void AddSendIntercept(PFNINTERCEPT pfn);
  void AddReceiveIntercept(PFNINTERCEPT pfn);

 private:
  CPList* plstSend;     // one reference, or null
  CPList* plstReceive;  // one reference, or null
};

}  // namespace palladin

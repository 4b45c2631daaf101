// The object root of the palladin library.
//
// Every library class derives from Createable, which gives it an intrusive
// 16-bit reference count and class-level allocation. Recyclable, Recycler
// and Staticable are small helpers for object lifetime.
//
// Ownership (the counting rule):
//   - A Createable that is a plain member or local object keeps count 0 and
//     is destroyed by its owner; Release() must never be called on it.
//   - A heap Createable is counted: its creator calls AddRef() once (count 1);
//     every further holder pairs AddRef() with Release(); the Release() that
//     brings the count to 0 deletes the object.
//   - An operation that returns a new library object returns it holding one
//     reference for the caller.
//
// Threading: none. Counts and the class-wide instance counter are plain
// fields; an object and everything that shares it must be used from one
// thread at a time.
//
// Broken counting (Release at 0, destruction while referenced, a count that
// would pass 65,535) is reported through Exceptions::Assert and ends the
// process; no code runs after a failed check.
#pragma once

#include <palladin/util/export.h>
#include <stddef.h>
#include <stdint.h>

#include <palladin/util/reporter.h>

namespace palladin {

class PALLADIN_API Createable {
 public:
  // Count 0; ulInstanceCount + 1.
  Createable();
  // Copies never share the count: a copy starts at 0 like any new object.
  Createable(const Createable&);
  Createable& operator=(const Createable&) { return *this; }

  // ulInstanceCount - 1. Reports "nRefCount == 0" when still referenced.
  virtual ~Createable();

  // Adds one reference and returns the new count. A count that would pass
  // 65,535 is reported as a broken invariant instead of wrapping to 0.
  virtual long AddRef();

  // Drops one reference. Returns the new count; at 0 the object deletes
  // itself and 0 is returned. REQUIRES: count > 0 (else "nRefCount>0" is
  // reported and the process ends).
  virtual long Release();

  unsigned short _get_nRefCount() const { return nRefCount; }

  // Class-level allocation: one heap block per object, no pooling.
  static void* operator new(size_t nSize);
  static void* operator new[](size_t nSize);
  static void operator delete(void* p) noexcept;
  static void operator delete[](void* p) noexcept;

  // Number of live Createable objects of the process.
  static uint32_t ulInstanceCount;

 private:
  // Out-of-line report of a broken count (ends the process).
  [[noreturn]] static void ReportBrokenCount(int32_t nLine, const char* szText);

  uint16_t nRefCount;
};

// Counting is inline: sharing a string or a buffer is a plain increment.
inline Createable::Createable() : nRefCount(0) {
  ++ulInstanceCount;
}

inline Createable::Createable(const Createable&) : nRefCount(0) {
  ++ulInstanceCount;
}

inline Createable::~Createable() {
  --ulInstanceCount;
  if (__builtin_expect(nRefCount != 0, 0)) ReportBrokenCount(__LINE__, "nRefCount == 0");
}

inline long Createable::AddRef() {
  // A 16-bit count that wrapped to 0 would let the next Release delete an
  // object that is still shared.
  if (__builtin_expect(nRefCount == 0xFFFF, 0)) ReportBrokenCount(__LINE__, "nRefCount < 0xFFFF");
  return ++nRefCount;
}

inline long Createable::Release() {
  if (__builtin_expect(nRefCount == 0, 0)) ReportBrokenCount(__LINE__, "nRefCount>0");
  if (--nRefCount == 0) {
    delete this;
    return 0;
  }
  return nRefCount;
}

// Hooks that let an object be reset and reused instead of freed. A
// recyclable class derives from Createable and Recyclable.
class PALLADIN_API Recyclable {
 public:
  virtual ~Recyclable() = default;
  // Puts a reused object back into its freshly constructed state.
  virtual void InitializeObject() {}
  // Drops what the object holds when it goes back to the pool.
  virtual void UnInitializeObject() {}
};

// A pool of at most 255 free T objects (T derives from Createable and
// Recyclable, and is default constructible).
//
// Ownership: a pooled object keeps the one reference it had; Obtain hands
// that reference to the caller, Recycle hands the caller's reference back.
template <class T>
class Recycler : public Createable {
 public:
  static constexpr int kMaxFree = 255;

  Recycler() : nFree(0) {}
  ~Recycler() override {
    while (nFree > 0) rgpFree[--nFree]->Release();
  }
  Recycler(const Recycler&) = delete;
  Recycler& operator=(const Recycler&) = delete;

  // The most recently recycled object, re-initialised, or a new object with
  // count 1 when the pool is empty.
  T* Obtain() {
    if (nFree > 0) {
      T* p = rgpFree[--nFree];
      p->InitializeObject();
      return p;
    }
    T* p = new T();
    if (p == nullptr) _get_gexeptnsThe()->FailIfNIL("cpcoll/recycler", __LINE__, "pcontA");
    p->AddRef();
    return p;
  }

  // Takes the caller's reference back into the pool and returns true. When
  // the pool already holds 255 objects, or when the object is still shared
  // with other holders (count above 1, so resetting it would break their
  // view), the caller's reference is released instead and false returned.
  bool Recycle(T* p) {
    if (p == nullptr) return false;
    if (nFree >= kMaxFree || p->_get_nRefCount() > 1) {
      p->Release();
      return false;
    }
    p->UnInitializeObject();
    rgpFree[nFree++] = p;
    return true;
  }

  // Number of objects waiting in the pool.
  int _get_nFreeCount() const { return nFree; }

 private:
  T* rgpFree[kMaxFree];
  int nFree;
};

// Marker base for objects of static lifetime. The destructor calls the
// virtual Destructor() hook (empty here).
class PALLADIN_API Staticable {
 public:
  explicit Staticable(int16_t bFlag = 0);
  virtual ~Staticable();
  virtual void Destructor() {}

  int16_t _get_bFlag() const { return bStaticFlag; }
  // Number of Staticable constructions in the process.
  static int16_t _get_nStaticCount() { return nStaticCount; }

 private:
  static int16_t nStaticCount;
  int16_t bStaticFlag;
};

}  // namespace palladin

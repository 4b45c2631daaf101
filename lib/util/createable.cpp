#include <util/createable.h>

#include <stdlib.h>

#include <new>

namespace {
const char kModule[] = "util/createable";
}  // namespace

uint32_t Createable::ulInstanceCount = 0;
int16_t Staticable::nStaticCount = 0;

Createable::Createable() : nRefCount(0) {
  ++ulInstanceCount;
}

Createable::Createable(const Createable&) : nRefCount(0) {
  ++ulInstanceCount;
}

Createable::~Createable() {
  --ulInstanceCount;
  if (nRefCount != 0) _get_gexeptnsThe()->Assert(kModule, __LINE__, "nRefCount == 0");
}

long Createable::AddRef() {
  // A 16-bit count that wrapped to 0 would let the next Release delete an
  // object that is still shared.
  if (nRefCount == 0xFFFF) _get_gexeptnsThe()->Assert(kModule, __LINE__, "nRefCount < 0xFFFF");
  return ++nRefCount;
}

long Createable::Release() {
  if (nRefCount == 0) _get_gexeptnsThe()->Assert(kModule, __LINE__, "nRefCount>0");
  if (--nRefCount == 0) {
    delete this;
    return 0;
  }
  return nRefCount;
}

void* Createable::operator new(size_t nSize) {
  return ::operator new(nSize);
}
void* Createable::operator new[](size_t nSize) {
  return ::operator new[](nSize);
}
void Createable::operator delete(void* p) noexcept {
  ::operator delete(p);
}
void Createable::operator delete[](void* p) noexcept {
  ::operator delete[](p);
}

Staticable::Staticable(int16_t bFlag) : bStaticFlag(bFlag) {
  if (nStaticCount < INT16_MAX) ++nStaticCount;
}

Staticable::~Staticable() {
  Destructor();
}

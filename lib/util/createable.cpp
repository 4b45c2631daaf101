/*
 * Defines the class-wide counters of Createable and Staticable, passes Createable allocation
 * straight to the global operators, and sends reports of broken reference counts to the Assert of
 * _get_gexeptnsThe().
 */
#include <palladin/util/createable.h>

#include <stdlib.h>

#include <new>

namespace palladin {

namespace {
const char kModule[] = "util/createable";
}  // namespace

uint32_t Createable::ulInstanceCount = 0;
int16_t Staticable::nStaticCount = 0;

void Createable::ReportBrokenCount(int32_t nLine, const char* szText) {
  _get_gexeptnsThe()->Assert(kModule, nLine, szText);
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
  // The count stops at INT16_MAX instead of overflowing its signed 16 bits.
  if (nStaticCount < INT16_MAX) ++nStaticCount;
}

Staticable::~Staticable() {
  Destructor();
}

}  // namespace palladin

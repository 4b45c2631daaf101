// CPHashTable. See cpdict.cpp for the map of the dictionary's files.

#include <palladin/cpcoll/cpdict.h>

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <new>

#include <palladin/cpcoll/nodepool.h>
#include <palladin/util/dynabuf.h>
#include <palladin/util/pstring.h>
#include <palladin/util/reporter.h>
#include "cpdict_internal.h"

namespace palladin {

// ---------------------------------------------------------------------------
// CPHashTable

CPHashTable::CPHashTable() : rgulTable{} {}

CPHashTable::~CPHashTable() = default;

CPCollection* CPHashTable::CreateInstance() {
  return new CPHashTable();
}

}  // namespace palladin

// Fuzz target for FileObject::CreateBuffer on compressed files (and, for the
// same bytes, on plain files).
//
// The input is written to a file and loaded. A load must give null with
// length 0, or a buffer with a zero byte after its data; a compressed load
// must give exactly the length its header announces. A loaded text written
// back compressed must load again to the same bytes.

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <palladin/util/fileobj.h>

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

std::string g_strDir;

const std::string& Dir() {
  if (g_strDir.empty()) {
    char szTemplate[] = "/tmp/fuzz_fileobj_XXXXXX";
    Check(mkdtemp(szTemplate) != nullptr);
    g_strDir = szTemplate;
    atexit([] {
      unlink((g_strDir + "/in").c_str());
      unlink((g_strDir + "/again").c_str());
      rmdir(g_strDir.c_str());
    });
  }
  return g_strDir;
}

void WriteRaw(const std::string& strPath, const uint8_t* pb, size_t n) {
  FILE* pf = fopen(strPath.c_str(), "wbe");
  Check(pf != nullptr);
  Check(n == 0 || fwrite(pb, 1, n, pf) == n);
  Check(fclose(pf) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  const std::string strIn = Dir() + "/in";
  WriteRaw(strIn, pbData, nSize);
  FileObject::_set_ullMaxBufferSize(16u << 20);

  // Plain: the bytes as they are.
  long lLength = -1;
  char* pc = FileObject::CreateBuffer(strIn.c_str(), 0, &lLength);
  if (nSize == 0) {
    Check(pc == nullptr && lLength == 0);
  } else {
    Check(pc != nullptr && lLength == static_cast<long>(nSize));
    Check(memcmp(pc, pbData, nSize) == 0 && pc[nSize] == '\0');
  }
  FileObject::DeleteBuffer(pc);

  // Compressed.
  lLength = -1;
  pc = FileObject::CreateBuffer(strIn.c_str(), 1, &lLength);
  if (pc == nullptr) {
    Check(lLength == 0);
    return 0;
  }
  Check(nSize >= 4);
  const uint32_t nHeader = static_cast<uint32_t>(pbData[0]) | (pbData[1] << 8) | (pbData[2] << 16) |
                           (static_cast<uint32_t>(pbData[3]) << 24);
  Check(lLength == static_cast<long>(nHeader));
  Check(pc[lLength] == '\0');

  // Up to its first zero byte the result is a text; it round-trips.
  const std::string strAgain = Dir() + "/again";
  size_t nText = strlen(pc);
  Check(FileObject::WriteBuffer(strAgain.c_str(), pc, 1) == 1);
  long lAgain = -1;
  char* pcAgain = FileObject::CreateBuffer(strAgain.c_str(), 1, &lAgain);
  Check(pcAgain != nullptr && lAgain == static_cast<long>(nText));
  Check(memcmp(pcAgain, pc, nText) == 0);
  FileObject::DeleteBuffer(pcAgain);
  FileObject::DeleteBuffer(pc);
  return 0;
}

// Fuzz target for ZlibEngine::decompress on a file of fuzz bytes.
//
// The engine must succeed exactly when the one-call decompression succeeds,
// produce the same bytes, and leave no output (nor temporary file) behind
// when it fails.

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <palladin/compress/zlibengine.h>
#include <palladin/compress/zlibwrap.h>

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

std::string g_strDir;

const std::string& Dir() {
  if (g_strDir.empty()) {
    char szTemplate[] = "/tmp/fuzz_zlibengine_XXXXXX";
    Check(mkdtemp(szTemplate) != nullptr);
    g_strDir = szTemplate;
    atexit([] {
      unlink((g_strDir + "/in").c_str());
      unlink((g_strDir + "/out").c_str());
      rmdir(g_strDir.c_str());
    });
  }
  return g_strDir;
}

std::vector<unsigned char> ReadAll(const std::string& strPath) {
  std::vector<unsigned char> vec;
  FILE* pf = fopen(strPath.c_str(), "rbe");
  Check(pf != nullptr);
  unsigned char rgb[65536];
  size_t n;
  while ((n = fread(rgb, 1, sizeof rgb, pf)) > 0) vec.insert(vec.end(), rgb, rgb + n);
  fclose(pf);
  return vec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  const std::string strIn = Dir() + "/in";
  const std::string strOut = Dir() + "/out";
  FILE* pf = fopen(strIn.c_str(), "wbe");
  Check(pf != nullptr);
  Check(nSize == 0 || fwrite(pbData, 1, nSize, pf) == nSize);
  Check(fclose(pf) == 0);
  unlink(strOut.c_str());

  // The same output limit for the engine and the oracle: what the input
  // can expand to, at most 8 MiB.
  uint64_t ullLimit = ZLibWrap::MaxExpandedLength(nSize);
  if (ullLimit > (8u << 20)) ullLimit = 8u << 20;
  ZlibEngine engine;
  engine._set_ullMaxOutput(ullLimit);
  int nResult = engine.decompress(strIn.c_str(), strOut.c_str());

  // The oracle: one call with room for the same limit.
  std::vector<unsigned char> vecOracle(ullLimit);
  unsigned long ulOracle = vecOracle.size();
  int nOracle = ZLibWrap::UnCompress(vecOracle.data(), &ulOracle, pbData, nSize);

  struct stat st;
  if (nResult != 0) {
    Check(nResult < 0);
    Check(stat(strOut.c_str(), &st) != 0);  // no output left behind
    // Only the output limit may stop the engine where the oracle, with the
    // same room, would still succeed.
    Check(nOracle == 0 || nResult == -4);
    return 0;
  }
  Check(nOracle == 1);
  std::vector<unsigned char> vecOut = ReadAll(strOut);
  Check(vecOut.size() == ulOracle);
  Check(ulOracle == 0 || memcmp(vecOut.data(), vecOracle.data(), ulOracle) == 0);
  return 0;
}

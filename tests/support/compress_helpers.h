// Helpers for the tests of compression and of compressed files: deterministic
// test data, one-call deflate and inflate through the library, the names in a
// folder, running another zlib client (zlib-flate), and a child process with
// a file-size limit (a full disk as a writer sees it).
#pragma once

#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <palladin/compress/zlibwrap.h>

#include "scoped_env.h"

namespace compress_test {

using corvane_test::ReadFile;
using corvane_test::WriteFile;

// Bytes that compress about as well as program text: runs of words from a
// small vocabulary mixed with pseudo-random bytes.
inline std::string MixedData(size_t nSize, uint32_t nSeed = 1) {
  static const char* const kWords[] = {"alpha ",       "beta ",     "gamma\n",     "delta ",
                                       "{ x = 1; }\n", "palladin ", "0123456789 ", "return 0;\n"};
  std::string str;
  str.reserve(nSize);
  uint32_t u = nSeed * 2654435761u + 1;
  while (str.size() < nSize) {
    u = u * 1664525u + 1013904223u;
    if ((u >> 28) < 12) {
      str += kWords[(u >> 8) % 8];
    } else {
      for (int i = 0; i < 16; ++i) {
        u = u * 1664525u + 1013904223u;
        str += static_cast<char>(u >> 24);
      }
    }
  }
  str.resize(nSize);
  return str;
}

// strText as one zlib stream (ZLibWrap::Compress).
inline std::string Deflate(const std::string& strText) {
  unsigned long ul = palladin::ZLibWrap::MaxCompressedLength(strText.size());
  std::string str(ul, '\0');
  palladin::ZLibWrap::Compress(reinterpret_cast<unsigned char*>(str.data()), &ul,
                               reinterpret_cast<const unsigned char*>(strText.data()),
                               strText.size());
  str.resize(ul);
  return str;
}

// The text of a zlib stream expected to hold at most nExpected bytes
// (ZLibWrap::UnCompress), or "<not a zlib stream>".
inline std::string Inflate(const std::string& strStream, size_t nExpected) {
  std::string str(nExpected + 1, '\0');
  unsigned long ul = str.size();
  if (!palladin::ZLibWrap::UnCompress(reinterpret_cast<unsigned char*>(str.data()), &ul,
                                      reinterpret_cast<const unsigned char*>(strStream.data()),
                                      strStream.size()))
    return "<not a zlib stream>";
  str.resize(ul);
  return str;
}

// The names in a folder, sorted (to check that no other file was left).
inline std::vector<std::string> FolderEntries(const std::string& strDir) {
  std::vector<std::string> vec;
  for (const auto& entry : std::filesystem::directory_iterator(strDir))
    vec.push_back(entry.path().filename().string());
  std::sort(vec.begin(), vec.end());
  return vec;
}

// Runs "zlib-flate -compress|-uncompress < in > out"; true when it exited 0.
inline bool ZlibFlate(const char* szMode, const std::string& strIn, const std::string& strOut) {
  std::string strCmd =
      std::string("zlib-flate ") + szMode + " < '" + strIn + "' > '" + strOut + "'";
  return system(strCmd.c_str()) == 0;
}

inline bool HaveZlibFlate() {
  return system("command -v zlib-flate > /dev/null 2>&1") == 0;
}

// Runs fn() in a child process whose files may not grow past ullLimit
// bytes (a full disk as the writer sees it: writes fail with EFBIG).
// Returns fn()'s result (0 to 255), or -1 when the child did not exit.
template <class Fn>
int RunWithFileSizeLimit(uint64_t ullLimit, Fn fn) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {static_cast<rlim_t>(ullLimit), static_cast<rlim_t>(ullLimit)};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(250);
    _exit(fn() & 0xFF);
  }
  int nStatus = 0;
  if (pid < 0 || waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus)) return -1;
  return WEXITSTATUS(nStatus);
}

}  // namespace compress_test

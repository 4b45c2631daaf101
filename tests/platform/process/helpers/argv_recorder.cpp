// corvane-argv-recorder: writes the arguments it was started with to
// $CORVANE_ARGV_DIR/<pid>.argv (each argument followed by one NUL byte,
// argv[0] first) and exits with $CORVANE_ARGV_EXIT (default 0) after
// sleeping $CORVANE_ARGV_SLEEP_MS milliseconds (default 0). The file appears
// at once and complete (written to a temporary name, then renamed).
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  const char* szDir = getenv("CORVANE_ARGV_DIR");
  if (szDir != nullptr && *szDir != '\0') {
    std::string strBase = std::string(szDir) + "/" + std::to_string(getpid());
    std::string strTemp = strBase + ".tmp";
    FILE* pf = fopen(strTemp.c_str(), "wbe");
    if (pf == nullptr) return 120;
    for (int i = 0; i < argc; ++i) fwrite(argv[i], 1, std::string(argv[i]).size() + 1, pf);
    if (fclose(pf) != 0) return 121;
    if (rename(strTemp.c_str(), (strBase + ".argv").c_str()) != 0) return 122;
  }
  if (const char* szSleep = getenv("CORVANE_ARGV_SLEEP_MS")) usleep(atoi(szSleep) * 1000);
  const char* szExit = getenv("CORVANE_ARGV_EXIT");
  return szExit != nullptr ? atoi(szExit) : 0;
}

// Test isolation: a private temporary directory and the environment variables
// that relocate every piece of state the system keeps, so tests never touch
// $HOME and can run in parallel; and the whole-file reads and writes the
// tests check their files with.
//
// Threading: construct in the test's main thread before starting workers;
// the environment is process-wide.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane_test {

// Sets an environment variable for the lifetime of the object and restores
// the previous value (or its absence) afterwards.
class ScopedSetEnv {
 public:
  ScopedSetEnv(const char* szName, const std::string& strValue) : strName_(szName) {
    if (const char* szOld = getenv(szName)) old_ = szOld;
    setenv(szName, strValue.c_str(), 1);
  }
  // Removes the variable for the lifetime of the object.
  ScopedSetEnv(const char* szName, std::nullopt_t) : strName_(szName) {
    if (const char* szOld = getenv(szName)) old_ = szOld;
    unsetenv(szName);
  }
  ~ScopedSetEnv() {
    if (old_)
      setenv(strName_.c_str(), old_->c_str(), 1);
    else
      unsetenv(strName_.c_str());
  }
  ScopedSetEnv(const ScopedSetEnv&) = delete;
  ScopedSetEnv& operator=(const ScopedSetEnv&) = delete;

 private:
  std::string strName_;
  std::optional<std::string> old_;
};

// A file's whole content, byte for byte ("" when it cannot be read).
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces a file's content with svData (the file is made when missing).
inline void WriteFile(const std::filesystem::path& path, std::string_view svData) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(svData.data(), static_cast<std::streamsize>(svData.size()));
}

// Makes a folder the current directory for the lifetime of the object and
// goes back to the previous one afterwards.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCurrentDir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
  }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::filesystem::path previous_;  // restored by the destructor
};

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the object goes away.
class TempDir {
 public:
  TempDir() {
    const char* szBase = getenv("TMPDIR");
    std::string strTemplate =
        std::string(szBase && *szBase ? szBase : "/tmp") + "/corvane-test-XXXXXX";
    std::vector<char> buf(strTemplate.begin(), strTemplate.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) abort();
    path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// A private world for one test: registry files, XDG config/data/cache and the
// runtime directory (named events) all live under one temporary directory.
class ScopedCorvaneEnv {
 public:
  ScopedCorvaneEnv()
      : registry_("CORVANE_REGISTRY_DIR", Make("registry")),
        config_("XDG_CONFIG_HOME", Make("config")),
        data_("XDG_DATA_HOME", Make("data")),
        cache_("XDG_CACHE_HOME", Make("cache")),
        runtime_("XDG_RUNTIME_DIR", Make("runtime", 0700)) {}

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path registryDir() const { return dir_.path() / "registry"; }
  std::filesystem::path configHome() const { return dir_.path() / "config"; }
  std::filesystem::path dataHome() const { return dir_.path() / "data"; }
  std::filesystem::path runtimeDir() const { return dir_.path() / "runtime"; }

 private:
  std::string Make(const char* szSub, mode_t mode = 0755) {
    std::filesystem::path p = dir_.path() / szSub;
    std::filesystem::create_directories(p);
    std::filesystem::permissions(p, static_cast<std::filesystem::perms>(mode));
    return p.string();
  }

  TempDir dir_;  // must be constructed before the variables below
  ScopedSetEnv registry_;
  ScopedSetEnv config_;
  ScopedSetEnv data_;
  ScopedSetEnv cache_;
  ScopedSetEnv runtime_;
};

}  // namespace corvane_test

// Loads the system's font configuration on a thread of its own while the
// toolbar does its other start-up work.
//
// Reading the font configuration (the configuration files and the font
// cache) is the largest single step of the window's first text layout, and
// it needs nothing the widget application sets up. FontConfigWarmup starts
// it before the widget application is created, so that it runs beside the
// application's own set-up on another processor; the first use of a font
// then finds the configuration loaded. The configuration loaded is the one
// every later font lookup of the process uses (the library's default, the
// same one the widget toolkit would load), so nothing on screen changes.
//
// Ownership and threading. One object, owned by the GUI thread, which calls
// Start and Wait; the loading thread touches the font library only, never
// the widget toolkit. The destructor waits, so the thread never outlives
// the object.
#pragma once

#include <functional>
#include <thread>

namespace corvane::vantrel {

class FontConfigWarmup {
 public:
  // fnLoad is the loading work (the font library's own initialisation
  // unless a test gives another).
  explicit FontConfigWarmup(std::function<void()> fnLoad = LoadFontConfig);
  FontConfigWarmup(const FontConfigWarmup&) = delete;
  FontConfigWarmup& operator=(const FontConfigWarmup&) = delete;
  // Waits for the loading thread.
  ~FontConfigWarmup();

  // Starts the loading thread; a second call, or a call after Wait, does
  // nothing. When no thread can be started the configuration is loaded at
  // its first use, as without this object.
  void Start();

  // Returns once the loading started by Start has ended (at once when none
  // was started). Call before the first use of a font, so that the two do
  // not load the configuration twice.
  void Wait();

  // Loads the font library's default configuration (once per process).
  static void LoadFontConfig();

 private:
  std::function<void()> fnLoad_;  // the work of the loading thread
  std::thread thread_;            // the loading thread until Wait joins it
  bool bStarted_ = false;         // Start has run once
};

}  // namespace corvane::vantrel

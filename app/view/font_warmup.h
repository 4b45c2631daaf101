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

#include <thread>

class FontConfigWarmup {
 public:
  FontConfigWarmup() = default;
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

  // Whether Start began a loading thread (for tests).
  bool _get_bStarted() const { return bStarted_; }

 private:
  std::thread thread_;     // the loading thread while it may run
  bool bStarted_ = false;  // Start has run once
};

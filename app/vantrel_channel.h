// The tool window's private messages from other processes: which messages
// and command ids the message channel (platform/message_channel.h) passes
// on to the window, and the channel's name.
//
// Accepted: WM_USER+2 (the tray icon's notification), WM_USER+42 to
// WM_USER+48, and WM_COMMAND with a command id of the window (1000 to
// 1014, kCmdUnused excepted) as its whole first parameter. Everything else is
// ignored: other messages could carry pointers or end the window in ways
// the window does not offer to other programs.
//
// Threading: the functions are pure; any thread.
#pragma once

#include <cstdint>

#include "app/view_interface.h"

namespace corvane::vantrel {

// The channel's name: <runtime>/Vantrel.sock.
inline constexpr char kVantrelChannelName[] = "Vantrel";

// True when another process may send (nMsg, wParam) to the tool window.
bool IsRemoteMessage(uint32_t nMsg, uint32_t wParam);

// The second parameter the window gets for an accepted message: a command
// carries no control handle from outside, so WM_COMMAND gets 0; the others
// keep the sender's value.
intptr_t RemoteMessageLParam(uint32_t nMsg, int32_t lParam);

}  // namespace corvane::vantrel

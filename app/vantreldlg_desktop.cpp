// CVantrelDlg: the desktop organiser's entry points (tiling, restoring and
// rotating the other top-level windows). They accept their messages and
// commands and do nothing yet.
#include "app/vantreldlg.h"

void CVantrelDlg::UnclutterDesktop(bool /*bWide*/) {}

void CVantrelDlg::RestoreWindows() {}

void CVantrelDlg::RotateWindows(int32_t /*nBy*/) {}

// The settings dialog: template 101 of this module, driven by DIALOGMsgProc. The procedure keeps
// nothing between messages: what the dialog shows comes from the word it is opened with, and the
// word it returns is read back from the controls when the user presses OK.
//
// The trackbar class comes from the host: the editor initialises the common controls before it
// asks for the settings, so the module calls no common-controls function of its own.
#include "host/entry_points.h"  // the Windows header, which <commctrl.h> needs before it
#include "host/options_word.h"
#include "resource.h"

#include <commctrl.h>

#include <cstdio>

using namespace speexflt;

namespace {

// The host's contract fixes where the dialog procedure is exported.
constexpr WORD kDialogProcedureOrdinal = 20;

void ShowValue(HWND dialog, int label, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
  SetDlgItemTextA(dialog, label, text);
}

int Position(HWND trackbar) { return static_cast<int>(SendMessageA(trackbar, TBM_GETPOS, 0, 0)); }

// Range 0..10 with a tick at every step. The label shows the value as given, so a stored 11..15
// stays visible until the trackbar (which holds at most 10) is moved.
void SetUpTrackbar(HWND dialog, HWND trackbar, int label, int value) {
  SendMessageA(trackbar, TBM_SETRANGEMIN, FALSE, 0);
  SendMessageA(trackbar, TBM_SETRANGEMAX, FALSE, kMaxSetting);
  SendMessageA(trackbar, TBM_SETPOS, TRUE, value);
  for (int tick = 0; tick <= kMaxSetting; ++tick) SendMessageA(trackbar, TBM_SETTIC, 1, tick);
  ShowValue(dialog, label, value);
}

// Any scroll notification, whatever its code: the label follows the thumb.
INT_PTR FollowTrackbar(HWND dialog, HWND trackbar, int label) {
  UpdateWindow(dialog);
  const int position = Position(trackbar);
  ShowValue(dialog, label, position);
  return position;
}

}  // namespace

DWORD WINAPI FilterGetOptions(HWND parent, HINSTANCE module, LONG /*unused1*/, LONG /*unused2*/,
                              LONG /*unused3*/, DWORD options) noexcept {
  const FARPROC entry = GetProcAddress(module, MAKEINTRESOURCEA(kDialogProcedureOrdinal));
  // Without its procedure the dialog could never be ended and the host would hang in it; answer
  // as when the dialog cannot be created.
  if (entry == nullptr) return static_cast<DWORD>(-1);
  const auto procedure = reinterpret_cast<DLGPROC>(reinterpret_cast<void*>(entry));
  if (options == 0) options = kDefaultOptionsWord;
  return static_cast<DWORD>(DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_SETTINGS), parent,
                                            procedure, static_cast<LPARAM>(options)));
}

INT_PTR CALLBACK DIALOGMsgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  const HWND quality = GetDlgItem(dialog, IDC_QUALITY_TRACKBAR);
  const HWND complexity = GetDlgItem(dialog, IDC_COMPLEXITY_TRACKBAR);

  switch (message) {
    case WM_INITDIALOG: {
      // The valid bit is forced: whatever word the host passes, its fields are what is shown.
      const EncoderSettings shown = UnpackOptions(static_cast<OptionsWord>(lParam) | kOptionsValidBit);
      SetUpTrackbar(dialog, quality, IDC_QUALITY_VALUE, shown.quality);
      SetUpTrackbar(dialog, complexity, IDC_COMPLEXITY_VALUE, shown.complexity);
      CheckDlgButton(dialog, IDC_VBR, shown.vbr ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, IDC_VAD, shown.vad ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, IDC_DTX, shown.dtx ? BST_CHECKED : BST_UNCHECKED);
      UpdateWindow(dialog);
      return 1;  // the system focuses the first tab stop, OK
    }

    case WM_HSCROLL: {
      const HWND source = reinterpret_cast<HWND>(lParam);
      if (source == quality) return FollowTrackbar(dialog, quality, IDC_QUALITY_VALUE);
      if (source == complexity) return FollowTrackbar(dialog, complexity, IDC_COMPLEXITY_VALUE);
      return 1;
    }

    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: {
          UpdateWindow(dialog);
          EncoderSettings chosen;
          chosen.quality = Position(quality);
          chosen.complexity = Position(complexity);
          chosen.vbr = IsDlgButtonChecked(dialog, IDC_VBR) != BST_UNCHECKED;
          chosen.vad = IsDlgButtonChecked(dialog, IDC_VAD) != BST_UNCHECKED;
          chosen.dtx = IsDlgButtonChecked(dialog, IDC_DTX) != BST_UNCHECKED;
          const OptionsWord word = PackOptions(chosen);
          EndDialog(dialog, static_cast<INT_PTR>(word));
          return 1;
        }
        case IDCANCEL:
          EndDialog(dialog, 0);
          return 1;
      }
      return 1;

    case WM_CLOSE:
      // Closing the window is a Cancel.
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      return 1;
  }
  return 0;
}

// dialog_host: opens the module's settings dialog through the real DLL and the system's dialog
// manager, case after case, and works it from a second thread as a user would: reads the
// controls, moves the trackbars with the arrow keys, ticks boxes, presses buttons and keys. The
// host thread sits in FilterGetOptions meanwhile, exactly as the editor does, and checks the word
// it returns. Prints one line per case; exits 0 when every case passes.
//
//   dialog_host.exe MODULE.flt [--screenshot READY_FILE DONE_FILE]
//   dialog_host.exe --press BUTTON_ID
//
// With --screenshot, the first case writes the dialog's screen rectangle ("x y width height") to
// READY_FILE once the dialog is painted, and waits for DONE_FILE before it goes on. --press waits
// for the settings dialog of another program (the driver's options command) and presses one of
// its buttons, as a user would.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "resource.h"

namespace {

using GetOptionsFunction = DWORD(WINAPI*)(HWND, HINSTANCE, LONG, LONG, LONG, DWORD);

constexpr DWORD kFailed = 0xFFFFFFFF;  // what DialogBoxParam answers when there is no dialog
constexpr DWORD kDialogWait = 10000;   // ms for the dialog to appear, and to end once told to

// What a user does to the open dialog.
enum class Act { Right, Left, Click, Ok, Enter, Cancel, Escape, CloseCommand, AltF4 };

struct Step {
  Act act;
  int control = 0;  // trackbar or check box
  int times = 1;
};

// What the dialog shows: trackbar positions, the two value labels, the three boxes.
struct View {
  int quality, complexity;
  const char* qualityLabel;
  const char* complexityLabel;
  bool vbr, vad, dtx;
};

struct Case {
  const char* name;
  DWORD word;
  std::optional<View> opens;  // none: no dialog may appear at all
  std::vector<Step> moves;
  std::optional<View> moved;  // what it shows after the moves
  Act finish;
  DWORD result;
  bool withParent = false;      // owned by a window of the host rather than by none
  bool instanceOfHost = false;  // pass the host's own instance instead of the module's
};

const View kDefaults{8, 3, "8", "3", false, false, false};

const std::vector<Case>& Cases() {
  using V = View;
  // clang-format off: one case per block, read as a table.
  static const std::vector<Case> cases = {
      {"host word 0 opens at the defaults, OK returns the default word",
       0,
       kDefaults,
       {},
       {},
       Act::Ok,
       0x80000038},
      {"a word without bit 31 shows its fields",
       0x00000125,
       V{5, 2, "5", "2", true, false, false},
       {},
       {},
       Act::Ok,
       0x80000125},
      {"quality field 15 shows 15, OK packs at most 10",
       0x8000003F,
       V{10, 3, "15", "3", false, false, false},
       {},
       {},
       Act::Ok,
       0x8000003A},
      {"quality 15 gives way to the trackbar once it moves",
       0x0000003F,
       V{10, 3, "15", "3", false, false, false},
       {{Act::Left, IDC_QUALITY_TRACKBAR}},
       V{9, 3, "9", "3", false, false, false},
       Act::Ok,
       0x80000039},
      {"complexity moved to 7 sets its label and leaves quality's",
       0,
       kDefaults,
       {{Act::Right, IDC_COMPLEXITY_TRACKBAR, 4}},
       V{8, 7, "8", "7", false, false, false},
       Act::Ok,
       0x80000078},
      {"ticking VBR, VAD and DTX sets bits 8 to 10",
       0,
       kDefaults,
       {{Act::Click, IDC_VBR}, {Act::Click, IDC_VAD}, {Act::Click, IDC_DTX}},
       V{8, 3, "8", "3", true, true, true},
       Act::Ok,
       0x80000738},
      {"every field at its top, VAD unticked",
       0x800007AA,
       V{10, 10, "10", "10", true, true, true},
       {{Act::Click, IDC_VAD}, {Act::Right, IDC_QUALITY_TRACKBAR, 2}},
       V{10, 10, "10", "10", true, false, true},
       Act::Ok,
       0x800005AA},
      {"Enter presses the default button",
       0x80000125,
       V{5, 2, "5", "2", true, false, false},
       {{Act::Left, IDC_COMPLEXITY_TRACKBAR, 5}},
       V{5, 0, "5", "0", true, false, false},
       Act::Enter,
       0x80000105},
      {"Cancel returns 0 whatever was changed",
       0,
       kDefaults,
       {{Act::Right, IDC_QUALITY_TRACKBAR, 2}, {Act::Click, IDC_VBR}},
       V{10, 3, "10", "3", true, false, false},
       Act::Cancel,
       0},
      {"Escape returns 0",
       0x80000125,
       V{5, 2, "5", "2", true, false, false},
       {},
       {},
       Act::Escape,
       0},
      {"closing the window (SC_CLOSE) returns 0", 0, kDefaults, {}, {}, Act::CloseCommand, 0},
      {"Alt+F4 returns 0",
       0,
       kDefaults,
       {{Act::Click, IDC_DTX}},
       V{8, 3, "8", "3", false, false, true},
       Act::AltF4,
       0},
      {"opens with its client area at 0,0 of its owner's",
       0,
       kDefaults,
       {},
       {},
       Act::Ok,
       0x80000038,
       /*withParent=*/true},
      // The host carries a copy of template 101 but not the procedure, which is looked up by
      // ordinal in the instance given: a dialog there could never be ended.
      {"an instance without the dialog procedure shows no dialog",
       0,
       std::nullopt,
       {},
       {},
       Act::Ok,
       kFailed,
       false,
       /*instanceOfHost=*/true},
  };
  // clang-format on
  return cases;
}

struct Screenshot {
  std::string readyFile, doneFile;
};

// One case's run, shared by the host thread and the watching thread.
struct Run {
  const Case* test;
  DWORD hostThread;
  HMODULE module;
  HWND parent;
  HANDLE returned;  // set once FilterGetOptions has returned
  bool first;       // the first case also checks the layout, and takes the screenshot
  const Screenshot* screenshot;
  std::vector<std::string> failures;

  void Fail(const std::string& what) { failures.push_back(what); }
};

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

struct Search {
  HWND found = nullptr;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM argument) {
  char className[32] = "";
  GetClassNameA(window, className, sizeof className);
  if (std::strcmp(className, "#32770") == 0 && IsWindowVisible(window)) {
    reinterpret_cast<Search*>(argument)->found = window;
    return FALSE;
  }
  return TRUE;
}

// The host thread's visible dialog, once WM_INITDIALOG is over (the dialog shows only then);
// nullptr when the call returns first or nothing appears in time.
HWND WaitForDialog(const Run& run) {
  for (DWORD waited = 0; waited < kDialogWait; waited += 10) {
    Search search;
    EnumThreadWindows(run.hostThread, FindDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    if (WaitForSingleObject(run.returned, 10) == WAIT_OBJECT_0) return nullptr;
  }
  return nullptr;
}

std::string Text(HWND dialog, int id) {
  char text[128] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

LRESULT Ask(HWND dialog, int id, UINT message, WPARAM wParam = 0) {
  return SendMessageA(GetDlgItem(dialog, id), message, wParam, 0);
}

void CheckView(Run& run, HWND dialog, const View& want, const char* when) {
  struct Trackbar {
    const char* name;
    int id, label, position;
    const char* text;
  };
  for (const Trackbar& t : {Trackbar{"quality", IDC_QUALITY_TRACKBAR, IDC_QUALITY_VALUE,
                                     want.quality, want.qualityLabel},
                            Trackbar{"complexity", IDC_COMPLEXITY_TRACKBAR, IDC_COMPLEXITY_VALUE,
                                     want.complexity, want.complexityLabel}}) {
    const int position = static_cast<int>(Ask(dialog, t.id, TBM_GETPOS));
    if (position != t.position)
      run.Fail(std::string(when) + ": " + t.name + " trackbar at " + std::to_string(position) +
               ", not " + std::to_string(t.position));
    if (Text(dialog, t.label) != t.text)
      run.Fail(std::string(when) + ": " + t.name + " label \"" + Text(dialog, t.label) +
               "\", not \"" + t.text + "\"");
  }
  struct Box {
    const char* name;
    int id;
    bool ticked;
  };
  for (const Box& box : {Box{"VBR", IDC_VBR, want.vbr}, Box{"VAD", IDC_VAD, want.vad},
                         Box{"DTX", IDC_DTX, want.dtx}}) {
    const bool ticked = IsDlgButtonChecked(dialog, box.id) == BST_CHECKED;
    if (ticked != box.ticked)
      run.Fail(std::string(when) + ": " + box.name + (ticked ? " ticked" : " clear"));
  }
}

// What every opened dialog must be: its procedure, ranges, ticks, hidden captions, focus,
// banner and place.
void CheckOpening(Run& run, HWND dialog) {
  const auto procedure = GetWindowLongPtrA(dialog, DWLP_DLGPROC);
  const auto ordinal20 =
      reinterpret_cast<LONG_PTR>(GetProcAddress(run.module, MAKEINTRESOURCEA(20)));
  if (procedure != ordinal20) run.Fail("the dialog procedure is not export ordinal 20");

  for (int id : {IDC_QUALITY_TRACKBAR, IDC_COMPLEXITY_TRACKBAR}) {
    const std::string name = id == IDC_QUALITY_TRACKBAR ? "quality" : "complexity";
    if (Ask(dialog, id, TBM_GETRANGEMIN) != 0 || Ask(dialog, id, TBM_GETRANGEMAX) != 10)
      run.Fail(name + " range is not 0..10");
    // The count includes the two end marks a trackbar always draws.
    if (Ask(dialog, id, TBM_GETNUMTICS) != 11 + 2)
      run.Fail(name + " has " + std::to_string(Ask(dialog, id, TBM_GETNUMTICS)) + " tick marks");
    for (int tick = 0; tick < 11; ++tick)
      if (Ask(dialog, id, TBM_GETTIC, tick) != tick)
        run.Fail(name + " tick " + std::to_string(tick) + " is misplaced");
  }
  for (int id : {IDC_QUALITY_MED, IDC_COMPLEXITY_MED})
    if (IsWindowVisible(GetDlgItem(dialog, id))) run.Fail("a \"med\" caption is visible");

  GUITHREADINFO thread = {};
  thread.cbSize = sizeof thread;
  GetGUIThreadInfo(run.hostThread, &thread);
  if (thread.hwndFocus != GetDlgItem(dialog, IDOK)) run.Fail("OK does not have the focus");

  const auto bitmap =
      reinterpret_cast<HBITMAP>(Ask(dialog, IDC_BANNER, STM_GETIMAGE, IMAGE_BITMAP));
  BITMAP banner = {};
  if (bitmap == nullptr || GetObjectA(bitmap, sizeof banner, &banner) == 0 ||
      banner.bmWidth != 128 || banner.bmHeight != 19)
    run.Fail("the banner is not a 128 x 19 bitmap");

  // The template's 0,0 is the owner's client origin, and it places the dialog's client area
  // there (the frame reaches up and left of it). Without an owner the dialog lands on the
  // screen's top left corner.
  POINT want = {0, 0}, got = {0, 0};
  if (run.parent != nullptr) {
    ClientToScreen(run.parent, &want);
    ClientToScreen(dialog, &got);
  } else {
    RECT frame;
    GetWindowRect(dialog, &frame);
    got = {frame.left, frame.top};
  }
  if (got.x != want.x || got.y != want.y)
    run.Fail("opens at " + std::to_string(got.x) + "," + std::to_string(got.y) + ", not at " +
             std::to_string(want.x) + "," + std::to_string(want.y));
}

// Nothing clipped or overlapping at the font the dialog got: every caption fits its control
// (a check box's text beside its box) and no two visible controls overlap.
void CheckLayout(Run& run, HWND dialog) {
  struct Caption {
    int id;
    int besideBox;  // room a check box takes before its text
  };
  const int box = 13 + 4;
  const HDC dc = GetDC(dialog);
  SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
  for (const Caption& caption :
       {Caption{IDC_QUALITY_CAPTION, 0}, Caption{IDC_COMPLEXITY_CAPTION, 0},
        Caption{IDC_QUALITY_MIN, 0}, Caption{IDC_QUALITY_MAX, 0}, Caption{IDC_COMPLEXITY_MIN, 0},
        Caption{IDC_COMPLEXITY_MAX, 0}, Caption{IDC_QUALITY_VALUE, 0},
        Caption{IDC_COMPLEXITY_VALUE, 0}, Caption{IDOK, 0}, Caption{IDCANCEL, 0},
        Caption{IDC_VBR, box}, Caption{IDC_VAD, box}, Caption{IDC_DTX, box}}) {
    const std::string text = caption.id == IDC_QUALITY_VALUE || caption.id == IDC_COMPLEXITY_VALUE
                                 ? "10"  // the widest value
                                 : Text(dialog, caption.id);
    SIZE extent;
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    RECT client;
    GetClientRect(GetDlgItem(dialog, caption.id), &client);
    if (extent.cx + caption.besideBox > client.right || extent.cy > client.bottom)
      run.Fail("\"" + text + "\" needs " + std::to_string(extent.cx + caption.besideBox) + " x " +
               std::to_string(extent.cy) + " pixels, its control has " +
               std::to_string(client.right) + " x " + std::to_string(client.bottom));
  }
  ReleaseDC(dialog, dc);

  std::vector<std::pair<int, RECT>> shown;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    RECT rect;
    GetWindowRect(child, &rect);
    // Controls that abut in dialog units may share a pixel once position and size are each
    // rounded to pixels.
    InflateRect(&rect, -1, -1);
    for (const auto& [id, other] : shown) {
      RECT common;
      if (IntersectRect(&common, &rect, &other))
        run.Fail("controls " + std::to_string(id) + " and " + std::to_string(GetDlgCtrlID(child)) +
                 " overlap");
    }
    shown.emplace_back(GetDlgCtrlID(child), rect);
  }
}

void Key(HWND window, WPARAM key, bool post, bool alt = false) {
  const UINT scan = MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
  const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16) | (alt ? 1L << 29 : 0);
  const LPARAM up = down | (1L << 30) | (1L << 31);
  const UINT downMessage = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
  const UINT upMessage = alt ? WM_SYSKEYUP : WM_KEYUP;
  if (post) {
    PostMessageA(window, downMessage, key, down);
    PostMessageA(window, upMessage, key, up);
  } else {
    SendMessageA(window, downMessage, key, down);
    SendMessageA(window, upMessage, key, up);
  }
}

HWND Focus(const Run& run) {
  GUITHREADINFO thread = {};
  thread.cbSize = sizeof thread;
  GetGUIThreadInfo(run.hostThread, &thread);
  return thread.hwndFocus;
}

void Do(const Run& run, HWND dialog, const Step& step) {
  const HWND control = GetDlgItem(dialog, step.control);
  switch (step.act) {
    case Act::Right:
    case Act::Left:
      // Tab to the trackbar, then the arrow keys: the trackbar moves and notifies the dialog
      // with WM_HSCROLL itself. Sent rather than posted so that each has acted on return.
      SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
      for (int i = 0; i < step.times; ++i)
        Key(control, step.act == Act::Right ? VK_RIGHT : VK_LEFT, false);
      break;
    case Act::Click:
      SendMessageA(control, BM_CLICK, 0, 0);
      break;
    case Act::Ok:
      SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
      break;
    case Act::Cancel:
      SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
      break;
    // Keys for the dialog manager go through the modal loop, as typed keys do.
    case Act::Enter:
      Key(Focus(run), VK_RETURN, true);
      break;
    case Act::Escape:
      Key(Focus(run), VK_ESCAPE, true);
      break;
    case Act::AltF4:
      Key(Focus(run), VK_F4, true, true);
      break;
    case Act::CloseCommand:
      PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
  }
}

void WriteFileText(const std::string& path, const std::string& text) {
  // Written aside and renamed, so that the reader never sees half of it.
  const std::string partial = path + ".partial";
  if (FILE* file = std::fopen(partial.c_str(), "w")) {
    std::fputs(text.c_str(), file);
    std::fclose(file);
    MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
}

void TakeScreenshot(Run& run, HWND dialog) {
  // The dialog is the active window, but with no window manager in the virtual display no one
  // tells its frame so; it would show an inactive caption.
  SendMessageA(dialog, WM_NCACTIVATE, TRUE, 0);
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
  Sleep(500);  // let the painting reach the display
  RECT frame;
  GetWindowRect(dialog, &frame);
  WriteFileText(run.screenshot->readyFile, std::to_string(frame.left) + " " +
                                               std::to_string(frame.top) + " " +
                                               std::to_string(frame.right - frame.left) + " " +
                                               std::to_string(frame.bottom - frame.top) + "\n");
  for (int waited = 0;
       GetFileAttributesA(run.screenshot->doneFile.c_str()) == INVALID_FILE_ATTRIBUTES;
       waited += 50) {
    if (waited > 30000) {
      run.Fail("nobody took the screenshot");
      return;
    }
    Sleep(50);
  }
}

DWORD WINAPI Watch(void* argument) {
  Run& run = *static_cast<Run*>(argument);
  const Case& test = *run.test;
  const HWND dialog = WaitForDialog(run);
  if (!test.opens) {
    if (dialog != nullptr) {
      run.Fail("a dialog appeared");
      EndDialog(dialog, 0);
    }
    return 0;
  }
  if (dialog == nullptr) {
    run.Fail("no dialog appeared");
    return 0;
  }
  CheckOpening(run, dialog);
  CheckView(run, dialog, *test.opens, "on opening");
  if (run.first) CheckLayout(run, dialog);
  if (run.first && run.screenshot != nullptr) TakeScreenshot(run, dialog);
  for (const Step& step : test.moves) Do(run, dialog, step);
  if (test.moved) CheckView(run, dialog, *test.moved, "after the moves");
  Do(run, dialog, Step{test.finish});
  if (WaitForSingleObject(run.returned, kDialogWait) != WAIT_OBJECT_0) {
    run.Fail("the dialog did not end");
    // Ends it from outside, so that the remaining cases still run.
    EndDialog(dialog, static_cast<INT_PTR>(kFailed));
  }
  return 0;
}

// --press: the dialog belongs to another process; buttons answer BM_CLICK across processes.
int Press(int button) {
  for (DWORD waited = 0; waited < kDialogWait; waited += 50) {
    const HWND dialog = FindWindowA("#32770", "Speex speech codec - settings");
    if (dialog != nullptr && IsWindowVisible(dialog)) {
      SendMessageA(GetDlgItem(dialog, button), BM_CLICK, 0, 0);
      return 0;
    }
    Sleep(50);
  }
  std::fprintf(stderr, "dialog_host: no settings dialog appeared\n");
  return 1;
}

HWND MakeParent() {
  return CreateWindowExA(0, "STATIC", "dialog_host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 150, 100,
                         320, 240, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--press") == 0) return Press(std::atoi(argv[2]));
  if (argc != 2 && !(argc == 5 && std::strcmp(argv[2], "--screenshot") == 0)) {
    std::fprintf(stderr,
                 "usage: dialog_host MODULE.flt [--screenshot READY_FILE DONE_FILE]\n"
                 "       dialog_host --press BUTTON_ID\n");
    return 2;
  }
  std::optional<Screenshot> screenshot;
  if (argc == 5) screenshot = Screenshot{argv[3], argv[4]};

  // As the editor does before it loads its modules: the module's trackbars rely on it.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  const HMODULE module = LoadLibraryA(argv[1]);
  if (module == nullptr) {
    std::fprintf(stderr, "dialog_host: cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  const auto getOptions = reinterpret_cast<GetOptionsFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "FilterGetOptions")));
  if (getOptions == nullptr) {
    std::fprintf(stderr, "dialog_host: %s has no entry point FilterGetOptions\n", argv[1]);
    return 1;
  }

  int failed = 0;
  bool first = true;
  for (const Case& test : Cases()) {
    Run run{&test,
            GetCurrentThreadId(),
            module,
            nullptr,
            CreateEventA(nullptr, TRUE, FALSE, nullptr),
            first,
            screenshot ? &*screenshot : nullptr,
            {}};
    first = false;
    if (test.withParent) run.parent = MakeParent();
    const HANDLE watcher = CreateThread(nullptr, 0, Watch, &run, 0, nullptr);
    const HINSTANCE instance = test.instanceOfHost ? GetModuleHandleA(nullptr) : module;
    const DWORD result = getOptions(run.parent, instance, 0, 0, 0, test.word);
    SetEvent(run.returned);
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    CloseHandle(run.returned);
    if (run.parent != nullptr) DestroyWindow(run.parent);

    if (result != test.result) run.Fail("returned " + Hex(result) + ", not " + Hex(test.result));
    if (run.failures.empty()) {
      std::printf("ok   %s\n", test.name);
    } else {
      ++failed;
      std::printf("FAIL %s\n", test.name);
      for (const std::string& failure : run.failures) std::printf("       %s\n", failure.c_str());
    }
    std::fflush(stdout);
  }
  std::printf("%d of %zu cases failed\n", failed, Cases().size());
  FreeLibrary(module);
  return failed == 0 ? 0 : 1;
}

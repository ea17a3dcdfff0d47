/*
 * Runs the main window of the add-in on Win32: it creates the frame, menus and child controls,
 * turns window messages into calls on form_, tree_ and list_, and carries out the menu commands.
 * Layout and the wording of the colour key come from form_ in twips; the code here turns them into
 * pixels and draws. Changes to the tree reach the screen through SyncTree, and progress values
 * through ShowProgressSteps, both held back so that a long report is not slowed by painting. A
 * thread hook supplies the accelerators, since the message loop belongs to the host. The object
 * lives as long as its window: destroying either one ends the other, and WM_NCDESTROY and the
 * destructor share that work through window_ and the window's user data.
 */
#include "window/win32/fplixo.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <thread>

#include <commctrl.h>

#include "window/finally.h"
#include "window/win32/artwork.h"
#include "window/win32/clipboard.h"
#include "window/win32/desktop_services.h"
#include "window/win32/ffind.h"
#include "window/win32/mapi.h"
#include "window/win32/text.h"
#include "window/window_services.h"

namespace plixo::win32 {
namespace {

constexpr int kClientWidth = PlixoForm::kClientWidth;  // twips
constexpr int kClientHeight = PlixoForm::kClientHeight;
constexpr COLORREF kWindowBack = PlixoForm::kWindowBack;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr wchar_t kPanelClass[] = L"PlixoColorkeyPanel";

// Indexed by Slot, so the order follows the Control enumerators; a new control needs an entry here
// as well.
constexpr int kIds[7] = {1001, 1002, 1003, 1004, 1005, 1006, 1007};

// The enumerators have to run from 0 without gaps, because the result indexes both kIds and
// controls_.
size_t Slot(Control c) { return static_cast<size_t>(c); }

/// The windows of this thread whose accelerators the message hook translates.
std::set<fPlixo*>& LiveWindows() {
  // The constructor inserts a window once it is fully built, and the destructor takes it out
  // before anything else, so the hook does not meet a half-made object.
  static std::set<fPlixo*> windows;
  return windows;
}
// One hook serves every window in the set: the first window installs it and the last one to go
// removes it.
HHOOK keyHook = nullptr;

/// The add-in runs inside the environment's message loop, which knows nothing of the
/// window's accelerators: a hook on the thread's messages translates them.
LRESULT CALLBACK MessageHook(int code, WPARAM wParam, LPARAM lParam) {
  // A message that is only peeked at (PM_NOREMOVE) comes round again; acting on it here as well
  // would run its command twice.
  if (code == HC_ACTION && wParam == PM_REMOVE) {
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) {
      const HWND root = GetAncestor(msg->hwnd, GA_ROOT);
      for (fPlixo* window : LiveWindows()) {
        // The root window is compared because the key message is addressed to the control with the
        // focus, usually the tree. A window disabled by a modal dialog or a running command gets
        // no accelerators.
        if (window->Handle() == root && IsWindowEnabled(root) &&
            TranslateAcceleratorW(root, window->Accelerators(), msg)) {
          // The host's loop still dispatches this message, so it is blanked to keep the key from
          // being handled a second time. The command has already run inside TranslateAcceleratorW,
          // and Ctrl+Q may have deleted the window and erased it from the set being walked; the
          // break leaves before the loop takes another step.
          msg->message = WM_NULL;
          break;
        }
      }
    }
  }
  return CallNextHookEx(keyHook, code, wParam, lParam);
}

/// The user's short date and time, as the system's locale writes them.
std::string UserDateTime() {
  wchar_t date[128] = {}, time[128] = {};
  // A null time means the current local time, and a null picture means the locale's own format.
  GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, 128);
  GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, time, 128);
  return Narrow(date) + " " + Narrow(time);
}

/// The size message with the user's grouping and decimal characters.
std::string UserSizeMessage(const std::string& path, std::uintmax_t bytes) {
  wchar_t grouping[8] = {}, decimal[8] = {};
  // GetLocaleInfoW returns 0 on failure; the comma and the point below then stand in.
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, grouping, 8) == 0) grouping[0] = L',';
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, 8) == 0) decimal[0] = L'.';
  // Out here the name means the free function with four arguments, not the member
  // fPlixo::SizeMessage.
  return SizeMessage(path, bytes, Narrow(grouping), Narrow(decimal));
}

}  // namespace

int ControlId(Control control) { return kIds[Slot(control)]; }

// Finds the module that contains this very function, which in an add-in is the DLL and not the
// host's executable. The reference count stays as it was, so the handle must not be freed. Window
// classes are registered under this handle and the windows are created with it.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// The caller owns the returned font and deletes it; null when the system could not make one. With
// fixedPitchStandIn the font is selected once to see which face the system really gives.
HFONT MakeFont(const std::string& face, double points, bool bold, bool fixedPitchStandIn) {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  LOGFONTW font{};
  // A negative height asks for the character height without the internal leading. At 96 dpi, 9
  // points give 9 * 96 / 72 = 12, so -12; 8.25 points give -11.
  font.lfHeight = -static_cast<LONG>(std::lround(points * dpi / 72.0));
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  const std::wstring name = Widen(face);
  // Copies at most 31 characters; the zeroed structure supplies the terminator when the name is
  // longer.
  wcsncpy(font.lfFaceName, name.c_str(), LF_FACESIZE - 1);
  HFONT made = CreateFontIndirectW(&font);
  if (made != nullptr && fixedPitchStandIn) {
    // A face that the system lacks gets the mapper's stand-in, which is proportional unless
    // the pitch is asked for.
    wchar_t got[LF_FACESIZE] = {};
    HGDIOBJ old = SelectObject(screen, made);
    GetTextFaceW(screen, LF_FACESIZE, got);
    SelectObject(screen, old);
    if (lstrcmpiW(got, font.lfFaceName) != 0) {
      font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
      // If the second font cannot be made, the first is kept, so the caller still gets a usable
      // one.
      if (HFONT fixed = CreateFontIndirectW(&font)) {
        DeleteObject(made);
        made = fixed;
      }
    }
  }
  ReleaseDC(nullptr, screen);
  return made;
}

// The 27 weights add up to 1000, so the weighted sum divided by 1000 is a width in pixels. The 500
// rounds to the nearest pixel: a sum of 6499 gives 6, and 6500 gives 7.
int AverageCharWidth(HFONT font) {
  // Weights per thousand of 'a' to 'z', then the blank: the average of running text, as
  // the other front end measures it (a font's own average may count every glyph).
  static constexpr int kWeights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3,  6,  35, 20, 56,
                                       56, 17, 4,  49, 56,  71, 31, 10, 18, 3,  18, 2,  166};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  INT widths[26] = {};
  INT blank = 0;
  GetCharWidth32W(dc, L'a', L'z', widths);
  GetCharWidth32W(dc, L' ', L' ', &blank);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  long sum = kWeights[26] * blank;
  for (int i = 0; i < 26; ++i) sum += kWeights[i] * widths[i];
  return static_cast<int>((sum + 500) / 1000);
}

// Runs its body once however many windows are made; the class procedures are static members that
// find their object through the window's user data.
void RegisterWindowClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSEXW main{};
  main.cbSize = sizeof main;
  // A change of width or height invalidates the whole client area, not just the newly uncovered
  // strip.
  main.style = CS_HREDRAW | CS_VREDRAW;
  main.lpfnWndProc = &fPlixo::WindowProc;
  main.hInstance = ThisModule();
  main.hIcon = WindowIcon();
  main.hIconSm = SmallIcon();
  main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  main.hbrBackground = nullptr;  // painted in the window's own colour
  main.lpszClassName = fPlixo::kClassName;
  RegisterClassExW(&main);
  WNDCLASSEXW panel{};
  panel.cbSize = sizeof panel;
  panel.lpfnWndProc = &fPlixo::PanelProc;
  panel.hInstance = ThisModule();
  panel.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  panel.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  panel.lpszClassName = kPanelClass;
  RegisterClassExW(&panel);
}

// Fonts, logo and menu are made before the window, because CreateWindowExW sends WM_CREATE before
// it returns and BuildControls already uses them there. Null services mean the real desktop.
fPlixo::fPlixo(WindowServices* services) : services_(services != nullptr ? services : &Desktop()) {
  RegisterWindowClasses();
  HDC screen = GetDC(nullptr);
  dpiX_ = GetDeviceCaps(screen, LOGPIXELSX);
  dpiY_ = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  backBrush_ = CreateSolidBrush(kWindowBack);
  formFont_ = MakeFont("MS Sans Serif", 8, false);
  dirtyFont_ = MakeFont("MS Sans Serif", 8.25, true);
  panelFont_ = MakeFont("Arial", 9, true);
  treeFont_ = MakeFont(treeFace_, treePoints_, false, true);
  logo_ = MakeBitmap(ZarnoLogo(), kWindowBack);
  menu_ = BuildMenus();
  // The keys send the same command numbers as the menu entries, so both end in the same WM_COMMAND
  // cases of OnMessage.
  ACCEL keys[] = {{FCONTROL | FVIRTKEY, 'Q', kMnuClose}, {FCONTROL | FVIRTKEY, 'F', kMnuFind}};
  accelerators_ = CreateAcceleratorTableW(keys, 2);

  // Client area of the design size, centred on the screen's work area.
  RECT frame{0, 0, TwipsToPixels(kClientWidth, dpiX_), TwipsToPixels(kClientHeight, dpiY_)};
  // Allows for a menu bar of one line; SetClientSizeTwips corrects the size below if the bar needs
  // more.
  AdjustWindowRectEx(&frame, kStyle, TRUE, 0);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  // While this is set, WM_NCDESTROY does not delete the object: a failed creation would otherwise
  // free it in the middle of its own constructor.
  constructing_ = true;
  // The last argument travels to WM_NCCREATE, where WindowProc stores the handle in window_; that
  // is why the return value is not used.
  CreateWindowExW(0, kClassName, Widen(kCaption).c_str(), kStyle, work.left + (work.right - work.left - w) / 2,
                  work.top + (work.bottom - work.top - h) / 2, w, h, nullptr, menu_, ThisModule(), this);
  constructing_ = false;
  // The menu bar may be higher than one line; the client area is what counts.
  SetClientSizeTwips(kClientWidth, kClientHeight);
  RECT placed{};
  GetWindowRect(window_, &placed);
  // Centres a second time, since the step above may have changed the outer size.
  SetWindowPos(window_, nullptr, work.left + (work.right - work.left - (placed.right - placed.left)) / 2,
               work.top + (work.bottom - work.top - (placed.bottom - placed.top)) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(WindowIcon()));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(SmallIcon()));
  LiveWindows().insert(this);
  // Installed for this thread only, so no module handle is needed.
  if (keyHook == nullptr) keyHook = SetWindowsHookExW(WH_GETMESSAGE, &MessageHook, nullptr, GetCurrentThreadId());
  Form_Load();
}

// Reached in two ways: from WM_NCDESTROY, with window_ already null, or by deleting the object
// while its window still stands, which then has to be destroyed here.
fPlixo::~fPlixo() {
  LiveWindows().erase(this);
  if (LiveWindows().empty() && keyHook != nullptr) {
    UnhookWindowsHookEx(keyHook);
    keyHook = nullptr;
  }
  // A listing copied and not pasted yet is made now, while this module's code is there
  // to make it.
  if (LiveWindows().empty()) SettleClipboardOffer();
  if (window_ != nullptr) {
    const HWND window = window_;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);  // no self-deletion from here on
    // With the user data cleared, WM_DESTROY no longer reaches OnMessage, so the unloading it
    // would have done happens here.
    if (!form_.Unloaded()) Form_Unload();
    DestroyWindow(window);
  }
  // Comes after DestroyWindow because the controls use these fonts until they are gone. menu_ is
  // not in the list: a menu attached to a window is destroyed with it.
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(backBrush_), static_cast<HGDIOBJ>(formFont_),
                    static_cast<HGDIOBJ>(dirtyFont_), static_cast<HGDIOBJ>(panelFont_),
                    static_cast<HGDIOBJ>(treeFont_), static_cast<HGDIOBJ>(logo_)}) {
    if (o != nullptr) DeleteObject(o);
  }
  if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
}

// Each popup belongs to the bar once appended, and the bar to the window that gets it. The text
// after a tab is only shown; the keys themselves are in the accelerator table of the constructor,
// so the two have to be changed together.
HMENU fPlixo::BuildMenus() {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, kMnuSave, L"Save");
  AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(file, MF_STRING, kMnuClose, L"Close\tCtrl+Q");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"File");
  HMENU plixo = CreatePopupMenu();
  AppendMenuW(plixo, MF_STRING, kMnuCopy, L"Copy to Clipboard");
  AppendMenuW(plixo, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(plixo, MF_STRING, kMnuExpand, L"Expand all");
  AppendMenuW(plixo, MF_STRING, kMnuCollapse, L"Collapse all");
  AppendMenuW(plixo, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(plixo, MF_STRING, kMnuFind, L"Find...\tCtrl+F");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(plixo), L"Plixo");
  HMENU help = CreatePopupMenu();
  AppendMenuW(help, MF_STRING, kMnuAbout, L"About");
  AppendMenuW(help, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(help, MF_STRING, kMnuMail, L"Send Me Mail");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"?");
  return bar;
}

// Called from WM_CREATE. The controls start at a nominal 10 by 10 pixels in the corner, and
// PlaceAll puts them in their places right afterwards.
void fPlixo::BuildControls() {
  const HINSTANCE module = ThisModule();
  // Makes one child and records its handle. A child without WS_VISIBLE starts hidden, as the
  // progress bar and the logo do. The object pointer passed along is read by PanelProc; the
  // system's own classes ignore it.
  auto child = [&](Control c, DWORD exStyle, const wchar_t* cls, const wchar_t* text, DWORD style) {
    HWND h = CreateWindowExW(exStyle, cls, text, WS_CHILD | style, 0, 0, 10, 10, window_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(c))), module, this);
    controls_[Slot(c)] = h;
    return h;
  };
  // In tab order; the tree is first and has the focus when the window opens.
  list_.Create(window_, ControlId(Control::tvwRef));
  controls_[Slot(Control::tvwRef)] = list_.Handle();
  list_.SetFont(treeFont_);
  list_.SetActivatedHandler([this](NodeIndex node) {
    // Without a handler, activating a node does nothing, not even raise the window.
    if (!onNodeActivated_) return;
    onNodeActivated_(node);
    // Going to the code raises the owner's window; this one stays above it, while the
    // code window keeps the keyboard.
    if (window_ != nullptr && IsWindowVisible(window_) && !IsIconic(window_)) {
      SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  });

  HWND lbl = child(Control::lbl, 0, L"STATIC", L"Color Key", WS_VISIBLE | SS_LEFT | SS_NOPREFIX);
  SendMessageW(lbl, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_), FALSE);
  // Disabled, so the mouse goes through to the main window, which passes it on to the tooltip.
  child(Control::picColorkey, WS_EX_STATICEDGE, kPanelClass, L"", WS_VISIBLE | WS_DISABLED);
  HWND pgb = child(Control::pgb, 0, PROGRESS_CLASSW, L"", 0);
  // The bar counts in the units that ProgressSteps returns, finer than the progress value by
  // kProgressScale, so it can move by less than one whole value.
  SendMessageW(pgb, PBM_SETRANGE32, 0, kProgressMax * PlixoForm::kProgressScale);
  HWND loading = child(Control::lblLoading, 0, L"STATIC", L"", WS_VISIBLE | SS_LEFT | SS_NOPREFIX);
  SendMessageW(loading, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_), FALSE);
  HWND dirty = child(Control::lblDirty, 0, L"STATIC", L"Save your Project", WS_VISIBLE | SS_LEFT | SS_NOPREFIX);
  SendMessageW(dirty, WM_SETFONT, reinterpret_cast<WPARAM>(dirtyFont_), FALSE);
  // Being owner-drawn, it makes Windows send WM_DRAWITEM to the parent, where OnMessage paints
  // logo_.
  child(Control::imgZarno, 0, L"STATIC", L"", SS_OWNERDRAW);  // the logo in a black line

  // The panel's tooltip, on the window's area under it (a disabled panel gets no mouse).
  // OnMessage relays the mouse to it (the tooltip's own subclassing would cost three calls
  // to the window server under Wine on each of the window's messages).
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, module, nullptr);
  TOOLINFOW tool{};
  // The shorter V1 size leaves out the structure's last field; common controls before version 6
  // refuse the larger one, and the tooltip would then have no tool.
  tool.cbSize = TTTOOLINFOW_V1_SIZE;
  // No TTF_IDISHWND either, so the uId below is a plain number and the tool is a rectangle in the
  // window's client area. That rectangle is empty until Place sends it with the same hwnd and uId.
  tool.uFlags = 0;
  tool.hwnd = window_;
  tool.uId = 1;
  tool.lpszText = const_cast<wchar_t*>(L"Color Key");
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// ---------------------------------------------------------------- geometry

HWND fPlixo::ControlHandle(Control control) const { return controls_[Slot(control)]; }

// Moves one control to the rectangle that form_ holds for it; the two fixed captions may come out
// wider than that, and the colour key takes its tooltip area along.
void fPlixo::Place(Control control) {
  HWND h = controls_[Slot(control)];
  // A control that does not exist is left out, and the others are still placed.
  if (h == nullptr) return;
  const TwipRect& r = form_.Twips(control);
  int width = TwipsToPixels(r.width, dpiX_);
  if (control == Control::lbl || control == Control::lblDirty) {
    // A fixed caption is never cut: the stand-in faces may run wider than the faces the
    // design was measured with.
    wchar_t text[64] = {};
    const int n = GetWindowTextW(h, text, 64);
    HDC dc = GetDC(h);
    // A fresh device context has the system font selected, so the control's own font is put in for
    // the measuring and taken out again before the release.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text, n, &size);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    width = std::max<int>(width, size.cx);
  }
  SetWindowPos(h, nullptr, TwipsToPixels(r.left, dpiX_), TwipsToPixels(r.top, dpiY_), width,
               TwipsToPixels(r.height, dpiY_), SWP_NOZORDER | SWP_NOACTIVATE);
  if (control == Control::picColorkey && tooltip_ != nullptr) {
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V1_SIZE;
    tool.hwnd = window_;
    tool.uId = 1;
    GetWindowRect(h, &tool.rect);
    // The tooltip expects client coordinates of its hwnd, while GetWindowRect gives screen ones;
    // the count 2 converts both corners of the rectangle.
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&tool.rect), 2);
    SendMessageW(tooltip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// Relies on the enumerators running from 0 to kControlCount - 1.
void fPlixo::PlaceAll() {
  for (int i = 0; i < kControlCount; ++i) Place(static_cast<Control>(i));
}

int fPlixo::ScaleWidth() const {
  RECT r{};
  GetClientRect(window_, &r);
  // A client rectangle starts at 0, so its right edge is the width.
  return PixelsToTwips(r.right, dpiX_);
}

int fPlixo::ScaleHeight() const {
  RECT r{};
  GetClientRect(window_, &r);
  return PixelsToTwips(r.bottom, dpiY_);
}

// Measures what frame and menu add to the client area and asks for the wanted size plus that. If
// the outer width is 516 and the client width 500, the frame takes 16, and a wanted 600 pixels
// needs an outer 616.
void fPlixo::SetClientSizeTwips(int width, int height) {
  RECT outer{}, inner{};
  GetWindowRect(window_, &outer);
  GetClientRect(window_, &inner);
  const int extraW = (outer.right - outer.left) - inner.right;
  const int extraH = (outer.bottom - outer.top) - inner.bottom;
  SetWindowPos(window_, nullptr, 0, 0, TwipsToPixels(width, dpiX_) + extraW, TwipsToPixels(height, dpiY_) + extraH,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A menu bar that wraps at the new width changes the client area once more.
  GetWindowRect(window_, &outer);
  GetClientRect(window_, &inner);
  const int wantH = TwipsToPixels(height, dpiY_);
  // With 400 pixels wanted and a menu line of 20 newly wrapped, the client area has 380, so the
  // outer height grows by the missing 20. A minimised or maximised window keeps the size its state
  // gives it.
  if (inner.bottom != wantH && !IsIconic(window_) && !IsZoomed(window_)) {
    SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top + wantH - inner.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// ---------------------------------------------------------------- members

void fPlixo::Colorkey(int index, const std::string& label) { form_.SetColorkey(index, label); }

void fPlixo::ResetColorKey() { form_.ResetColorKey(); }

void fPlixo::SetAnalysisFailure(const std::string& why) {
  form_.SetAnalysisFailure(why);
  // The partial tree as far as it got, and the panel that says why it ends there.
  if (why.empty()) {
    // With the failure cleared, only the panel's text can have changed, and it is redrawn only if
    // it did.
    Form_Paint();
  } else {
    // Goes further than Form_Paint: it also loads the tree into the list without waiting for the
    // interval, and paints before it returns.
    Repaint();
  }
}

// ---------------------------------------------------------------- events

void fPlixo::Form_Load() { form_.Load(dpiX_, dpiY_); }

void fPlixo::Form_Resize() {
  // form_ works out the rectangles from the client size in twips, and the callback moves the real
  // control, so the arithmetic stays free of Win32.
  form_.Resize(ScaleWidth(), ScaleHeight(), WindowState(), [this](Control c) { Place(c); });
}

// Draws nothing itself: it arranges the colour key's text for the metrics of the panel's font and
// leaves the result in pieces_, which PaintPanel draws when the panel gets its own WM_PAINT.
void fPlixo::Form_Paint() {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, panelFont_);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  std::vector<DrawnPiece> pieces = form_.ArrangeColorkey(metrics.tmHeight, AverageCharWidth(panelFont_));
  // Runs with every WM_PAINT of the main window, so an unchanged arrangement must not invalidate
  // the panel again.
  if (pieces == pieces_) return;
  pieces_ = std::move(pieces);
  if (HWND panel = controls_[Slot(Control::picColorkey)]) InvalidateRect(panel, nullptr, TRUE);
}

// Draws from pieces_ alone and changes nothing, so it can run at whatever time the panel needs
// painting.
void fPlixo::PaintPanel(HWND panel) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(panel, &paint);
  RECT r{};
  GetClientRect(panel, &r);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HGDIOBJ old = SelectObject(dc, panelFont_);
  SetBkMode(dc, TRANSPARENT);
  for (const DrawnPiece& piece : pieces_) {
    SetTextColor(dc, piece.color);
    const std::wstring text = Widen(piece.text);
    TextOutW(dc, piece.x, piece.y, text.c_str(), static_cast<int>(text.size()));
  }
  SelectObject(dc, old);
  EndPaint(panel, &paint);
}

void fPlixo::Form_Unload() { form_.Unload(); }

// ---------------------------------------------------------------- messages

LRESULT CALLBACK fPlixo::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The first message to carry the object pointer. Messages that arrive earlier, such as
  // WM_GETMINMAXINFO, find no user data and get the default handling below.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<fPlixo*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    // Set here and not after CreateWindowExW, because WM_CREATE already needs it for making the
    // children.
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<fPlixo*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  // The last message a window gets, so the object can go. With window_ set to null, the destructor
  // knows that there is no window left to destroy.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    if (self->constructing_) return DefWindowProcW(window, message, wParam, lParam);  // creation failed
    // Moved out first, since the member dies with the object. The handler then runs after the
    // deletion and must not use the window object any more; from there on only locals are touched.
    std::function<void()> destroyed = std::move(self->onDestroyed_);
    delete self;
    if (destroyed) destroyed();
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return self->OnMessage(message, wParam, lParam);
}

LRESULT CALLBACK fPlixo::PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
  }
  // The panel keeps a pointer to the main window's object and does not own it.
  auto* self = reinterpret_cast<fPlixo*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_PAINT && self != nullptr) {
    self->PaintPanel(window);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT fPlixo::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      // The tooltip only gets to see the message; the break leads on to the second switch, so the
      // window still handles it normally.
      RelayMouse(tooltip_, window_, message, wParam, lParam);
      break;
    default:
      break;
  }
  switch (message) {
    case WM_CREATE:
      BuildControls();
      PlaceAll();
      return 0;
    case WM_SIZE:
      // A size message that comes before the list exists has nothing to lay out; WM_CREATE places
      // the controls itself.
      if (list_.Handle() != nullptr) Form_Resize();
      return 0;
    case WM_ERASEBKGND: {
      RECT r{};
      GetClientRect(window_, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, backBrush_);
      // Nonzero tells Windows that the background is done; the class has no brush of its own.
      return 1;
    }
    case WM_PAINT: {
      Form_Paint();
      PAINTSTRUCT paint;
      // The empty pair marks the area as painted; without it Windows would send WM_PAINT again and
      // again. The background comes from WM_ERASEBKGND and the rest from the children.
      BeginPaint(window_, &paint);
      EndPaint(window_, &paint);
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, RGB(0, 0, 0));
      SetBkMode(dc, TRANSPARENT);
      // The returned brush fills the label's background, so the captions blend into the window's
      // colour.
      return reinterpret_cast<LRESULT>(backBrush_);
    }
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (list_.Notify(*reinterpret_cast<const NMHDR*>(lParam), result)) return result;
      break;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlType == ODT_LISTVIEW) {
        list_.Draw(*item);
        return TRUE;
      }
      if (item->CtlType == ODT_STATIC && item->hwndItem == controls_[Slot(Control::imgZarno)]) {
        DrawFramedPicture(*item, logo_, kWindowBack);
        return TRUE;
      }
      break;
    }
    case WM_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (item->CtlType == ODT_LISTVIEW) {
        list_.Measure(*item);
        return TRUE;
      }
      break;
    }
    case WM_COMMAND:
      // Menu entries and accelerators send 0 here, while a control's notification carries its
      // window handle and goes on to the default handling.
      if (lParam == 0) {
        switch (LOWORD(wParam)) {
          case kMnuSave: mnuSave_Click(); return 0;
          // The object may be deleted when this call comes back, so nothing but the return follows
          // it.
          case kMnuClose: mnuClose_Click(); return 0;
          case kMnuCopy: mnuCopy_Click(); return 0;
          case kMnuExpand: mnuExpand_Click(); return 0;
          case kMnuCollapse: mnuCollapse_Click(); return 0;
          case kMnuFind: mnuFind_Click(); return 0;
          case kMnuAbout: mnuAbout_Click(); return 0;
          case kMnuMail: mnuMail_Click(); return 0;
          default: break;
        }
      }
      break;
    case WM_SETFOCUS:
      // The frame has no use for the keyboard itself and hands the focus on to the tree.
      FocusTree();
      return 0;
    case WM_SETCURSOR:
      // A child's default handling asks its parent first, so this covers the controls that leave
      // the message to it too. TRUE ends the matter; otherwise the class cursor would replace the
      // hourglass.
      if (ScreenBusy()) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // A disabled window is in the middle of a command that holds on to it.
      if (!IsWindowEnabled(window_)) return 0;
      if (!form_.Unloaded()) Form_Unload();
      // Unloading comes first, while the controls still exist. This call sends WM_DESTROY and
      // WM_NCDESTROY, and the second deletes the object, so no member may be used after it.
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      // Catches a window destroyed without WM_CLOSE, for example along with the owner set by
      // SetOwnerWindow. After a normal close the form is already unloaded.
      if (!form_.Unloaded()) Form_Unload();
      break;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void fPlixo::FocusTree() {
  // SetFocus is tried only when the tree can take it: a disabled window, a hidden window or a tree
  // hidden by SetTreeVisible leaves the focus where it is.
  if (window_ != nullptr && IsWindowEnabled(window_) && IsWindowVisible(list_.Handle())) SetFocus(list_.Handle());
}

// ---------------------------------------------------------------- opener

void fPlixo::SetDirtyVisible(bool visible) {
  ::ShowWindow(controls_[Slot(Control::lblDirty)], visible ? SW_SHOWNA : SW_HIDE);
}

bool fPlixo::DirtyVisible() const {
  // Reads the label's own style bit. IsWindowVisible would also ask about the parents and say no
  // whenever the main window is hidden.
  return (GetWindowLongW(controls_[Slot(Control::lblDirty)], GWL_STYLE) & WS_VISIBLE) != 0;
}

// 0 is normal, 1 minimised and 2 maximised. While the window is hidden the answer is the state it
// will open in.
int fPlixo::WindowState() const {
  if (window_ == nullptr || !IsWindowVisible(window_)) return pendingState_;
  if (IsIconic(window_)) return 1;
  if (IsZoomed(window_)) return 2;
  return 0;
}

void fPlixo::SetWindowState(int state) {
  if (state < 0 || state > 2) return;  // not a window state
  if (!IsWindowVisible(window_)) {
    // Only remembered, since a ShowWindow call here would make the hidden window appear;
    // fPlixo::ShowWindow applies it.
    pendingState_ = state;
    return;
  }
  switch (state) {
    case 0:
      // Normal, also for a minimised window that was maximised before (the first
      // restore brings that one back maximised).
      if (IsIconic(window_)) ::ShowWindow(window_, SW_RESTORE);
      if (IsZoomed(window_)) ::ShowWindow(window_, SW_RESTORE);
      break;
    case 1: ::ShowWindow(window_, SW_MINIMIZE); break;
    case 2: ::ShowWindow(window_, SW_MAXIMIZE); break;
    default: break;
  }
}

void fPlixo::BringToTop() {
  BringWindowToTop(window_);
  SetForegroundWindow(window_);
}

void fPlixo::SetEnabled(bool enabled) {
  // Disabling also makes WM_CLOSE, and with it Close and Ctrl+Q, do nothing until the window is
  // enabled again.
  EnableWindow(window_, enabled ? TRUE : FALSE);
  // Disabling the window took the focus from the tree; it comes back with the window.
  if (enabled) FocusTree();
}

void fPlixo::SetOwnerWindow(std::intptr_t owner) {
  const HWND handle = reinterpret_cast<HWND>(owner);
  // Null is let through and takes the owner away; a dead handle, or the window itself, leaves the
  // present owner in place.
  if (handle != nullptr && (!IsWindow(handle) || handle == window_)) return;
  // For a top-level window this index sets the owner, not a parent: the window stays above its
  // owner and is destroyed with it.
  SetWindowLongPtrW(window_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(handle));
}

void fPlixo::SetNodeActivatedHandler(std::function<void(NodeIndex)> handler) {
  onNodeActivated_ = std::move(handler);
}

// ---------------------------------------------------------------- node view state

void fPlixo::SetNodeExpanded(NodeIndex index, bool expanded) { list_.SetExpanded(index, expanded); }

void fPlixo::SetNodeSelected(NodeIndex index, bool selected) {
  // Node numbers start at 1; 0 stands for no node, as in the Select(0) below.
  if (index < 1 || index > tree_.Count()) return;
  if (selected) {
    list_.Select(index);
    return;
  }
  // The node's mark is cleared in any case, but the list loses its selection only if this node
  // holds it, so deselecting one node does not disturb another.
  tree_.Mutable(index).selected = false;
  if (list_.Selected() == index) list_.Select(0);
}

void fPlixo::EnsureNodeVisible(NodeIndex index) {
  if (index < 1 || index > tree_.Count()) return;
  // The order matters: the tree's state changes first, the list takes it over, and only then is
  // there a row to scroll to.
  tree_.EnsureVisible(index);
  list_.Refresh();
  list_.ScrollTo(index);
}

// ---------------------------------------------------------------- ReferenceView

ReferenceTree& fPlixo::Tree() {
  // The caller can change the tree through this reference without further notice, so handing it
  // out counts as a change. A reference kept beyond the next reload does not set the mark again;
  // call Tree() anew before more changes.
  treeHandedOut_ = true;
  return tree_;
}

// Reloads the list if the tree was handed out since the last reload, or was never loaded at all.
// With throttle set, reloads are at least 250 ms apart.
void fPlixo::SyncTree(bool throttle) {
  if (!treeHandedOut_ && synced_) return;
  const DWORD now = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: from 100 ms before the wrap to
  // 100 ms after it gives 200. A reload skipped here leaves treeHandedOut_ set, so a later call
  // makes up for it.
  if (throttle && synced_ && now - lastSyncMs_ < 250) return;
  list_.Reload();
  treeHandedOut_ = false;
  synced_ = true;
  lastSyncMs_ = now;
}

void fPlixo::SetLogoVisible(bool visible) {
  ::ShowWindow(controls_[Slot(Control::imgZarno)], visible ? SW_SHOWNA : SW_HIDE);
}

void fPlixo::SetProgressVisible(bool visible) {
  ::ShowWindow(controls_[Slot(Control::pgb)], visible ? SW_SHOWNA : SW_HIDE);
}

void fPlixo::SetProgressValue(float value) {
  // Kept even when the bar does not move now; Yield, LetMessagesThrough and Repaint bring the bar
  // up to it later.
  progressValue_ = value;
  // The report sets it once a node, and the bar paints itself at once each time its
  // position changes: it moves at most every kProgressIntervalMs, to its start and end at
  // once, and to the last value when messages are let through.
  const int steps = PlixoForm::ProgressSteps(value);
  const DWORD now = GetTickCount();
  if (steps == progressSteps_ ||
      (steps != 0 && steps != kProgressMax * PlixoForm::kProgressScale && now - progressShownMs_ < kProgressIntervalMs)) {
    return;
  }
  ShowProgressSteps(steps);
  // Only moves made from here restart the interval; those made by Yield, LetMessagesThrough and
  // Repaint do not.
  progressShownMs_ = now;
}

void fPlixo::ShowProgressSteps(int steps) {
  if (steps == progressSteps_) return;
  progressSteps_ = steps;
  SendMessageW(controls_[Slot(Control::pgb)], PBM_SETPOS, static_cast<WPARAM>(steps), 0);
}

void fPlixo::SetStatusCaption(const std::string& caption) {
  SetWindowTextW(controls_[Slot(Control::lblLoading)], Widen(caption).c_str());
}

void fPlixo::SetStatusVisible(bool visible) {
  ::ShowWindow(controls_[Slot(Control::lblLoading)], visible ? SW_SHOWNA : SW_HIDE);
}

void fPlixo::ShowWindow() {
  // Loads the tree before the window appears, so that its first painting already has the rows.
  SyncTree(false);
  if (!IsWindowVisible(window_)) {
    ::ShowWindow(window_, pendingState_ == 2 ? SW_SHOWMAXIMIZED : pendingState_ == 1 ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
    // The remembered state counts for one opening; from now on WindowState asks the window itself.
    pendingState_ = 0;
  } else {
    ::ShowWindow(window_, SW_SHOW);
  }
  FocusTree();
}

// Brings the bar, list and colour key up to date first, then paints the window and its children
// before returning, without needing the message loop. This makes it usable in the middle of a long
// command.
void fPlixo::Repaint() {
  ShowProgressSteps(PlixoForm::ProgressSteps(progressValue_));
  SyncTree(false);
  Form_Paint();
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void fPlixo::ApplyTreeFont() {
  HFONT font = MakeFont(treeFace_, treePoints_, false, true);
  if (font == nullptr) return;
  // The list gets the new font before the old one is deleted, so it does not hold a dead handle in
  // between. If no font could be made, the old one stays in use.
  list_.SetFont(font);
  if (treeFont_ != nullptr) DeleteObject(treeFont_);
  treeFont_ = font;
}

void fPlixo::SetTreeFontName(const std::string& face) {
  treeFace_ = face;
  ApplyTreeFont();
}

void fPlixo::SetTreeFontSize(double points) {
  if (points <= 0) return;  // the font keeps its size
  treePoints_ = points;
  ApplyTreeFont();
}

void fPlixo::SetReportFontName(const std::string& face) { form_.SetReportFontName(face); }
void fPlixo::SetReportFontSize(double points) { form_.SetReportFontSize(points); }

void fPlixo::SetBusyPointer(bool busy) { SetScreenBusy(busy); }

// Lets a long report breathe: shows the latest progress, reloads the list if the interval allows,
// then handles the waiting messages. These include input, so handlers of this window can run
// inside the call.
void fPlixo::Yield() {
  ShowProgressSteps(PlixoForm::ProgressSteps(progressValue_));
  SyncTree(true);
  PumpMessages();
}

void fPlixo::Sleep(int milliseconds) {
  // A negative number would turn into a huge unsigned one: -1 becomes INFINITE and the thread
  // would not wake. No messages are handled during the wait.
  if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

// ---------------------------------------------------------------- commands

void fPlixo::mnuClose_Click() { SendMessageW(window_, WM_CLOSE, 0, 0); }  // may delete the window

// The object goes in twice because it fills two roles for the command. tree_ is passed directly
// and not through Tree(), so the command does not mark the tree for SyncTree.
void fPlixo::mnuExpand_Click() { ExpandAll(tree_, *this, *this); }
void fPlixo::mnuCollapse_Click() { CollapseAll(tree_, *this, *this); }
void fPlixo::mnuFind_Click() { Find(tree_, *this, *this); }

void fPlixo::SetTreeVisible(bool visible) { ::ShowWindow(list_.Handle(), visible ? SW_SHOWNA : SW_HIDE); }

FindAnswer fPlixo::RunFindDialog(bool moreChecked) {
  // The dialog, 600 twips right of and below the window's top-left corner.
  auto dialog = std::make_unique<fFind>(window_);
  RECT frame{};
  GetWindowRect(window_, &frame);
  // A twip is 1/1440 inch, so 600 twips are 40 pixels at 96 dpi.
  SetWindowPos(dialog->Handle(), nullptr, frame.left + TwipsToPixels(600, dpiX_), frame.top + TwipsToPixels(600, dpiY_),
               0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  dialog->SetMoreChecked(moreChecked);
  findDialog_ = dialog->Handle();
  // Runs on an exception as well. Being declared after dialog, it is destroyed before it, so
  // findDialog_ is cleared while the dialog's window still exists.
  Finally gone([this] { findDialog_ = nullptr; });
  services_->RunModal(dialog->Handle());
  // RunModal returns once the dialog is hidden, not destroyed, so its answers can still be read;
  // they are copied out before dialog goes. An empty text means Cancel.
  return {dialog->ResultText(), dialog->WholeWordChecked()};
}

void fPlixo::SetBusy(bool busy) { SetScreenBusy(busy); }

// Unlike Yield it leaves the list alone, so changes to the tree wait for another call; the final
// step paints what is still invalid.
void fPlixo::LetMessagesThrough() {
  ShowProgressSteps(PlixoForm::ProgressSteps(progressValue_));
  PumpMessages();
  UpdateWindow(window_);
}

std::string fPlixo::DateTime() { return UserDateTime(); }

// Inside the class SizeMessage names this member, so the free function is reached through the
// helper at the top.
std::string fPlixo::SizeMessage(const std::string& path, std::uintmax_t bytes) { return UserSizeMessage(path, bytes); }

void fPlixo::mnuCopy_Click() { form_.Copy(tree_, *services_, *this); }
void fPlixo::mnuSave_Click() { form_.Save(tree_, *services_, *this, *this, "RTF"); }

void fPlixo::mnuAbout_Click() { services_->ShowAbout(window_, PlixoForm::About()); }

void fPlixo::mnuMail_Click() { mAPI::SendMail(window_); }

}  // namespace plixo::win32

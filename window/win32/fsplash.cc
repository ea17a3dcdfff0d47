#include "window/win32/fsplash.h"

#include "shared/mplixo.h"
#include "window/win32/artwork.h"
#include "window/win32/desktop_services.h"
#include "window/win32/fplixo.h"

namespace plixo::win32 {
namespace {

constexpr COLORREF kBack = 0xE0E0E0;
constexpr DWORD kStyle = WS_POPUP | WS_DLGFRAME;

}  // namespace

fSplash::fSplash() {
  static bool registered = false;
  if (!registered) {
    registered = true;
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = &fSplash::WindowProc;
    cls.hInstance = ThisModule();
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.lpszClassName = kClassName;
    RegisterClassExW(&cls);
  }
  back_ = CreateSolidBrush(kBack);
  font_ = MakeFont("MS Sans Serif", 9.75, true);
  logo_ = MakeBitmap(ZarnoLogo(), kBack);
  face_ = MakeBitmap(MenuFace(), 0x000000);
  HDC screen = GetDC(nullptr);
  const int dx = GetDeviceCaps(screen, LOGPIXELSX), dy = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);

  RECT frame{0, 0, TwipsToPixels(kClientWidth, dx), TwipsToPixels(kClientHeight, dy)};
  AdjustWindowRectEx(&frame, kStyle, FALSE, WS_EX_TOOLWINDOW);
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", kStyle, x, y, w, h, nullptr, nullptr, ThisModule(), nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

  auto make = [&](int id, const wchar_t* text, DWORD style, int left, int top, int width, int height) {
    return CreateWindowExW(0, L"STATIC", text, WS_CHILD | style, TwipsToPixels(left, dx), TwipsToPixels(top, dy),
                           TwipsToPixels(width, dx), TwipsToPixels(height, dy), window_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ThisModule(), nullptr);
  };
  make(kImg, L"", WS_VISIBLE | SS_OWNERDRAW, 195, 188, 825, 765);  // the logo in a black line
  // Sized to its text.
  const wchar_t caption[] = L"Loading Plixo-AddIn...";
  HWND about = make(kLblAbout, caption, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 1230, 450, 2340, 240);
  SendMessageW(about, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  HDC dc = GetDC(about);
  HGDIOBJ old = SelectObject(dc, font_);
  SIZE size{};
  GetTextExtentPoint32W(dc, caption, static_cast<int>(wcslen(caption)), &size);
  SelectObject(dc, old);
  ReleaseDC(about, dc);
  SetWindowPos(about, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
  HWND menu = make(kPicMenu, L"", SS_BITMAP, 2370, 105, 240, 240);  // hidden
  SendMessageW(menu, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(face_));
  Form_Load();
}

fSplash::~fSplash() {
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  DeleteObject(back_);
  DeleteObject(font_);
  DeleteObject(logo_);
  DeleteObject(face_);
}

void fSplash::Form_Load() {
  mPlixo::WholeWordOnly = 1;
  mPlixo::LastWindowState = 0;
}

void fSplash::Show() {
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  UpdateWindow(window_);
}

bool fSplash::PutMenuFaceOnClipboard() { return SetClipboardDib(PackedDib(MenuFace(), 0x000000)); }

LRESULT CALLBACK fSplash::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<fSplash*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) {
    if (message == WM_ERASEBKGND) {
      RECT r{};
      GetClientRect(window, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, self->back_);
      return 1;
    }
    if (message == WM_DRAWITEM) {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlID == kImg) {
        DrawFramedPicture(*item, self->logo_, kBack);
        return TRUE;
      }
    }
    if (message == WM_CTLCOLORSTATIC) {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, RGB(0, 0, 0));
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(self->back_);
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace plixo::win32

/*
 * Builds the find dialog from plain Win32 controls and turns their notifications into handler
 * calls. The constructor creates a hidden frame, puts in its own window procedure, adds the
 * controls and then loads the shared find state into them. From then on, messages pass through
 * WindowProc to OnMessage, which picks a handler by control id and notification code. OK and
 * Cancel set the result text and hide the window, so the caller can still read the check boxes
 * until it destroys the object.
 */
#include "window/win32/ffind.h"

#include "shared/mplixo.h"
#include "window/win32/artwork.h"
#include "window/win32/fplixo.h"
#include "window/win32/text.h"

namespace plixo::win32 {
namespace {

constexpr COLORREF kGrey = 0xC0C0C0;

/// The controls' child-window ids.
struct Design {
  int id;
  FindControl control;
};
// Ties each child id to its entry in the shared design, which gives its position and size. A
// control whose id is absent here would stay at the 10 by 10 pixels it is created with.
constexpr Design kDesign[] = {
    {fFind::kTxFind, FindControl::txFind}, {fFind::kCkWholeWord, FindControl::ckWholeWord},
    {fFind::kCkMore, FindControl::ckMore}, {IDOK, FindControl::btOK},
    {IDCANCEL, FindControl::btCancel},     {fFind::kImg, FindControl::img},
};

void RegisterClass() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = DefWindowProcW;  // replaced per window below
  cls.hInstance = ThisModule();
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.lpszClassName = fFind::kClassName;
  // Room for the data that the dialog manager keeps in a window it treats as a dialog.
  cls.cbWndExtra = DLGWINDOWEXTRA;
  RegisterClassExW(&cls);
}

}  // namespace

fFind::fFind(HWND owner) {
  RegisterClass();
  grey_ = CreateSolidBrush(kGrey);
  font_ = MakeFont("MS Sans Serif", 8, false);
  face_ = MakeBitmap(MenuFace(), kGrey);
  HDC screen = GetDC(nullptr);
  const int dx = GetDeviceCaps(screen, LOGPIXELSX), dy = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);

  // A tool-window frame of fixed size, no control box, not in the task bar.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT frame{0, 0, TwipsToPixels(kClientWidth, dx), TwipsToPixels(kClientHeight, dy)};
  // Grows the client size to the outer size. Left and top become negative, so width and height are
  // taken as differences.
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  window_ = CreateWindowExW(exStyle, kClassName, Widen(kCaption).c_str(), style, 0, 0, frame.right - frame.left,
                            frame.bottom - frame.top, owner, nullptr, ThisModule(), nullptr);
  // The pointer goes in before the procedure is replaced. Messages sent during creation still go
  // to DefWindowProcW, so OnMessage does not run while window_ is unset.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&fFind::WindowProc));

  auto place = [&](HWND h, int id) {
    for (const Design& d : kDesign) {
      if (d.id != id) continue;
      const TwipRect r = FindForm::Twips(d.control);
      SetWindowPos(h, nullptr, TwipsToPixels(r.left, dx), TwipsToPixels(r.top, dy), TwipsToPixels(r.width, dx),
                   TwipsToPixels(r.height, dy), SWP_NOZORDER);
    }
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  };
  auto make = [&](int id, DWORD exStyleChild, const wchar_t* cls, const wchar_t* text, DWORD childStyle) {
    HWND h = CreateWindowExW(exStyleChild, cls, text, WS_CHILD | WS_VISIBLE | childStyle, 0, 0, 10, 10, window_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ThisModule(), nullptr);
    place(h, id);
    return h;
  };
  // In tab order: the text box first, so it has the focus when the dialog opens.
  HWND text = make(kTxFind, WS_EX_CLIENTEDGE, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL | WS_GROUP);
  // Limits typing only; text set by the program may be longer, and btOK_Click then reads just the
  // first kMaxLength characters.
  SendMessageW(text, EM_LIMITTEXT, kMaxLength, 0);
  make(kCkWholeWord, 0, L"BUTTON", L"&Whole Word Only", WS_TABSTOP | BS_AUTOCHECKBOX | WS_GROUP);
  SendMessageW(ckWholeWord(), BM_SETCHECK, BST_CHECKED, 0);  // the design's state
  make(kCkMore, 0, L"BUTTON", L"&More...", WS_TABSTOP | BS_AUTOCHECKBOX | WS_GROUP);
  make(IDOK, 0, L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON | WS_GROUP);
  make(IDCANCEL, 0, L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON | WS_GROUP);
  HWND picture = make(kImg, 0, L"STATIC", L"", SS_BITMAP | SS_CENTERIMAGE);
  SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(face_));
  place(picture, kImg);
  SetFocus(text);

  // Must come after the controls are made, because it finds them by id.
  Form_Load();
}

// Clearing the user data first sends the messages of the destruction to DefWindowProcW instead of
// this object. The brush, font and bitmap go last, when no control uses them.
fFind::~fFind() {
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  DeleteObject(grey_);
  DeleteObject(font_);
  DeleteObject(face_);
}

void fFind::Form_Load() {
  SetWindowTextW(txFind(), Widen(mPlixo::LastFindText).c_str());  // runs txFind_Change
  SetWholeWordChecked(mPlixo::WholeWordOnly == 1);
  // Selects the whole text, so that typing replaces the previous search.
  SendMessageW(txFind(), EM_SETSEL, 0, kMaxLength);
}

// A new text starts a new search. If "More..." was checked, unchecking it also runs ckMore_Click.
void fFind::txFind_Change() { SetMoreChecked(false); }

void fFind::ckMore_Click() { FindForm::MoreClicked(MoreChecked()); }

void fFind::ckWholeWord_Click() {
  // Fails quietly while the dialog is not shown.
  if (IsWindowVisible(window_)) SetFocus(txFind());
}

// The buffer has one place more than the limit for the terminating zero, which GetWindowTextW
// counts in its size argument.
void fFind::btOK_Click() {
  wchar_t text[kMaxLength + 1] = {};
  GetWindowTextW(txFind(), text, kMaxLength + 1);
  resultText_ = FindForm::Accept(Narrow(text));
  ShowWindow(window_, SW_HIDE);
}

// The empty result is what makes mnuFind_Click stop without searching.
void fFind::btCancel_Click() {
  resultText_.clear();
  ShowWindow(window_, SW_HIDE);
}

bool fFind::MoreChecked() const { return SendMessageW(ckMore(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void fFind::SetMoreChecked(bool checked) {
  // BM_SETCHECK sends no click notification, so the handler is called by hand, and only for a real
  // change.
  if (MoreChecked() == checked) return;
  SendMessageW(ckMore(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  ckMore_Click();
}

bool fFind::WholeWordChecked() const { return SendMessageW(ckWholeWord(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void fFind::SetWholeWordChecked(bool checked) {
  if (WholeWordChecked() == checked) return;
  SendMessageW(ckWholeWord(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  ckWholeWord_Click();
}

LRESULT CALLBACK fFind::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<fFind*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->OnMessage(message, wParam, lParam);
}

LRESULT fFind::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT r{};
      GetClientRect(window_, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, grey_);
      return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      // The check boxes on the dialog's grey.
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetBkColor(dc, kGrey);
      SetBkMode(dc, TRANSPARENT);
      // The control fills its background with the returned brush, which still belongs to this
      // object.
      return reinterpret_cast<LRESULT>(grey_);
    }
    // Tells the dialog manager which button Enter presses while the text box has the focus.
    case DM_GETDEFID:
      return MAKELRESULT(IDOK, DC_HASDEFID);
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      if (id == kTxFind && code == EN_CHANGE) {
        txFind_Change();
      } else if (id == kCkMore && code == BN_CLICKED) {
        ckMore_Click();
      } else if (id == kCkWholeWord && code == BN_CLICKED) {
        ckWholeWord_Click();
      } else if (id == IDOK && code == BN_CLICKED) {
        btOK_Click();
      } else if (id == IDCANCEL && code == BN_CLICKED) {
        btCancel_Click();  // also Esc
      }
      return 0;
    }
    // Closing counts as Cancel. The default handling would destroy the window while the object
    // still holds its handle.
    case WM_CLOSE:
      btCancel_Click();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace plixo::win32

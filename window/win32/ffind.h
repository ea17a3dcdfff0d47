#pragma once
// Windows only: the find dialog over Win32: asks for a name, whole word or not, and
// whether to go on after the last hit. It exists only during one Find command; its
// handlers write the shared find state (FindPosition on unchecking "More...",
// LastFindText on OK). The dialog's keyboard (Tab, Enter = OK, Esc = Cancel, Alt+W,
// Alt+M) works while DesktopServices::RunModal shows it.
//
// Ownership: made and destroyed by the command; destroying the object destroys the window.
// The owner window must outlive it. Thread rules: the user-interface thread only.

#include <string>

#include "platform/win32/system.h"
#include "window/find_form.h"
#include "window/twips.h"

namespace plixo::win32 {

class fFind {
 public:
  static constexpr const char* kCaption = FindForm::kCaption;
  static constexpr int kClientWidth = FindForm::kClientWidth;  // twips
  static constexpr int kClientHeight = FindForm::kClientHeight;
  static constexpr int kMaxLength = FindForm::kMaxLength;
  static constexpr wchar_t kClassName[] = L"PlixoFindDialog";
  enum Id : int { kTxFind = 201, kCkWholeWord = 202, kCkMore = 203, kImg = 206 };

  /// Builds the dialog (hidden) owned by `owner` and runs Form_Load.
  explicit fFind(HWND owner);
  ~fFind();
  fFind(const fFind&) = delete;
  fFind& operator=(const fFind&) = delete;

  void Form_Load();
  void txFind_Change();
  void ckMore_Click();
  void ckWholeWord_Click();
  void btOK_Click();
  void btCancel_Click();

  HWND Handle() const { return window_; }
  HWND txFind() const { return GetDlgItem(window_, kTxFind); }
  HWND ckWholeWord() const { return GetDlgItem(window_, kCkWholeWord); }
  HWND ckMore() const { return GetDlgItem(window_, kCkMore); }
  HWND btOK() const { return GetDlgItem(window_, IDOK); }
  HWND btCancel() const { return GetDlgItem(window_, IDCANCEL); }
  HWND img() const { return GetDlgItem(window_, kImg); }

  bool MoreChecked() const;
  /// Checks or unchecks "More..."; a change runs ckMore_Click as the user's click does.
  void SetMoreChecked(bool checked);
  bool WholeWordChecked() const;
  /// The trimmed text after OK; empty after Cancel.
  const std::string& ResultText() const { return resultText_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void SetWholeWordChecked(bool checked);

  HWND window_ = nullptr;
  HBRUSH grey_ = nullptr;
  HFONT font_ = nullptr;
  HBITMAP face_ = nullptr;
  std::string resultText_;
};

}  // namespace plixo::win32

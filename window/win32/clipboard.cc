/*
 * Puts data on the clipboard in two ways: at once, as filled global memory, or as an offer of text
 * whose forms are made when somebody asks for them. The offer lives in one static object and
 * belongs to a hidden message-only window, whose procedure makes the forms, drops the text once it
 * is no longer needed and notices when the clipboard is emptied. Both ways make text through
 * PutTextForm, which expects the clipboard to be open already. SettleClipboardOffer has to run
 * before the module is unloaded, because the window procedure lies in it.
 */
#include "window/win32/clipboard.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace plixo::win32 {

OpenedClipboard::OpenedClipboard(HWND owner) {
  // Waits on the calling thread: up to 20 attempts with 10 ms after each failed one.
  for (int attempt = 0; attempt < 20 && !open_; ++attempt) {
    open_ = OpenClipboard(owner) != FALSE;
    if (!open_) ::Sleep(10);
  }
}

OpenedClipboard::~OpenedClipboard() {
  if (open_) CloseClipboard();
}

bool PutOnClipboard(UINT format, const void* bytes, std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return false;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(target, bytes, size);
  GlobalUnlock(memory);
  // On success the system owns the memory, so it is freed here only when the call fails.
  if (SetClipboardData(format, memory) == nullptr) {
    GlobalFree(memory);
    return false;
  }
  return true;
}

namespace {

/// Global memory of `size` bytes filled by `fill` (given its address), put on the opened
/// clipboard as `format`.
template <typename Fill>
bool PutFilled(UINT format, std::size_t size, Fill fill) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return false;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return false;
  }
  const bool filled = fill(target);
  GlobalUnlock(memory);
  // The memory must be unlocked before it is handed over, and is still ours to free if the filling
  // or the handing over failed.
  if (!filled || SetClipboardData(format, memory) == nullptr) {
    GlobalFree(memory);
    return false;
  }
  return true;
}

bool IsAscii(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    // Eight bytes are tested at once: a byte outside ASCII has its top bit set, which the mask
    // picks out. The copy avoids an unaligned read.
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

/// The text in one of the two forms onto the opened clipboard.
bool PutTextForm(UINT format, std::string_view utf8) {
  // Keeps the length within an int and the UTF-16 size, two bytes for each unit and the closing
  // zero included, below 2 GB.
  if (utf8.size() >= 0x7FFFFFFF / sizeof(wchar_t)) return false;
  const int length = static_cast<int>(utf8.size());
  if (IsAscii(utf8)) {
    // The same characters in UTF-16 and in every ANSI code page of the system's.
    if (format == CF_UNICODETEXT) {
      return PutFilled(CF_UNICODETEXT, (utf8.size() + 1) * sizeof(wchar_t), [&](void* target) {
        auto* out = static_cast<wchar_t*>(target);
        for (std::size_t i = 0; i < utf8.size(); ++i) out[i] = static_cast<unsigned char>(utf8[i]);
        out[utf8.size()] = L'\0';
        return true;
      });
    }
    return PutFilled(CF_TEXT, utf8.size() + 1, [&](void* target) {
      std::memcpy(target, utf8.data(), utf8.size());
      static_cast<char*>(target)[utf8.size()] = '\0';
      return true;
    });
  }
  // With an explicit length the conversion neither counts nor writes a closing zero, so one is
  // added by hand: "é" is two bytes in UTF-8 and one unit in UTF-16, and takes 4 bytes of memory.
  const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (format == CF_UNICODETEXT) {
    return PutFilled(CF_UNICODETEXT, (static_cast<std::size_t>(wideLength) + 1) * sizeof(wchar_t), [&](void* target) {
      auto* out = static_cast<wchar_t*>(target);
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out, wideLength);
      out[wideLength] = L'\0';
      return true;
    });
  }
  // There is no direct way from UTF-8 to the ANSI code page, so the text goes through UTF-16.
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), wideLength);
  const int ansiLength = WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  return PutFilled(CF_TEXT, static_cast<std::size_t>(ansiLength) + 1, [&](void* target) {
    auto* out = static_cast<char*>(target);
    WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, out, ansiLength, nullptr, nullptr);
    out[ansiLength] = '\0';
    return true;
  });
}

// ---- the delayed offer ----

constexpr wchar_t kOwnerClass[] = L"PlixoClipboardOwner";

/// The text offered, and which of its forms are still to be made.
struct Offer {
  HWND owner = nullptr;
  std::string text;
  bool unicodePending = false;
  bool ansiPending = false;
};

Offer& TheOffer() {
  static Offer offer;
  return offer;
}

void Release(Offer& offer) {
  offer.unicodePending = offer.ansiPending = false;
  // Swapping with an empty string gives the buffer back; clear() could keep its capacity, which
  // matters for a large listing.
  std::string().swap(offer.text);
}

/// Makes one form of the offer onto the clipboard (opened by whoever asked).
void Render(Offer& offer, UINT format) {
  bool& pending = format == CF_UNICODETEXT ? offer.unicodePending : offer.ansiPending;
  if (!pending) return;
  // Cleared first, so each form is made at most once per offer; when neither is pending any more,
  // the text is released.
  pending = false;
  PutTextForm(format, offer.text);
  if (!offer.unicodePending && !offer.ansiPending) Release(offer);
}

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Offer& offer = TheOffer();
  switch (message) {
    case WM_RENDERFORMAT:
      // The program that asks has the clipboard open at this point, so it must not be opened here,
      // unlike for WM_RENDERALLFORMATS.
      if (wParam == CF_UNICODETEXT || wParam == CF_TEXT) Render(offer, static_cast<UINT>(wParam));
      return 0;
    case WM_RENDERALLFORMATS:
      // The owner goes while the clipboard still holds the offer: both forms now.
      if (offer.unicodePending || offer.ansiPending) {
        OpenedClipboard clipboard(window);
        // Another program may have taken the clipboard over before it was opened here; its data
        // must not be mixed with the old text.
        if (clipboard.Open() && GetClipboardOwner() == window) {
          Render(offer, CF_UNICODETEXT);
          Render(offer, CF_TEXT);
        }
      }
      return 0;
    case WM_DESTROYCLIPBOARD:
      Release(offer);
      return 0;
    case WM_NCDESTROY:
      if (offer.owner == window) offer.owner = nullptr;
      Release(offer);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HINSTANCE OwnModule() {
  HMODULE module = nullptr;
  // Finds the module by an address inside it, so that the class is registered for the DLL or
  // program that really holds the procedure. The reference count stays as it is, so nothing has to
  // be released.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnerProc), &module);
  return module;
}

HWND OfferOwner() {
  Offer& offer = TheOffer();
  if (offer.owner != nullptr && IsWindow(offer.owner)) return offer.owner;
  const HINSTANCE module = OwnModule();
  WNDCLASSEXW owner{};
  owner.cbSize = sizeof owner;
  // The class outlives a destroyed window until it is unregistered, so it may already be there.
  if (!GetClassInfoExW(module, kOwnerClass, &owner)) {
    owner.cbSize = sizeof owner;
    owner.lpfnWndProc = &OwnerProc;
    owner.hInstance = module;
    owner.lpszClassName = kOwnerClass;
    RegisterClassExW(&owner);
  }
  offer.owner = CreateWindowExW(0, kOwnerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
  return offer.owner;
}

}  // namespace

bool PutTextOnClipboard(std::string_view utf8) {
  return PutTextForm(CF_UNICODETEXT, utf8) && PutTextForm(CF_TEXT, utf8);
}

bool OfferTextOnClipboard(std::string utf8) {
  const HWND owner = OfferOwner();
  OpenedClipboard clipboard(owner);
  if (!clipboard.Open() || !EmptyClipboard()) return false;  // (emptying releases an older offer)
  Offer& offer = TheOffer();
  auto delayed = [](UINT format) {
    // For a delayed form SetClipboardData returns null on success too, so only the last error
    // tells the two apart; it is cleared first because a success need not reset it.
    SetLastError(ERROR_SUCCESS);
    return SetClipboardData(format, nullptr) == nullptr && GetLastError() == ERROR_SUCCESS;
  };
  if (owner != nullptr && utf8.size() < 0x7FFFFFFF / sizeof(wchar_t) && delayed(CF_UNICODETEXT) &&
      delayed(CF_TEXT)) {
    // Stored only after the emptying, which sends WM_DESTROYCLIPBOARD to the former owner: if that
    // was this window, its handler would release the new text as well.
    offer.text = std::move(utf8);
    offer.unicodePending = offer.ansiPending = true;
    return true;
  }
  // No delayed rendering here: both forms at once.
  EmptyClipboard();
  // The emptying before this removes a form that may have been offered before the other one
  // failed.
  return PutTextOnClipboard(utf8);
}

void SettleClipboardOffer() {
  Offer& offer = TheOffer();
  if (offer.owner == nullptr) return;
  const HWND owner = offer.owner;
  if (IsWindow(owner)) {
    // The system asks an owner that goes for whatever it has not made yet; asked here
    // so that it does not depend on that.
    SendMessageW(owner, WM_RENDERALLFORMATS, 0, 0);
    // Destroying comes after the forms are made, since WM_NCDESTROY releases the text.
    DestroyWindow(owner);
  }
  UnregisterClassW(kOwnerClass, OwnModule());  // the module may go, and its window procedure
  offer.owner = nullptr;
  Release(offer);
}

}  // namespace plixo::win32

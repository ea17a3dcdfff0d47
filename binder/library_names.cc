// The library names: sorted tables, searched by binary search.

#include "binder/library_names.h"

#include <algorithm>
#include <string>
#include <vector>

namespace binder {
namespace {

// Answers whether a lower-case name is built in, either as a name of the libraries or as a member
// of a form-like object. Each of the two lookups keeps its own table, which Sorted folds and
// orders on the first call and which later calls only search through Has. The search relies on
// table and key sharing one form, ASCII lower case compared byte by byte. Callers must therefore
// fold the name first: "abs" is found, "Abs" is not.
std::vector<std::string> Sorted(std::initializer_list<const char*> names) {
  std::vector<std::string> out;
  for (const char* n : names) {
    std::string s(n);
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    out.push_back(std::move(s));
  }
  // Sorting must follow folding, since case changes the order: "IRR" comes before "Int" as
  // written, but "int" before "irr" once folded. Because of this step a new name can go anywhere
  // in the lists below. Names listed twice, such as "Timer", stay twice, which does not matter to
  // a yes-or-no search.
  std::sort(out.begin(), out.end());
  return out;
}

bool Has(const std::vector<std::string>& table, std::string_view folded) {
  // The search calls the comparison with table entry and key in either position, so the lambda
  // takes both types and views each as a string_view. No temporary string is built for the key,
  // and the order is the same one std::sort used.
  return std::binary_search(table.begin(), table.end(), folded,
                            [](const auto& a, const auto& b) { return std::string_view(a) < std::string_view(b); });
}

}  // namespace

bool IsLibraryName(std::string_view folded) {
  // Built on the first call and kept for the life of the program; the language guarantees a single
  // initialization even when threads race to it.
  static const std::vector<std::string> table = Sorted({
      "Abs", "AppActivate", "App", "Array", "Asc", "AscB", "AscW", "Atn", "Beep", "CallByName", "CBool",
      "CByte", "CCur", "CDate", "CDbl", "CDec", "ChDir", "ChDrive", "Choose", "Chr", "ChrB", "ChrW", "CInt",
      "Clipboard", "CLng", "Collection", "Command", "Cos", "CreateObject", "CSng", "CStr", "CurDir", "CVar",
      "CVDate", "CVErr", "Date", "DateAdd", "DateDiff", "DatePart", "DateSerial", "DateValue", "Day", "DDB",
      "Debug", "DeleteSetting", "Dir", "DoEvents", "Environ", "EOF", "Err", "Erl", "Error", "Exp", "FileAttr",
      "FileCopy", "FileDateTime", "FileLen", "Filter", "Fix", "Format", "FormatCurrency", "FormatDateTime",
      "FormatNumber", "FormatPercent", "Forms", "FreeFile", "FV", "GetAllSettings", "GetAttr", "GetAutoServerSettings",
      "GetObject", "GetSetting", "Global", "Hex", "Hour", "IIf", "IMEStatus", "Input", "InputB", "InputBox", "InStr",
      "InStrB", "InStrRev", "Int", "IPmt", "IRR", "IsArray", "IsDate", "IsEmpty", "IsError", "IsMissing", "IsNull",
      "IsNumeric", "IsObject", "Join", "Kill", "LBound", "LCase", "Left", "LeftB", "Len", "LenB", "Licenses", "Load",
      "LoadPicture", "LoadResData", "LoadResPicture", "LoadResString", "Loc", "LOF", "Log", "LTrim", "Mid", "MidB",
      "Minute", "MIRR", "MkDir", "Month", "MonthName", "MsgBox", "Now", "NPer", "NPV", "Oct", "Partition", "Pmt",
      "PPmt", "Printer", "Printers", "PV", "QBColor", "Randomize", "Rate", "Replace", "Reset", "RGB", "Right",
      "RightB", "RmDir", "Rnd", "Round", "RTrim", "SavePicture", "SaveSetting", "Screen", "Second", "SendKeys",
      "SetAttr", "Sgn", "Shell", "Sin", "SLN", "Space", "Spc", "Split", "Sqr", "Str", "StrComp", "StrConv",
      "StrReverse", "String", "Switch", "SYD", "Tab", "Tan", "Time", "Timer", "TimeSerial", "TimeValue", "Trim",
      "TypeName", "UBound", "UCase", "Unload", "Val", "VarPtr", "StrPtr", "ObjPtr", "VarType", "Weekday",
      "WeekdayName", "Year", "Me", "Width", "Lock", "Unlock", "Seek", "Nothing", "Empty", "Null", "Decimal",
      "CDec", "Print", "Put", "Get", "Open", "Close", "Name", "Line", "Write", "Stop", "Circle", "PSet",
      "Scale", "Object", "Variant", "Boolean", "Byte", "Integer", "Long", "Single", "Double", "Currency",
      "Form", "Control", "Controls", "TextBox", "Label", "CommandButton", "PictureBox", "Frame", "CheckBox",
      "OptionButton", "ComboBox", "ListBox", "HScrollBar", "VScrollBar", "Timer", "DriveListBox",
      "DirListBox", "FileListBox", "Shape", "Line", "Image", "Data", "OLE", "Menu", "MDIForm", "UserControl",
      "PropertyPage", "UserDocument", "PropertyBag", "StdFont", "StdPicture", "IUnknown", "IDispatch",
      "ErrObject", "VBA", "VB", "stdole", "AmbientProperties", "Extender", "Hyperlink", "DataObject",
      "ParentControls", "ContainedControls", "AsyncProperty", "DataBindings", "LoadPicture", "Calendar",
  });
  // Any longer name with this prefix counts, without a check that such a constant exists. The size
  // test leaves the bare "vb" to the table, which lists it.
  if (folded.size() > 2 && folded[0] == 'v' && folded[1] == 'b') return true;  // vbCrLf, vbYes, ...
  return Has(table, folded);
}

bool IsDesignerMember(std::string_view folded) {
  static const std::vector<std::string> table = Sorted({
      "ActiveControl", "ActiveForm", "Ambient", "Appearance", "AutoRedraw", "BackColor", "BorderStyle",
      "CanPropertyChange", "Caption", "Changed", "Circle", "ClipControls", "Cls", "ContainerHwnd", "ControlBox",
      "Controls", "Count", "CurrentX", "CurrentY", "DrawMode", "DrawStyle", "DrawWidth", "Enabled", "Extender",
      "FillColor", "FillStyle", "Font", "FontBold", "FontItalic", "FontName", "FontSize", "FontStrikethru",
      "FontTransparent", "FontUnderline", "ForeColor", "hDC", "Height", "HelpContextID", "Hide", "hWnd", "Icon",
      "Image", "KeyPreview", "Left", "Line", "LinkTopic", "MaxButton", "MDIChild", "MinButton", "MouseIcon",
      "MousePointer", "Move", "Name", "OLEDropMode", "PaintPicture", "Palette", "Parent", "ParentControls",
      "Picture", "Point", "PopupMenu", "Print", "PrintForm", "PropertyChanged", "PSet", "Refresh", "Scale",
      "ScaleHeight", "ScaleLeft", "ScaleMode", "ScaleTop", "ScaleWidth", "ScaleX", "ScaleY", "SelectedControls",
      "SetFocus", "Show", "ShowInTaskbar", "StartUpPosition", "Tag", "TextHeight", "TextWidth", "Top",
      "UserControl", "ValidateControls", "Visible", "WhatsThisButton", "WhatsThisHelp", "Width", "WindowState",
      "ZOrder", "Hyperlink", "AsyncRead", "CancelAsyncRead", "Arrange", "ScrollBars", "AutoShowChildren",
      "Moveable", "Form", "Me", "Zoom",
  });
  // No prefix rule applies here. The two tables overlap: "left" is both a library function and a
  // member, so both lookups return true for it, and a caller that needs one answer must choose
  // which to ask first.
  return Has(table, folded);
}

}  // namespace binder

/*
 * Forwards the package's dialog requests to the host's dialogs. The parent widget is dropped, and
 * for boxes so are the kind and the preset answer, since the host calls take none of them. Only
 * the file choosers need conversion: their Qt-style filter is rewritten into the host's
 * pipe-separated form and packed with the caption into FileDialogOptions.
 */
#include "design/package/HostDialogService.h"

#include "design/windows/Form.h"

namespace vdb {

namespace {

// "Tables (*.dat);;All files (*)" -> "Tables (*.dat)|*.dat|All files (*)|*".
std::string HostFilter(const std::string& qtFilter) {
  // Each ";;"-separated entry becomes "label|masks", where masks is the text inside the entry's
  // last parentheses with spaces turned into ';'. For example, "Images (*.png *.bmp)" gives
  // "Images (*.png *.bmp)|*.png;*.bmp", and an entry without parentheses, such as "Any", gives
  // "Any|".
  std::string result;
  size_t start = 0;
  while (start < qtFilter.size()) {
    size_t end = qtFilter.find(";;", start);
    if (end == std::string::npos) end = qtFilter.size();
    const std::string entry = qtFilter.substr(start, end - start);
    std::string masks;
    const size_t open = entry.rfind('(');
    const size_t close = entry.rfind(')');
    if (open != std::string::npos && close != std::string::npos && close > open) {
      masks = entry.substr(open + 1, close - open - 1);
      for (char& c : masks)
        if (c == ' ') c = ';';
    }
    if (!result.empty()) result += '|';
    result += entry + '|' + masks;
    // Skips the two-character separator; after the last entry end equals the size, so start moves
    // past it and the loop ends.
    start = end + 2;
  }
  return result;
}

design::FileDialogOptions Options(const std::string& caption, const std::string& filter) {
  design::FileDialogOptions options;
  options.caption = caption;
  options.filter = HostFilter(filter);
  return options;
}

}  // namespace

void HostDialogService::ShowMessage(QWidget*, const std::string& text, BoxKind) {
  host_.ShowMessage(text);
}
void HostDialogService::ShowError(QWidget*, const std::string& text) { host_.ShowError(text); }
bool HostDialogService::AskYesNo(QWidget*, const std::string& text, BoxKind, PresetAnswer) {
  return host_.AskYesNo(text);
}
bool HostDialogService::AskOkCancel(QWidget*, const std::string& text, BoxKind, PresetAnswer) {
  return host_.AskOkCancel(text);
}
bool HostDialogService::InputBox(QWidget*, const std::string& caption, const std::string& prompt,
                                 std::string& value) {
  return host_.InputBox(caption, prompt, value);
}
bool HostDialogService::ChooseOpenFile(QWidget*, const std::string& caption,
                                       const std::string& filter, std::string& path) {
  return host_.ChooseOpenFile(Options(caption, filter), path);
}
bool HostDialogService::ChooseSaveFile(QWidget*, const std::string& caption,
                                       const std::string& filter, std::string& path) {
  return host_.ChooseSaveFile(Options(caption, filter), path);
}
bool HostDialogService::ChooseDirectory(QWidget*, const std::string& caption, std::string& path) {
  return host_.ChooseDirectory(caption, "", path);
}
ModalResult HostDialogService::RunModal(Form& form) {
  // The host's result is cast straight to ModalResult, so both sides must number their results
  // alike.
  return static_cast<ModalResult>(host_.RunModal(form));
}

}  // namespace vdb

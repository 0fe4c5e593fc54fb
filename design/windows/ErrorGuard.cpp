#include "design/windows/ErrorGuard.h"

#include "components/Exceptions.h"
#include "design/windows/DialogService.h"

namespace vdb {

std::string ExceptionMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

bool RunGuarded(DialogService& dialogs, QWidget* parent,
                const std::function<void()>& handler) noexcept {
  try {
    handler();
    return true;
  } catch (const AbortError&) {
    return false;
  } catch (...) {
    const std::string message = ExceptionMessage(std::current_exception());
    try {
      dialogs.ShowError(parent, message);
    } catch (...) {
      // The error box itself failed (out of memory, a scripted box that
      // raises): nothing more can be shown, and nothing may escape.
    }
    return false;
  }
}

}  // namespace vdb

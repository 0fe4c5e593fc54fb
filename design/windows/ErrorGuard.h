// The error guard: no C++ exception may cross Qt's event loop (Qt does not
// unwind through its own frames). Every handler a window runs goes through
// RunGuarded; an exception that leaves the handler ends there and is shown
// in the application's error box, except AbortError, the silent exception,
// which is dropped without a word.
#pragma once

#include <exception>
#include <functional>
#include <string>

class QWidget;

namespace vdb {

class DialogService;

// The message of a caught exception ("Unknown error" for one that is no
// std::exception).
std::string ExceptionMessage(const std::exception_ptr& error);

// Runs `handler`; returns true when it returned normally, false when it
// raised (the exception is then shown through dialogs.ShowError with
// `parent`, unless it is an AbortError).
bool RunGuarded(DialogService& dialogs, QWidget* parent,
                const std::function<void()>& handler) noexcept;

}  // namespace vdb

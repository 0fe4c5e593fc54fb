#include "design/windows/Application.h"

#include "design/windows/ErrorGuard.h"

namespace vdb {

Application::Application(int& argc, char** argv, DialogService& dialogs)
    : QApplication(argc, argv), dialogs_(dialogs) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  // The error box gets no parent: the handler that raised may have deleted
  // the receiver's window.
  RunGuarded(dialogs_, nullptr, [&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

}  // namespace vdb

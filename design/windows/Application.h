// Application: the QApplication of our programs and window tests. It
// delivers every event inside the error guard, so an exception thrown by an
// event handler that was not wrapped itself still ends in the error box
// instead of crossing Qt's event loop. The dialog service it shows errors
// with is given to the constructor and must outlive the application.
#pragma once

#include <QApplication>

namespace vdb {

class DialogService;

class Application : public QApplication {
 public:
  Application(int& argc, char** argv, DialogService& dialogs);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  DialogService& Dialogs() const { return dialogs_; }
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  DialogService& dialogs_;
};

}  // namespace vdb

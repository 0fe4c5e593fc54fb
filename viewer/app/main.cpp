// VireoDBViewer: starts the engine and the application (titled "VireoDB
// Viewer"), installs the password dialog as the handler of protected
// tables, shows the main window and, when the command line names a table
// (all arguments joined with single blanks), that table; the settings file
// is the program's file name with ".ini" in place of its extension.
#include <QObject>
#include <string>
#include <vector>

#include "design/windows/Application.h"
#include "design/windows/QtDialogService.h"
#include "design/windows/WidgetText.h"
#include "engine/api/VdbEng.h"
#include "viewer/VdbPasswordDlg.h"
#include "viewer/DBViewerFrm.h"
#include "viewer/ViewerSettings.h"

int main(int argc, char** argv) {
  vdb::QtDialogService dialogs;
  vdb::Application app(argc, argv, dialogs);
  // The application's name, not its display name: Qt appends a display name
  // to every window title.
  vdb::Application::setApplicationName(QStringLiteral("VireoDB Viewer"));
  vdb::StartEngine();
  int rc = 0;
  {
    // Every table the program opens asks for a missing password here.
    const vdb::TPasswordRequester passwords(dialogs);
    vdb::TDBViewerFrm form(nullptr, dialogs,
                           vdb::SettingsFileOf(vdb::PathFromQt(app.applicationFilePath())));
    QObject::connect(&form, &QDialog::finished, &app, &QApplication::quit);
    form.show();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    form.OpenFromCommandLine(args);
    rc = app.exec();
  }
  vdb::StopEngine();
  return rc;
}

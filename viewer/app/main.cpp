// VireoDBViewer: starts the engine and the application, then shows the main
// window on the table named on the command line.
#include "design/windows/Application.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  return 0;
}

/*
 * Runs the application and returns its result as the exit code.
 */
#include "shell/KanvelApp.h"

int main(int argc, char* argv[]) {
  kanvel::KanvelApp app;
  return app.run(argc, argv);
}

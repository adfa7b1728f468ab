// STUB: replaced by start-up
#include "mainwindow/app.h"
int app::run(int, char *[], const std::function<void(MainWindow &)> &) { return 0; }

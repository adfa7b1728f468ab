// STUB: replaced by selection
#include "mainwindow/mainwindow.h"
void MainWindow::all_check() {}
void MainWindow::download_checked() {}

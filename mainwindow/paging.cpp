// STUB: replaced by paging
#include "mainwindow/mainwindow.h"
void MainWindow::get_more() {}
void MainWindow::nextpage() {}
void MainWindow::backpage() {}

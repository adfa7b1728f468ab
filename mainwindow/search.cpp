// STUB: replaced by search
#include "mainwindow/mainwindow.h"
void MainWindow::search() {}
void MainWindow::get_image_content(int) {}
void MainWindow::additem(const QByteArray &, int, const QString &) {}
void MainWindow::deleite_all_item() {}

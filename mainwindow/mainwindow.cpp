// STUB: replaced by the window frame
#include "mainwindow/mainwindow.h"
#include "rows/lineitem.h"
MainWindow::MainWindow(QWidget *parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    initUI();
    setupUi(this);
}
MainWindow::~MainWindow() = default;
void MainWindow::initUI() {}
void MainWindow::mousePressEvent(QMouseEvent *) {}
void MainWindow::mouseMoveEvent(QMouseEvent *) {}
void MainWindow::mouseReleaseEvent(QMouseEvent *) {}
void MainWindow::minisize() {}
void MainWindow::windowclose() {}

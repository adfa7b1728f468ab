#include "mainwindow/mainwindow.h"

#include "rows/lineitem.h"

#include <QMouseEvent>

MainWindow::MainWindow(QWidget *parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    // The flags must be in place before the form builds the widgets.
    initUI();
    setupUi(this);
}

MainWindow::~MainWindow() = default;

void MainWindow::initUI()
{
    // No title bar of the system's: the window is dragged by its own handlers.
    setWindowFlags(Qt::FramelessWindowHint);
}

// Dragging: only presses that the child widgets leave to the window arrive
// here. Mouse tracking stays off, so moves arrive only while a button is held.
void MainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        _isTracking = true;
        _startPos = QPoint(event->x(), event->y());
    }
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (_isTracking) {
        // From the global position: a window server that has not yet applied the
        // last move still reports event->pos() against the old place, which would
        // count that move twice. The press point goes back under the cursor.
        const QPoint target = event->globalPos() - _startPos.value_or(QPoint());
        _endPos = target - pos();
        move(target);
    }
}

void MainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        _isTracking = false;
        _startPos.reset();
    }
}

void MainWindow::minisize()
{
    showMinimized();
}

void MainWindow::windowclose()
{
    close();
}

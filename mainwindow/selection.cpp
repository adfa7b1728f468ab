/*
 * Ticks the rows not yet ticked, or starts the download of each ticked one, in list order. Both
 * methods do nothing while itemlist holds no list.
 */
#include "mainwindow/mainwindow.h"

#include "platform/console.h"
#include "rows/lineitem.h"

void MainWindow::all_check()
{
    if (!itemlist)
        return;
    for (LineItem *item : qAsConst(*itemlist)) {
        if (!item->checkBox->isChecked())
            item->checkBox->setChecked(true);
    }
}

void MainWindow::download_checked()
{
    if (!itemlist)
        return;
    for (LineItem *item : qAsConst(*itemlist)) {
        if (!item->checkBox->isChecked())
            continue;
        Console::printLine(item->image_full_url + QStringLiteral("已被选中，开始下载！"));
        item->download();
    }
}

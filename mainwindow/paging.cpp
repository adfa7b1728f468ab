#include "mainwindow/mainwindow.h"

#include "mainwindow/scraping.h"
#include "platform/console.h"

void MainWindow::nextpage()
{
    pushButton_5->setEnabled(false);
    lineEdit->setText(nexturl);
    // A failed search has reported itself; the button comes back either way.
    search();
    pushButton_5->setEnabled(true);
}

void MainWindow::backpage()
{
    pushButton_4->setEnabled(false);
    const QString address = lineEdit->text();
    nexturl = address;
    pushButton_5->setEnabled(true);

    QString next;
    QString previous;
    if (!Scraping::pageAddresses(address, &next, &previous)) {
        Console::printLine(address.trimmed().isEmpty() ? QStringLiteral("上一页失败：地址栏是空的")
                                                       : QStringLiteral("页码不是整数：") + address);
        pushButton_4->setEnabled(true);
        return;
    }
    backurl = previous;
    lineEdit->setText(previous);
    if (!runSearch()) {
        pushButton_4->setEnabled(true);
        return;
    }
    // Tested on the address just loaded, not on backurl, which the search may
    // have replaced; any "page=1…" counts as the first page.
    pushButton_4->setEnabled(!previous.contains(QLatin1String("page=1")));
}

void MainWindow::get_more()
{
    const QString address = morebuttonhref;
    lineEdit->setText(address);
    QString page;
    if (!fetchPage(address, &page))
        return;

    // The new records follow those of the last search, and the whole list is
    // fetched and listed again.
    appendRecords(page);
    fetchThumbnails();
    Console::printLine(QStringLiteral("全部线程执行完毕！"));

    // The rows shown so far stay where they are, beneath the new ones.
    listRecords();

    QString link;
    if (!Scraping::furtherResultsLink(page, &link)) {
        // The link in hand is the page just appended: pressing again would list it twice.
        pushButton_6->setEnabled(false);
        Console::printLine(QStringLiteral("未找到更多结果的链接：") + address);
        return;
    }
    morebuttonhref = link;
    Console::printLine(morebuttonhref);

    nexturl = lineEdit->text() + QStringLiteral("&page=2");
    backurl = lineEdit->text();

    pushButton_6->setEnabled(false);
    pushButton_5->setEnabled(true);
    pushButton_8->setEnabled(true);
    pushButton_7->setEnabled(true);
}

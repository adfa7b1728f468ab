#include "mainwindow/mainwindow.h"

#include "mainwindow/scraping.h"
#include "platform/console.h"
#include "platform/httpclient.h"
#include "rows/headers.h"
#include "rows/lineitem.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The client's error text already names the address; say it once.
QString failureLine(const QString &what, const QString &url, const QString &error)
{
    return what + (error.startsWith(url) ? error : url + QStringLiteral("：") + error);
}

} // namespace

void MainWindow::search()
{
    runSearch();
}

// The window is meant to block here: the page and every thumbnail are fetched
// before control goes back to the event loop.
bool MainWindow::runSearch()
{
    pushButton_3->setEnabled(false);

    // A search whose page does not come changes nothing else: the records,
    // rows, links and buttons stay as they stood, so 更多 still extends them.
    const QString url = lineEdit->text();
    QString page;
    if (!fetchPage(url, &page)) {
        pushButton_3->setEnabled(true);
        return false;
    }

    LineItemData_list = std::vector<LineItemData>();
    appendRecords(page);
    fetchThumbnails();
    Console::printLine(QStringLiteral("全部线程执行完毕！"));

    deleite_all_item();
    listRecords();

    pushButton_3->setEnabled(true);
    pushButton_7->setEnabled(true);
    pushButton_8->setEnabled(true);
    // 更多 follows a link of the page now listed, or none.
    pushButton_6->setEnabled(false);

    if (lineEdit->text().contains(QLatin1String("tag"))) {
        QString link;
        if (!Scraping::furtherResultsLink(page, &link)) {
            Console::printLine(QStringLiteral("未找到更多结果的链接：") + url);
            return false;
        }
        morebuttonhref = link;
        Console::printLine(morebuttonhref);
        pushButton_6->setEnabled(true);
    }

    if (!lineEdit->text().contains(QLatin1String("search")))
        return true;
    const QString address = lineEdit->text();
    if (address.contains(QLatin1String("page"))) {
        QString next;
        QString previous;
        if (!Scraping::pageAddresses(address, &next, &previous)) {
            Console::printLine(QStringLiteral("页码不是整数：") + address);
            return false;
        }
        nexturl = next;
        pushButton_5->setEnabled(true);
        backurl = previous;
        pushButton_4->setEnabled(true);
        pushButton_6->setEnabled(false);
    } else {
        nexturl = lineEdit->text() + QStringLiteral("&page=2");
        pushButton_5->setEnabled(true);
        pushButton_4->setEnabled(false);
        pushButton_6->setEnabled(false);
    }
    return true;
}

bool MainWindow::fetchPage(const QString &url, QString *page)
{
    if (url.trimmed().isEmpty()) {
        Console::printLine(QStringLiteral("页面加载失败：地址栏是空的"));
        return false;
    }
    HttpReply reply;
    QString error;
    if (!HttpClient::get(url, HEADERS, &reply, &error)) {
        Console::printLine(failureLine(QStringLiteral("页面加载失败："), url, error));
        return false;
    }
    // The status is not looked at: an error page is scraped like any other.
    *page = reply.text();
    return true;
}

void MainWindow::appendRecords(const QString &page)
{
    imageurl_list = Scraping::thumbnailUrls(page);
    for (const QString &imageurl : qAsConst(imageurl_list))
        LineItemData_list.emplace_back(QByteArrayLiteral("0"), 0, imageurl);
}

void MainWindow::listRecords()
{
    itemlist = QList<LineItem *>();
    for (size_t r = 0; r < LineItemData_list.size(); ++r) {
        const LineItemData &record = LineItemData_list[r];
        additem(record.imageurl_content, int(r), record.imageurl);
    }
}

void MainWindow::fetchThumbnails()
{
    const size_t count = LineItemData_list.size();
    for (size_t i = 0; i < count; ++i)
        Console::printLine(LineItemData_list[i].imageurl + QLatin1Char(' ') + QString::number(i));

    // A fixed set of threads, each taking the next record nobody has taken:
    // a page of the site's size runs all at once, and a page of thousands
    // holds no more sockets and threads than that. The list stays as it is
    // until all have ended, so each record is written by one thread alone.
    std::atomic<size_t> next{0};
    const auto fetchNext = [this, &next, count] {
        for (size_t i = next++; i < count; i = next++) {
            // An exception out of a std::thread ends the program; this one
            // record keeps its placeholder instead (memory running out, say).
            try {
                get_image_content(int(i));
            } catch (const std::exception &error) {
                Console::printLine(failureLine(QStringLiteral("缩略图加载失败："), LineItemData_list[i].imageurl,
                                               QString::fromLocal8Bit(error.what())));
            }
        }
    };
    std::vector<std::thread> pool;
    const size_t size = std::min(count, size_t(maxThumbnailFetches));
    pool.reserve(size);
    try {
        while (pool.size() < size)
            pool.emplace_back(fetchNext);
    } catch (const std::system_error &error) {
        // Those already running take the rest; with none, the records keep their placeholders.
        Console::printLine(QStringLiteral("缩略图线程无法启动（已启动 %1 个）：%2")
                               .arg(pool.size())
                               .arg(QString::fromLocal8Bit(error.what())));
    }
    for (std::thread &thread : pool)
        thread.join();
}

void MainWindow::get_image_content(int index)
{
    if (index < 0 || size_t(index) >= LineItemData_list.size())
        return;
    LineItemData &record = LineItemData_list[size_t(index)];
    HttpReply reply;
    QString error;
    if (!HttpClient::get(record.imageurl, HEADERS, &reply, &error)) {
        // The record keeps its placeholder, so the row shows no picture.
        Console::printLine(failureLine(QStringLiteral("缩略图加载失败："), record.imageurl, error));
        return;
    }
    record.imageurl_content = reply.body;
    Console::printLine(QStringLiteral("序号") + QString::number(index) + QStringLiteral(" content加载完毕！"));
}

void MainWindow::additem(const QByteArray &imageurl_content, int row, const QString &imageurl)
{
    auto *item = new LineItem(row + 1, imageurl_content, imageurl, scrollAreaWidgetContents);
    item->move(0, row * 108);
    scrollAreaWidgetContents->setMinimumSize(400, (row + 1) * 108);
    if (!itemlist)
        itemlist.emplace();
    itemlist->append(item);
    Console::printLine(QStringLiteral("已添加") + QString::number(row) + QStringLiteral("行，高度")
                       + QString::number(row * 108));
}

void MainWindow::deleite_all_item()
{
    if (!itemlist)
        return;
    scrollAreaWidgetContents->deleteLater();
    for (LineItem *item : qAsConst(*itemlist))
        item->deleteLater();
    scrollAreaWidgetContents = new QWidget();
    scrollArea->setWidgetResizable(true);
    // The scroll area deletes the widget it held, and its rows with it, here.
    scrollArea->setWidget(scrollAreaWidgetContents);
}

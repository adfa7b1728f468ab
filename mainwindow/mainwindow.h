#pragma once

#include "mainwindow/Ui_mainwindow.h"
#include "mainwindow/lineitemdata.h"

#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class LineItem;
class QMouseEvent;

class MainWindow : public QMainWindow, public Ui_MainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MainWindow() override;

    void initUI();

    void get_image_content(int index);
    void additem(const QByteArray &imageurl_content, int row, const QString &imageurl);
    void deleite_all_item();

    // Records of the list now shown; fetch threads fill only their own record.
    // std::vector so the records keep their places while the threads write.
    std::vector<LineItemData> LineItemData_list;
    QStringList imageurl_list;
    // Absent until the first search builds a list.
    std::optional<QList<LineItem *>> itemlist;
    QString morebuttonhref;
    QString nexturl;
    QString backurl;

    // Thumbnail fetches in flight at once: the site's largest page (64) runs
    // all at once; a longer list waits its turn.
    static constexpr int maxThumbnailFetches = 64;

    bool _isTracking = false;
    std::optional<QPoint> _startPos;
    QPoint _endPos;

public Q_SLOTS:
    void search();
    void get_more();
    void nextpage();
    void backpage();
    void all_check();
    void download_checked();
    void minisize();
    void windowclose();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The body of search(); false when a step failed (already reported on the console).
    bool runSearch();
    // Fetches a result page as text; false when it did not come (reported on the console).
    bool fetchPage(const QString &url, QString *page);
    // A record for every thumbnail address of `page`, after those already listed.
    void appendRecords(const QString &page);
    // A new row list with one row per record.
    void listRecords();
    // Fetches the thumbnail of every record of LineItemData_list, at most
    // maxThumbnailFetches at a time, and returns once all have ended.
    void fetchThumbnails();
};

#pragma once

#include "rows/Ui_lineitem.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

class WorkThread;

// The full-size image address of a thumbnail address. `steps`, when given,
// receives the three console lines that show how it was reached.
QString fullImageUrl(const QString &imageurl, QStringList *steps = nullptr);

// One result: number, check box, thumbnail, thumbnail address, download progress.
class LineItem : public QWidget, public Ui_Form
{
    Q_OBJECT

public:
    LineItem(int index, const QByteArray &imageurl_content, const QString &imageurl,
             QWidget *parent = nullptr);
    ~LineItem() override;

    void initUI();
    void setpixmap();
    QString get_full_image_url();

    // Starts a download of image_full_url; returns at once.
    void download();
    void step_add(int n);
    void listen_step();

    int index = 0;
    QString imageurl;
    QByteArray imageurl_content;
    QString image_full_url;

    std::unique_ptr<QTimer> timer;
    // A worker frees itself when its thread ends, so the row only watches it.
    QPointer<WorkThread> thread_;
    int step = 0;
};

#pragma once

// The tables of the field-set chooser. Delete (backspace or forward delete) and the space bar are
// told to whoever listens, through the program's notification centre, with the table as object:
// the chooser moves the selected field to the other table. Every other key is the table's own.

#include "platform/CBObject.h"

#include <QTableView>

class CBFieldTableView : public QTableView, public CBObject
{
    CB_OBJECT(CBFieldTableView)

public:
    static const QString deleteNotification; // "CBFieldTableViewDelete"
    static const QString spaceBarNotification; // "CBFieldTableViewSpaceBar"

    explicit CBFieldTableView(QWidget* parent = nullptr);
    ~CBFieldTableView() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

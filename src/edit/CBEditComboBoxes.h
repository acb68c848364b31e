#pragma once

// Combo boxes the edit screens share: a pick list's, which fills its list from the store the first
// time it opens (so a screen opens without reading every label of the collection), and a date
// part's (years from next year down to 1900, months 1-12, days 1-31).

#include "mainwindow/CBClearableControls.h"

#include <QString>
#include <functional>

class CBDocument;

class CBPickListComboBox : public CBClearableComboBox
{
public:
    // `ownerClass` and `key` name the pick list as the transient table does ("CBAlbum",
    // "labelString"); `document` answers the open collection when the list is first opened.
    CBPickListComboBox(QString ownerClass, QString key, std::function<CBDocument*()> document, QWidget* parent);

    void showPopup() override;

private:
    void fill();

    QString m_ownerClass;
    QString m_key;
    std::function<CBDocument*()> m_document;
    bool m_filled = false;
};

// `outlet` ends in "YearBox", "MonthBox" or "DayBox".
CBClearableComboBox* CBMakeDateBox(const QString& outlet, QWidget* parent);

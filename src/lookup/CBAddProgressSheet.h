#pragma once

// The adding queue's progress sheet: the current step and its bar, the current album and the
// bar of the whole run, and Stop. Each widget's objectName is its outlet name.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class CBAddProgressSheet : public QDialog
{
public:
    explicit CBAddProgressSheet(QWidget* parent = nullptr);

    void setOneItemValue(const QString& text);
    void setAllItemsValue(const QString& text);
    // Fractions 0..1.
    void setOneItemProgress(double fraction);
    void setAllItemsProgress(double fraction);
    // The bars as fractions, as they are drawn.
    double oneItemBar() const;
    double allItemsBar() const;
    QPushButton* stopButton() const { return m_stop; }

private:
    QLabel* m_oneItemValue;
    QProgressBar* m_oneItemProgress;
    QLabel* m_allItemsValue;
    QProgressBar* m_allItemsProgress;
    QPushButton* m_stop;
};

#pragma once

// The strip of letter labels above the item views: "All", "#" and "A" to "Z". A letter that no
// shown item starts with is drawn pale and cannot be clicked; the chosen one is drawn selected.
// The bar knows nothing of items: its owner hands it the letters present and the selection, and
// hears clicks through the action.

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class CBLinkLabel;

class CBAlphabetBar : public QWidget
{
public:
    // Tag of a label: 0 "All", 35 "#", 65 to 90 the letters.
    using Action = std::function<void(int tag)>;
    enum LabelState
    {
        Inactive,
        Active,
        Selected
    };

    explicit CBAlphabetBar(QWidget* parent = nullptr);

    void setAction(Action action) { m_action = std::move(action); }

    // Makes the 28 labels (once); false when they existed already.
    bool createLabels();
    bool hasLabels() const { return !m_labels.isEmpty(); }
    // The labels' look and clickability for the letters present ("A".."Z", "#") and the selected tag.
    void paint(const QSet<QString>& presentLetters, int selectedTag);
    // Lays the labels out over the bar's width.
    void layoutLabels();

    CBLinkLabel* labelWithTag(int tag) const;
    QList<CBLinkLabel*> labels() const { return m_labels; }
    LabelState stateOfLabel(int tag) const;
    bool isLabelClickable(int tag) const;
    QColor textColorOfLabel(int tag) const;
    QColor backgroundColorOfLabel(int tag) const;

    // The set of first letters present among the items' first-letter texts (each several parts
    // joined by ";"): a part holding a letter a to z gives its upper-case form, any other
    // non-empty part "#".
    static QSet<QString> presentLetters(const QStringList& firstLetterTexts);
    // The widths of the "All" label and of every other label for a bar that wide.
    static std::pair<int, int> labelWidths(double barWidth);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<CBLinkLabel*> m_labels;
    QList<LabelState> m_states;
    Action m_action;
};

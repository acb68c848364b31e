/*
 * Draws a row of clickable labels, "All", "#" and A to Z, that shows which initials occur in a
 * list. createLabels must run before the rest has an effect; presentLetters turns the items'
 * letter texts into the set that paint uses to set each label's state and colours. m_labels and
 * m_states run in parallel, and a label's tag identifies it to callers and to m_action. Resizing
 * the bar spreads the labels anew.
 */
#include "mainwindow/CBAlphabetBar.h"

#include "foundation/CBString.h"
#include "shell/CBLinkLabel.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace {

// Colours of one label state; the border is drawn by the bar, the other two go into the label's
// palette.
struct Look
{
    QColor border;
    QColor background;
    QColor text;
};

// Components out of 255: inactive, active, selected.
const Look& lookFor(CBAlphabetBar::LabelState state)
{
    // Indexed by the state's value, so the rows must keep the order of LabelState.
    static const Look looks[] = {
        {QColor(191, 205, 219), Qt::white, QColor(191, 205, 219)},
        {QColor(128, 128, 128), Qt::white, QColor(99, 99, 99)},
        {Qt::black, QColor(10, 112, 150), Qt::white},
    };
    return looks[state];
}

} // namespace

CBAlphabetBar::CBAlphabetBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("alphabetBar"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setFixedHeight(26);
}

// Returns false and changes nothing when the labels exist, so repeated calls are harmless to the
// parallel lists.
bool CBAlphabetBar::createLabels()
{
    if (!m_labels.isEmpty())
        return false;
    auto make = [this](const QString& text, int x, int tag) {
        auto* label = new CBLinkLabel(text, this);
        label->setObjectName(QStringLiteral("letter_%1").arg(text));
        label->setProperty("tag", tag);
        label->setGeometry(x, 4, 20, 18);
        label->setAlignment(Qt::AlignCenter);
        // Without this a child widget would not fill itself with the palette's Window colour,
        // which paint uses for the background.
        label->setAutoFillBackground(true);
        QFont font = label->font();
        font.setPointSize(10);
        label->setFont(font);
        label->setAction([this](CBLinkLabel* sender) {
            // The state is looked up at the click, not when the label is made, so it follows the
            // latest paint. An inactive label ignores the click even while it is drawn as
            // selected.
            const int index = int(m_labels.indexOf(sender));
            if (index >= 0 && m_states.value(index) != Inactive && m_action)
                m_action(sender->property("tag").toInt());
        });
        m_labels.append(label);
        m_states.append(Active);
        label->show();
    };
    make(QStringLiteral("All"), 2, 0);
    // The tags are character codes, 35 for "#" and 65 to 90 for the letters, with 0 kept for
    // "All".
    make(QStringLiteral("#"), 24, 35);
    // Starting positions with a step of 22: "C" lies at 46 + 22 * 2 = 90. layoutLabels replaces
    // them at the next resize.
    for (int letter = 'A'; letter <= 'Z'; ++letter)
        make(QString(QChar(letter)), 46 + 22 * (letter - 'A'), letter);
    return true;
}

void CBAlphabetBar::paint(const QSet<QString>& present, int selectedTag)
{
    for (qsizetype i = 0; i < m_labels.size(); ++i) {
        CBLinkLabel* label = m_labels[i];
        const int tag = label->property("tag").toInt();
        // "All" is active whatever the list holds. The others match by their text, so the set must
        // be in upper case, as presentLetters returns it.
        LabelState state = (tag == 0 || present.contains(label->text())) ? Active : Inactive;
        // Selected draws over either state; its clickability stays as it was.
        const LabelState look = tag == selectedTag ? Selected : state;
        m_states[i] = state;
        // Colours through the palette: a style sheet per label re-polishes it on every paint.
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, lookFor(look).background);
        palette.setColor(QPalette::WindowText, lookFor(look).text);
        label->setPalette(palette);
        label->setProperty("border", lookFor(look).border);
        label->setProperty("selected", tag == selectedTag);
        label->setCursor(state == Inactive ? Qt::ArrowCursor : Qt::PointingHandCursor);
        label->update();
    }
    // The borders lie outside the labels, so the bar itself has to repaint as well.
    update();
}

void CBAlphabetBar::layoutLabels()
{
    if (m_labels.isEmpty())
        return;
    const auto [allWidth, letterWidth] = labelWidths(width());
    int x = 5;
    for (qsizetype i = 0; i < m_labels.size(); ++i) {
        CBLinkLabel* label = m_labels[i];
        const int w = i == 0 ? allWidth : letterWidth;
        label->setGeometry(x, label->y(), w, label->height());
        x = int(x + w + 2);
    }
}

// Widths for "All" and for each of the other 27 labels. For a bar of 800, w is 755: "All" gets
// max(30 - 2, 30) = 30, a letter (755 - 30) / 27 = 26.85, less 2 for the gap, cut to 24. They
// never go below 30 and 18, so a narrow bar does not shrink them further.
std::pair<int, int> CBAlphabetBar::labelWidths(double barWidth)
{
    const double w = barWidth - 45;
    const int all = int(std::max(std::floor(w / 25) - 2, 30.0));
    const int letter = int(std::floor(std::max((w - all) / 27, 20.0) - 2));
    return {all, letter};
}

QSet<QString> CBAlphabetBar::presentLetters(const QStringList& firstLetterTexts)
{
    // Items share their letters ("B", "B;Z"): each distinct text is taken apart once, not once an
    // item (a list of 50,000 albums has a few hundred).
    QSet<QString> distinct;
    for (const QString& text : firstLetterTexts)
        distinct.insert(text);
    QSet<QString> present;
    for (const QString& text : std::as_const(distinct)) {
        for (const QString& piece : text.split(u';')) {
            const QString part = CBString::stringByTrimmingLeadingAndEndingWhiteSpace(piece);
            if (part.isEmpty())
                continue;
            const QString lower = part.toLower();
            // A piece without any of a to z goes under "#": "b; 7" yields "B" and "#". An accented
            // letter alone counts as "#" too.
            const bool hasLetter = std::any_of(lower.begin(), lower.end(), [](QChar c) { return c >= u'a' && c <= u'z'; });
            present.insert(hasLetter ? part.toUpper() : QStringLiteral("#"));
        }
    }
    return present;
}

CBLinkLabel* CBAlphabetBar::labelWithTag(int tag) const
{
    for (CBLinkLabel* label : m_labels)
        if (label->property("tag").toInt() == tag)
            return label;
    return nullptr;
}

// Selection hides the state beneath it here; isLabelClickable gives that state regardless of
// selection. An unknown tag counts as Inactive.
CBAlphabetBar::LabelState CBAlphabetBar::stateOfLabel(int tag) const
{
    for (qsizetype i = 0; i < m_labels.size(); ++i)
        if (m_labels[i]->property("tag").toInt() == tag)
            return m_labels[i]->property("selected").toBool() ? Selected : m_states[i];
    return Inactive;
}

bool CBAlphabetBar::isLabelClickable(int tag) const
{
    for (qsizetype i = 0; i < m_labels.size(); ++i)
        if (m_labels[i]->property("tag").toInt() == tag)
            return m_states[i] != Inactive;
    return false;
}

void CBAlphabetBar::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // Each label's border, just outside it.
    QPainter painter(this);
    for (CBLinkLabel* label : std::as_const(m_labels)) {
        painter.setPen(label->property("border").value<QColor>());
        // drawRect covers one pixel more than the rectangle's size. A label over x 5 to 34 gets
        // its lines at 4 and 35, and the next label, from 37, has its left line at 36, so the gap
        // of 2 holds both.
        painter.drawRect(label->geometry().adjusted(-1, -1, 0, 0));
    }
}

QColor CBAlphabetBar::textColorOfLabel(int tag) const
{
    CBLinkLabel* label = labelWithTag(tag);
    // An invalid QColor tells the caller that no label has this tag.
    return label ? label->palette().color(QPalette::WindowText) : QColor();
}

QColor CBAlphabetBar::backgroundColorOfLabel(int tag) const
{
    CBLinkLabel* label = labelWithTag(tag);
    return label ? label->palette().color(QPalette::Window) : QColor();
}

void CBAlphabetBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutLabels();
}

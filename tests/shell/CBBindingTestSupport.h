#pragma once

// What the binding and control tests share: a small bound model and keys pressed as a person
// presses them (the events go through the application, as a real key press would).

#include "platform/CBObject.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

class BindTestAlbum : public CBObject
{
    CB_OBJECT(BindTestAlbum)
public:
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; ++writes; }
    int rating() const { return m_rating; }
    void setRating(int rating) { m_rating = rating; ++writes; }
    std::optional<bool> owned() const { return m_owned; }
    void setOwned(std::optional<bool> owned) { m_owned = owned; ++writes; }
    std::optional<int> count() const { return m_count; }
    void setCount(std::optional<int> count) { m_count = count; ++writes; }
    QStringList tags() const { return m_tags; }
    void setTags(const QStringList& tags) { m_tags = tags; }

    // How many times a key was set: a write that repeats the value counts too.
    int writes = 0;

private:
    QString m_title;
    int m_rating = 0;
    std::optional<bool> m_owned;
    std::optional<int> m_count;
    QStringList m_tags;
};

inline void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

inline void typeText(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        const int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A')
                        : c.isDigit() ? Qt::Key_0 + (c.unicode() - '0')
                                      : int(c.unicode());
        pressKey(widget, key, Qt::NoModifier, QString(c));
    }
}

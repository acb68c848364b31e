#pragma once

// Registers a screen's button actions as selectors ("addGenre:"): the sender, when the member
// takes one, is the selector's first argument; a member without one ignores it.

#include "platform/CBObject.h"

#include <QObject>

template<class T>
void cbAddAction(CBClass& cls, const char* selector, void (T::*method)())
{
    cls.addOperation(QLatin1String(selector), [method](CBObject* o, const QVariantList&) {
        (static_cast<T*>(o)->*method)();
        return QVariant();
    });
}

template<class T>
void cbAddAction(CBClass& cls, const char* selector, void (T::*method)(QObject*))
{
    cls.addOperation(QLatin1String(selector), [method](CBObject* o, const QVariantList& a) {
        (static_cast<T*>(o)->*method)(a.value(0).value<QObject*>());
        return QVariant();
    });
}

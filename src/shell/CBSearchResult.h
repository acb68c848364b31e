#pragma once

// What the collection document asks of the online lookup's searches and results while it adds
// them (the add window's adding queue hands them in) and while it tests them for duplicates. The
// lookup's search and result classes implement these; the document never makes one.

#include "foundation/CBSearchResultSource.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

class CBObject;

// One lookup, as far as adding reads and marks it.
class CBAddSearch
{
public:
    virtual ~CBAddSearch() = default;

    virtual void setIsAdded(bool added) = 0;
    virtual bool isAdded() const = 0;
    // Whom the search reports to; null stops its reports.
    virtual void setSearchDelegate(CBObject* delegate) = 0;
};

// One result of a lookup, ticked by the person to be added.
class CBAddSearchResult
{
public:
    virtual ~CBAddSearchResult() = default;

    // The search the result came from; never null while the result lives.
    virtual CBAddSearch* theSearch() const = 0;
    // The result's details; "artist", "title" and "barcode" are read.
    virtual QVariantMap resultDetails() const = 0;
    // The online database's id of the result.
    virtual QString tavID() const = 0;
    // The search that fetches the result's details; null when there is none.
    virtual CBAddSearch* fetchResultSearch() const = 0;
    // Redraws the result's row in the add window.
    virtual void reloadOutlineViewCell() = 0;
    virtual void setExistsInDatabase(bool exists) = 0;
    virtual void setSearchDelegate(CBObject* delegate) = 0;
    virtual void setDidAdd(bool added) = 0;
    // An empty array clears the details fetched.
    virtual void setDetailXML(const QByteArray& xml) = 0;
    virtual void setIsChecked(bool checked) = 0;
    // What an item loads from (loadWithSearchResult): the details, covers and table of contents.
    virtual CBSearchResultSource searchResultSource() const = 0;
};

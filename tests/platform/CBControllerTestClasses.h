#pragma once

// Small objects for the controller tests: records with a title, a year that may be missing and a
// rating; folders with an identifier; each may stand for a stored object (identity rank 0).

#include "platform/CBArrangement.h"
#include "platform/CBObject.h"

#include <QList>
#include <QStringList>
#include <optional>

class CtlTestRecord : public CBObject
{
    CB_OBJECT(CtlTestRecord)
public:
    explicit CtlTestRecord(QString title = {}, std::optional<int> year = {}, int rating = 0, bool stored = true)
        : m_title(std::move(title)), m_year(year), m_rating(rating), m_stored(stored)
    {
    }
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    std::optional<int> year() const { return m_year; }
    void setYear(std::optional<int> year) { m_year = year; }
    int rating() const { return m_rating; }
    void setRating(int rating) { m_rating = rating; }
    QList<CtlTestRecord*> children() const
    {
        ++childReads;
        return m_children;
    }
    void setChildren(const QList<CtlTestRecord*>& children) { m_children = children; }
    bool isLeafNode() const { return m_children.isEmpty(); }
    int identityRank() const override { return m_stored ? 0 : 1; }

    // Reads of the children key, to tell whether a node was opened.
    static inline int childReads = 0;

private:
    QString m_title;
    std::optional<int> m_year;
    int m_rating;
    bool m_stored;
    QList<CtlTestRecord*> m_children;
};

// A folder of the folder tree: made anew on every rebuild, known again by its identifier.
class CtlTestFolder : public CBObject
{
    CB_OBJECT(CtlTestFolder)
public:
    explicit CtlTestFolder(QString identifier = {}, QString title = {})
        : m_identifier(std::move(identifier)), m_title(std::move(title))
    {
    }
    QString identifier() const { return m_identifier; }
    QString title() const { return m_title; }
    QList<CBObject*> children() const { return m_children; }
    void setChildren(const QList<CBObject*>& children) { m_children = children; }

private:
    QString m_identifier;
    QString m_title;
    QList<CBObject*> m_children;
};

// A list of records at a to-many key, for content bound to a key path.
class CtlTestShelf : public CBObject
{
    CB_OBJECT(CtlTestShelf)
public:
    QList<CtlTestRecord*> records() const { return m_records; }
    void setRecords(const QList<CtlTestRecord*>& records) { m_records = records; }

private:
    QList<CtlTestRecord*> m_records;
};

// Orders by a key with CBCompareValues (nil first), descending when asked.
CBObjectOrder ctlOrderByKey(const QString& key, bool ascending = true);
CBObjectFilter ctlFilter(const QString& key, std::function<bool(const QVariant&)> test);
QStringList ctlTitles(const QList<CBObject*>& objects);

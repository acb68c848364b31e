#pragma once

// The saves of a long run that adds items to the main context one turn at a time (an old
// collection's conversion, albums made from audio files): a save after every kItemsPerSave items
// instead of one at the end. One save of thousands of items held the main loop for seconds and
// took longer than saves of a few dozen items each; and what the saves stored outlasts a crash
// of the run. The run's owner lets these saves leave the disk to its end
// (CBManagedObjectContext::setDefersDiskSync) and saves the rest at the end as usual.

#include <QString>

class CBManagedObjectContext;

class CBRunOfSaves
{
public:
    static constexpr int kItemsPerSave = 25;

    explicit CBRunOfSaves(CBManagedObjectContext* context) : m_context(context) {}

    // One more item added since the last save.
    void countItem() { ++m_sinceSave; }
    // Whether that many items were added since the last save.
    bool saveIsDue() const { return m_sinceSave >= kItemsPerSave; }
    // Saves the context and keeps the store's log short. False with the store's error; what was
    // not saved stays in the context for the next save, which is due after another batch.
    bool save(QString* error);

private:
    CBManagedObjectContext* m_context;
    int m_sinceSave = 0;
};

// Changes of the user fields reach every level below an album, a disc or a track: the level's own
// step, then its children's (an album's discs pass them on, a disc's headers to their tracks, a
// track to its sub-tracks). A rebuild of the blobs that includes the children rebuilds theirs
// before the level's own.

#include "model/CBAlbum.h"
#include "model/CBTrack.h"

// Defines the same five methods for each level class, with childLevels() as the only source of
// what lies below. setUDFXML goes depth first and passes true down: for an album, the blobs of the
// sub-tracks and tracks come first, then those of the discs, then its own; with false it touches
// this level alone. The other four change the level itself first and always go on to the children.
// The recursion ends where childLevels() is empty. Backslashes join the lines, so a line comment
// inside the body would swallow the rest of the macro.
#define CB_LEVEL_USER_FIELD_STEPS(Level)                                                            \
    void Level::setUDFXML(bool includeChildren)                                                     \
    {                                                                                               \
        if (includeChildren)                                                                        \
            for (CBMusicCollectible* child : childLevels())                                         \
                child->setUDFXML(true);                                                             \
        CBMusicCollectible::setUDFXML(includeChildren);                                             \
    }                                                                                               \
    void Level::changeTableViewType(const QString& tableViewTypes, const QString& metaKey)         \
    {                                                                                               \
        CBMusicCollectible::changeTableViewType(tableViewTypes, metaKey);                           \
        for (CBMusicCollectible* child : childLevels())                                             \
            child->changeTableViewType(tableViewTypes, metaKey);                                    \
    }                                                                                               \
    void Level::changeFieldType(int newType, const QString& metaKey)                                \
    {                                                                                               \
        CBMusicCollectible::changeFieldType(newType, metaKey);                                      \
        for (CBMusicCollectible* child : childLevels())                                             \
            child->changeFieldType(newType, metaKey);                                               \
    }                                                                                               \
    void Level::removeUserDefinedValuesFromFieldList(const QList<CBUserDefinedField*>& fields)     \
    {                                                                                               \
        CBMusicCollectible::removeUserDefinedValuesFromFieldList(fields);                           \
        for (CBMusicCollectible* child : childLevels())                                             \
            child->removeUserDefinedValuesFromFieldList(fields);                                    \
    }                                                                                               \
    void Level::removeAllUserLookupItemsForKey(const QString& metaKey)                              \
    {                                                                                               \
        CBMusicCollectible::removeAllUserLookupItemsForKey(metaKey);                                \
        for (CBMusicCollectible* child : childLevels())                                             \
            child->removeAllUserLookupItemsForKey(metaKey);                                         \
    }

// Each use expands to five member definitions, so the class must declare all five and must not
// define them elsewhere. CBHeader is not in this list: it writes the same steps by hand over its
// tracks, and its setUDFXML rebuilds them whatever the flag says. A step added to the macro
// therefore needs a counterpart in CBHeader, or the change would stop at a disc's headers and miss
// the tracks under them.
CB_LEVEL_USER_FIELD_STEPS(CBAlbum)
CB_LEVEL_USER_FIELD_STEPS(CBDisc)
CB_LEVEL_USER_FIELD_STEPS(CBTrack)
#undef CB_LEVEL_USER_FIELD_STEPS

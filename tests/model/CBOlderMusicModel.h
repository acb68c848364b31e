#pragma once

// An older version of the music store model, for migration tests: the current model with its
// later changes undone. Numbered objects carry `UniqueID` themselves and pick-list values and
// persons their names (no ItemDelegate, LookupItemDelegate or PersonDelegate); without composition
// links a composition holds its users in to-many `Albums` … `SubTracks`, and each level its
// compositions in `Compositions`. Its objects are plain managed objects: the program's classes
// belong to the current model.

#include <QString>
#include <functional>
#include <memory>

class CBManagedObjectModel;
class CBMappingModel;
struct CBEntityMapping;

std::shared_ptr<CBManagedObjectModel> CBOlderMusicModel(int versionNumber, bool compositionLinks);

// "<Name>To<Name>" for every entity both models have ("ComposerToComposer" for the composer
// persons, "ComposerRoleToComposerRole" for the roles), `policyFor` naming each one's policy (it
// may change the mapping too); compositions last, after the composers, keys and levels they
// need.
std::shared_ptr<CBMappingModel> CBOlderMusicMapping(std::shared_ptr<const CBManagedObjectModel> source,
                                                    std::shared_ptr<const CBManagedObjectModel> destination,
                                                    const std::function<void(CBEntityMapping&)>& policyFor);

// The mapping to the current model: the companion policies by the kind of each entity, the
// current form for compositions.
std::shared_ptr<CBMappingModel> CBOlderToCurrentMusicMapping(std::shared_ptr<const CBManagedObjectModel> source);

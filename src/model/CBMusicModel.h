#pragma once

// The stored model of a music collection (docs/data-model.md): every entity, attribute and
// relationship the object store keeps. Built once, validated and frozen; shared by every
// coordinator and thread.

#include <memory>

class CBManagedObjectModel;
using CBManagedObjectModelPtr = std::shared_ptr<const CBManagedObjectModel>;

class CBMusicModel
{
public:
    // Recorded in every store written with this model. The number may grow but must never fall
    // to 7 or lower: opening runs one-time upkeep for stores of version 7 and below.
    static constexpr int kVersionNumber = 8;
    static constexpr const char kVersionIdentifier[] = "Music 8";

    // The validated, frozen model (built on first use; safe from any thread).
    static CBManagedObjectModelPtr sharedModel();

    CBMusicModel() = delete;
};

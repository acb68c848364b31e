#pragma once

// Copies of a relation's value: records with an identity (albums, tracks, pick-list values,
// loans) are shared, plain values (partial dates, credits, links, texts, lists) are copied.

#include "olddb/CBTypedStreamReader.h"

#include <memory>

std::shared_ptr<CBOldArchivable> copyCBRelation(const std::shared_ptr<CBOldArchivable>& object);
// A record inside the value as above; texts, numbers, dates, lists and dictionaries are values
// already (a copy shares its unchangeable contents).
CBOldValue copyCBRelation(const CBOldValue& value);

#pragma once

// The controllers of the platform layer filter and order by plain functions; these build them
// from the store's predicates and sort descriptors, with the key paths each reads.

#include "platform/CBArrangement.h"
#include "store/CBPredicate.h"
#include "store/CBSortDescriptor.h"

// Accepts the objects the predicate holds for; an empty filter for no predicate.
CBObjectFilter CBFilterForPredicate(const CBPredicatePtr& predicate);
// The descriptors in turn, each read once per object when a whole list is sorted; an empty order
// for no descriptors.
CBObjectOrder CBOrderForSortDescriptors(const QList<CBSortDescriptor>& descriptors);
// The key paths a predicate reads, up to a collection operator ("Genres.@count" reads "Genres").
QStringList CBKeyPathsOfPredicate(const CBPredicate& predicate);

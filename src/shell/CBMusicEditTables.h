#pragma once

// The constant rows of the music transient table, whole and in registration order, for
// readers that walk them: the registry keeps the table by key only, with no listing.

struct _CBTransientMetadata;

const _CBTransientMetadata* CBMusicTransientRows();
int CBMusicTransientRowCount();

#pragma once

// The constant rows of the music transient and proxy tables, whole and in registration order, for
// readers that walk them: the registry keeps these tables by key only, with no listing.

struct _CBTransientMetadata;
struct _CBProxyMetadata;

const _CBTransientMetadata* CBMusicTransientRows();
int CBMusicTransientRowCount();

const _CBProxyMetadata* CBMusicProxyRows();
int CBMusicProxyRowCount();

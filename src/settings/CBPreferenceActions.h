#pragma once

// What both preferences windows (the page outline and the toolbar form) do alike: the actions of
// their buttons and the loan period, which lives with the open collection.

#include <memory>

class CBAddUpdateWindowController;
class QWidget;

// The loan period new loans get: the open collection's, the user default while none is open.
int CBLoanPeriodPreference();
void CBSetLoanPeriodPreference(int days);

// A folder panel as a sheet on `window`; OK stores the folder for the tag's button (1 the user
// templates, 2 the external images); other tags store nothing.
void CBBrowseForPreferenceFolder(int tag, QWidget* window);

// Every item of the main window's collection reloads its transient values.
void CBReloadPreferenceTransients();

// The add and update settings, made on first use into `kept`, run modally in their full layout.
void CBOpenAddUpdateSettings(std::unique_ptr<CBAddUpdateWindowController>& kept);

#pragma once

// The main window's menu bar: File, Edit, View, Collection, Window and Help. Each item carries the
// selector text and tag of its command; the application delegate validates it as its menu opens.

#pragma once

// Field labels on windows: controls carry their field tag in kCBViewTagProperty.

class CBMetadataRegistry;
class QLabel;
class QString;
class QWidget;

// Relabels the view and every view inside it: read-only text (QLabel, read-only QLineEdit) and
// buttons whose tag is above 0 show the registry's label of that tag.
void CBSetFieldNames(const CBMetadataRegistry& registry, QWidget* view);

// A label of the field with `tag`: it shows `text` until the window is relabelled, then the
// user's label of that field.
QLabel* CBFieldLabel(const QString& text, int tag, QWidget* parent = nullptr);

#pragma once

// Field labels on windows: controls carry their field tag in kCBViewTagProperty.

class CBMetadataRegistry;
class QWidget;

// Relabels the view and every view inside it: read-only text (QLabel, read-only QLineEdit) and
// buttons whose tag is above 0 show the registry's label of that tag.
void CBSetFieldNames(const CBMetadataRegistry& registry, QWidget* view);

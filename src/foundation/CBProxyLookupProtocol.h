#pragma once

// What the pick-list manager asks of every kind of pick-list value and person: keeping the
// display name and its parts in step, and the columns it shows. The same operations are
// registered by selector ("updateSortName", …) for code that reaches them by name.

class CBProxyLookupProtocol
{
public:
    virtual ~CBProxyLookupProtocol() = default;
    // Splits the display name into its parts, then updateSortName.
    virtual void generateFieldsFromDisplayName() = 0;
    // Joins the parts into the display name.
    virtual void generateDisplayNameFromFields() = 0;
    // Recomputes the stored sort name from the parts.
    virtual void updateSortName() = 0;
};

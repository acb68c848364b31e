#include "foundation/CBLink.h"

#include <array>

CB_STORED_DEFINE(CBLink)
CB_REGISTER_CLASS(CBLink, CBItem) {}

namespace {

// The link types by number.
const std::array<const char*, 10> kTypeNames = {"Other", "Image",      "Movie",    "Trailer URL", "URL",
                                                "eBook", "Audio Book", "Playlist", "Other Image", "Trailer"};

} // namespace

int CBLink::TypeIDFromString(const QString& name)
{
    for (int typeID = 0; typeID < int(kTypeNames.size()); ++typeID) {
        if (name == QLatin1String(kTypeNames[typeID]))
            return typeID;
    }
    return 0;
}

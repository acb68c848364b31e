/*
 * Ties the test model's string keys to its getters and setters, so writing by key runs the setter,
 * which counts the write except for tags.
 */
#include "CBBindingTestSupport.h"

CB_REGISTER_CLASS(BindTestAlbum, CBObject)
{
    cls.addKey(QStringLiteral("Title"), &BindTestAlbum::title, &BindTestAlbum::setTitle);
    cls.addKey(QStringLiteral("rating"), &BindTestAlbum::rating, &BindTestAlbum::setRating);
    cls.addKey(QStringLiteral("owned"), &BindTestAlbum::owned, &BindTestAlbum::setOwned);
    cls.addKey(QStringLiteral("count"), &BindTestAlbum::count, &BindTestAlbum::setCount);
    cls.addKey(QStringLiteral("tags"), &BindTestAlbum::tags, &BindTestAlbum::setTags);
}

#include "shell/CBMusicDocument.h"

#include "model/CBMusicModel.h"
#include "shell/CBMusicApplicationDelegate.h"

// Opening a store whose recorded version is 7 or lower re-marks every album and blanks every
// track's cloud identity, so the program's own version must stay above it.
static_assert(CBMusicModel::kVersionNumber > 7);

CB_REGISTER_CLASS(CBMusicDocument, CBDocument)
{
    CBMusicDocument::registerMusicAddingKeys(cls);
    CBMusicDocument::registerMusicEditingKeys(cls);
}

QString CBMusicDocument::databaseName() const
{
    return QStringLiteral("Music");
}

QString CBMusicDocument::databaseClass() const
{
    return QStringLiteral("CBMusicDocument");
}

QString CBMusicDocument::mainWindowControllerClassName() const
{
    return QStringLiteral("CBLayoutWindowControllerMusic");
}

int CBMusicDocument::getUDFDBVersion() const
{
    return 6;
}

// The music delegate's document factory lives beside the document it makes.
std::shared_ptr<CBDocument> CBMusicApplicationDelegate::createDocument(CBObject*)
{
    return std::make_shared<CBMusicDocument>();
}

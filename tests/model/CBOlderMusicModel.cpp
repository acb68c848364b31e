#include "CBOlderMusicModel.h"

#include "model/CBMusicModel.h"
#include "store/CBEntityMigrationPolicy.h"
#include "store/CBManagedObjectModel.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

const QStringList kCompanions{QStringLiteral("ItemDelegate"), QStringLiteral("LookupItemDelegate"),
                              QStringLiteral("PersonDelegate")};
const QStringList kLevels{QStringLiteral("Album"), QStringLiteral("Disc"), QStringLiteral("Header"),
                          QStringLiteral("Track"), QStringLiteral("SubTrack")};
const QStringList kLevelSets{QStringLiteral("Albums"), QStringLiteral("Discs"), QStringLiteral("Headers"),
                             QStringLiteral("Tracks"), QStringLiteral("SubTracks")};
const QString kLink = QStringLiteral("CompositionCollectible");

void copyAttribute(CBEntityDescription& entity, const CBAttributeDescription& a)
{
    CBAttributeDescription& copy = entity.addAttribute(a.name(), a.attributeType());
    copy.setIndexed(a.isIndexed()).setValueTransformerName(a.valueTransformerName());
    if (a.defaultValue().isValid())
        copy.setDefaultValue(a.defaultValue());
}

} // namespace

std::shared_ptr<CBManagedObjectModel> CBOlderMusicModel(int versionNumber, bool compositionLinks)
{
    const CBManagedObjectModelPtr current = CBMusicModel::sharedModel();
    auto model = std::make_shared<CBManagedObjectModel>(QStringLiteral("Music %1").arg(versionNumber), versionNumber);
    for (const auto& e : current->entities()) {
        if (kCompanions.contains(e->name()) || (!compositionLinks && e->name() == kLink))
            continue;
        CBEntityDescription& old = model->addEntity(e->name());
        old.setParentEntityName(e->parentEntityName()).setAbstract(e->isAbstract());
        for (const CBAttributeDescription* a : e->attributes())
            if (a->entity() == e.get())
                copyAttribute(old, *a);
        for (const CBRelationshipDescription* r : e->relationships()) {
            if (r->entity() != e.get())
                continue;
            const QString destination = r->destinationEntityName();
            // A companion's values lived on the object itself.
            if (destination == kCompanions[0]) {
                old.addAttribute(QStringLiteral("UniqueID"), CBAttributeType::Integer64).setIndexed(true);
            } else if (kCompanions.contains(destination)) {
                for (const CBAttributeDescription* a : r->destinationEntity()->attributes())
                    copyAttribute(old, *a);
            } else if (!compositionLinks && destination == kLink) {
                // The composition and its users pointed at each other.
                const qsizetype level = kLevels.indexOf(e->name());
                if (level >= 0)
                    old.addRelationship(r->name(), QStringLiteral("Composition"), kLevelSets[level], true);
                else
                    for (qsizetype i = 0; i < kLevels.size(); ++i)
                        old.addRelationship(kLevelSets[i], kLevels[i], QStringLiteral("Compositions"), true);
            } else {
                old.addRelationship(r->name(), destination, r->inverseName(), r->isToMany(), r->deleteRule())
                    .setStoredByInverse(r->isStoredByInverse());
            }
        }
    }
    QString error;
    EXPECT_TRUE(model->validate(&error)) << error.toStdString();
    return model;
}

std::shared_ptr<CBMappingModel> CBOlderMusicMapping(std::shared_ptr<const CBManagedObjectModel> source,
                                                    std::shared_ptr<const CBManagedObjectModel> destination,
                                                    const std::function<void(CBEntityMapping&)>& policyFor)
{
    auto inferred = CBMappingModel::inferredMappingModel(source, destination);
    auto mapping = std::make_shared<CBMappingModel>(source, destination);
    QList<CBEntityMapping> last;
    for (CBEntityMapping m : inferred->entityMappings()) {
        // The composition policies find composers through "ComposerToComposer": that is the
        // composer persons' mapping, and the composer roles' takes another name.
        if (m.sourceEntityName == u"ComposerPerson")
            m.name = QStringLiteral("ComposerToComposer");
        else if (m.sourceEntityName == u"Composer")
            m.name = QStringLiteral("ComposerRoleToComposerRole");
        policyFor(m);
        if (m.sourceEntityName == u"Composition")
            last.append(m);
        else
            mapping->addEntityMapping(m);
    }
    for (const CBEntityMapping& m : std::as_const(last))
        mapping->addEntityMapping(m);
    return mapping;
}

std::shared_ptr<CBMappingModel> CBOlderToCurrentMusicMapping(std::shared_ptr<const CBManagedObjectModel> source)
{
    const CBManagedObjectModelPtr current = CBMusicModel::sharedModel();
    return CBOlderMusicMapping(source, current, [&current](CBEntityMapping& m) {
        const CBEntityDescription* e = current->entityNamed(m.destinationEntityName);
        const CBRelationshipDescription* names = e->relationshipNamed(QStringLiteral("Delegate"));
        if (m.destinationEntityName == u"Composition")
            m.entityMigrationPolicyClassName = QStringLiteral("CBCompositionToCompositionLookupItemDelegatePolicy");
        else if (names && names->destinationEntityName() == u"PersonDelegate")
            m.entityMigrationPolicyClassName = QStringLiteral("CBPersonDelegatePolicy");
        else if (names)
            m.entityMigrationPolicyClassName = QStringLiteral("CBLookupItemDelegatePolicy");
        else if (e->relationshipNamed(QStringLiteral("ItemDelegate")))
            m.entityMigrationPolicyClassName = QStringLiteral("CBItemDelegatePolicy");
    });
}

// The music model against docs/data-model.md: the document is read here, table by table, so the
// code and the document cannot drift apart; then a store of the model keeps one object of every
// entity with every relationship set through a save and a reopening.

#include "foundation/CBCollectible.h"
#include "model/CBMusicModel.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"
#include "CBTestPaths.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// ---------------------------------------------------------------------------------------------
// Reading the document

struct DocEntity
{
    // A root entity has an empty `parent`: a cell without a backticked name gives an empty string,
    // which is then compared with the model's own parent name.
    QString name, parent, className;
    bool abstract = false;
    // Taken from the comma-separated cell as plain text, without looking for backticks. A dash
    // leaves the list empty.
    QStringList companions;
};

// One record per attribute name, so a table row that names two attributes becomes two records with
// the same type, default and index mark.
struct DocAttribute
{
    // `defaultValue` is empty where the table shows a dash; the attribute test then requires the
    // model to have no default at all.
    QString entity, name, type, defaultValue;
    bool indexed = false;
};

// One direction of a relationship. The other direction is a record of its own, so both ends are
// checked separately against the model.
struct DocRelationship
{
    // `kind` and `rule` keep the document's wording ("to-one", "Cascade"); the tests turn the
    // model's values into the same words before comparing.
    QString entity, name, destination, inverse, kind, rule;
    bool storedByInverse = false; // the key lives only on the inverse's side
};

// The parsed document. Reading doesn't stop at a bad table or row: it adds a line to `problems`
// and goes on, and the first test fails if that list isn't empty.
struct DocModel
{
    int versionNumber = 0;
    // Counts the document's prose gives for itself. They stay 0 when the sentence isn't found, so
    // a reworded sentence shows up as a count mismatch.
    int statedConcrete = 0, statedAbstract = 0, statedNumbered = 0;
    QList<DocEntity> entities;
    QList<DocAttribute> attributes;
    QList<DocRelationship> relationships;
    QStringList problems;

    // Returns a pointer into `entities`, good only until that list changes. Null means the name
    // isn't in the entity table read so far, which `readDocument` uses to tell entity headings
    // from others.
    const DocEntity* entity(const QString& name) const
    {
        for (const DocEntity& e : entities)
            if (e.name == name)
                return &e;
        return nullptr;
    }
};

// Splits a table line into trimmed cells. "| a | b |" splits into an empty piece, "a", "b" and an
// empty piece; the outer two come from the border bars and are dropped.
QStringList cellsOf(const QString& line)
{
    QStringList cells = line.trimmed().split(u'|');
    if (!cells.isEmpty() && cells.first().trimmed().isEmpty())
        cells.removeFirst();
    // At most one piece goes from each end, so a blank cell inside the borders is kept and the
    // columns stay aligned: "| | b |" gives an empty cell and "b".
    if (!cells.isEmpty() && cells.last().trimmed().isEmpty())
        cells.removeLast();
    for (QString& c : cells)
        c = c.trimmed();
    return cells;
}

// The identifiers in backticks in a cell ("`UserText1`, `UserText2`").
QStringList namesIn(const QString& text)
{
    // The closing backtick must follow the identifier directly, so a dotted name such as
    // `SearchString.Collectible` doesn't match here; `readDocument` has its own pattern for those.
    static const QRegularExpression name(QStringLiteral("`([A-Za-z_][A-Za-z0-9_]*)`"));
    QStringList out;
    for (const QRegularExpressionMatch& m : name.globalMatch(text))
        out.append(m.captured(1));
    return out;
}

// The name when the cell is exactly one name in backticks.
QString onlyName(const QString& cell)
{
    // Rebuilding the cell from the name and comparing rejects surrounding prose: "`Album`" gives
    // Album, while "`Album` or another" and a cell with two names give an empty string.
    const QStringList names = namesIn(cell);
    return names.size() == 1 && cell == QStringLiteral("`%1`").arg(names.first()) ? names.first() : QString();
}

void addRelationship(DocModel& doc, const QString& entity, const QString& name, const QString& destination,
                     const QString& inverse, const QString& kind, const QString& rule)
{
    // `storedByInverse` starts false. `readDocument` sets it afterwards, for companion back-links
    // and for the names in the one-to-one keys paragraph.
    doc.relationships.append({entity, name, destination, inverse, kind, rule, false});
}

// Chooses how to read a table by its exact header text, so renaming, adding or reordering a column
// in the document needs a matching change here. Rows must already have as many cells as the
// header, since they are indexed without a check.
void readTable(DocModel& doc, const QString& context, const QStringList& header, const QList<QStringList>& rows)
{
    const QString shape = header.join(u'|');
    // For tables that don't name their entity in a column. It records the problem and returns
    // false, so the rows are left out rather than filed under an empty name.
    auto needContext = [&] {
        if (context.isEmpty())
            doc.problems.append(QStringLiteral("a table \"%1\" stands under no entity").arg(shape));
        return !context.isEmpty();
    };
    if (shape == u"Entity|Parent entity|Abstract|C++ class|Companions|Table") {
        for (const QStringList& row : rows) {
            DocEntity e;
            e.name = namesIn(row[0]).value(0);
            e.parent = namesIn(row[1]).value(0);
            e.abstract = row[2] == u"yes";
            e.className = namesIn(row[3]).value(0);
            // The dash stands for "no companions" and must not become a name, or `readDocument`
            // would build a relationship pair for it.
            for (const QString& c : row[4].split(u','))
                if (c.trimmed() != u"—")
                    e.companions.append(c.trimmed());
            doc.entities.append(e);
        }
    } else if (shape == u"Attribute|Type|Default|Idx|Meaning") {
        // The entity comes from the heading or "name:" line above the table, passed in as
        // `context`.
        if (needContext())
            for (const QStringList& row : rows)
                for (const QString& name : namesIn(row[0]))
                    doc.attributes.append({context, name, row[1], row[2] == u"—" ? QString() : row[2], row[3] == u"idx"});
    } else if (shape == u"Entity|Attribute|Type|Default|Idx|Meaning") {
        // Each entity in the first cell gets each attribute in the second: two entities and three
        // names give six records.
        for (const QStringList& row : rows)
            for (const QString& entity : namesIn(row[0]))
                for (const QString& name : namesIn(row[1]))
                    doc.attributes.append({entity, name, row[2], row[3] == u"—" ? QString() : row[3], row[4] == u"idx"});
    } else if (shape == u"Relationship|Destination|Inverse|Kind|Delete rule") {
        for (const QStringList& row : rows) {
            // `onlyName` rather than `namesIn`, because an inverse cell may be a sentence that
            // merely mentions a name; such a cell yields an empty string.
            const QString inverse = onlyName(row[2]);
            // The companion tables of section 3 describe a rule, not one entity's relationship
            // ("the relationship on `ItemDelegate` named exactly like the entity").
            if (context.isEmpty() && inverse.isEmpty())
                continue;
            // With no context, this point is reached only when the inverse is a real name, so the
            // row does describe a relationship and the absent entity is reported.
            if (needContext())
                addRelationship(doc, context, namesIn(row[0]).value(0), namesIn(row[1]).value(0), inverse, row[3],
                                row[4]);
        }
    } else if (shape == u"Entity|Relationship|Destination|Inverse|Kind|Delete rule") {
        for (const QStringList& row : rows)
            for (const QString& entity : namesIn(row[0]))
                addRelationship(doc, entity, namesIn(row[1]).value(0), namesIn(row[2]).value(0),
                                namesIn(row[3]).value(0), row[4], row[5]);
    } else if (shape == u"Relationship|Destination|Kind|Delete rule|Album|Disc|Header|Track|SubTrack") {
        // A matrix table: columns 4 to 8 are the entities Album to SubTrack, named by the header
        // itself, and each cell holds the inverse for that entity. A cell without a name means the
        // entity lacks the relationship, so one row yields up to five records.
        for (const QStringList& row : rows)
            for (int column = 4; column < 9; ++column)
                if (QStringList inverse = namesIn(row[column]); !inverse.isEmpty())
                    addRelationship(doc, header[column], namesIn(row[0]).value(0), namesIn(row[1]).value(0),
                                    inverse.value(0), row[2], row[3]);
    } else if (shape == u"Entity|Owner relationships|Inverse on each level") {
        // Each owner relationship is to-one, Nullify, and leads to the level of its name.
        for (const QStringList& row : rows)
            for (const QString& level : namesIn(row[1]))
                addRelationship(doc, namesIn(row[0]).value(0), level, level, namesIn(row[2]).value(0),
                                QStringLiteral("to-one"), QStringLiteral("Nullify"));
    } else if (shape.contains(u"Attribute") || shape.contains(u"Relationship")) {
        // Tables that mention neither word are passed over silently, as the document may hold
        // tables on other subjects. One that does mention them would otherwise go unread, and its
        // properties unchecked.
        doc.problems.append(QStringLiteral("a table of unknown shape \"%1\"").arg(shape));
    }
}

// Reads the prose figures, then the tables line by line, then derives what the document gives only
// as a rule. The entity table has to come before the headings that refer to it, because a heading
// counts as an entity's only if that entity is already known.
DocModel readDocument()
{
    DocModel doc;
    QFile file(CBTestPaths::source("/docs/data-model.md"));
    if (!file.open(QIODevice::ReadOnly)) {
        doc.problems.append(QStringLiteral("docs/data-model.md cannot be read"));
        return doc;
    }
    const QString text = QString::fromUtf8(file.readAll());
    // If the sentence isn't found the number stays 0, which the version test can't accept.
    if (auto m = QRegularExpression(QStringLiteral("store model version \\*\\*(\\d+)\\*\\*")).match(text); m.hasMatch())
        doc.versionNumber = m.captured(1).toInt();
    if (auto m = QRegularExpression(QStringLiteral("(\\d+) concrete entities and (\\d+) abstract")).match(text);
        m.hasMatch()) {
        doc.statedConcrete = m.captured(1).toInt();
        doc.statedAbstract = m.captured(2).toInt();
    }
    if (auto m = QRegularExpression(QStringLiteral("Numbered entities, (\\d+):")).match(text); m.hasMatch())
        doc.statedNumbered = m.captured(1).toInt();

    // Matches a line that starts with a backticked name, ends with a colon and has no bar in it,
    // so a table row can't be taken for one.
    static const QRegularExpression entityLine(QStringLiteral("^`([A-Za-z0-9_]+)`[^|]*:$"));
    const QStringList lines = text.split(u'\n');
    QString context;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // Any heading ends the previous entity's scope, so a table under a general heading can't
        // be credited to the entity described before it.
        if (line.startsWith(u'#')) {
            // "### `Album` (parent `MusicCollectible`)" sets the entity of the tables below it.
            context.clear();
            const QString heading = line.mid(line.indexOf(u' ') + 1);
            // Only third-level headings that begin with the name of a known entity open a new
            // scope; other headings leave the context empty.
            if (line.startsWith(u"### ") && heading.startsWith(u'`') && doc.entity(namesIn(heading).value(0)))
                context = namesIn(heading).value(0);
            continue;
        }
        if (auto m = entityLine.match(line); m.hasMatch() && doc.entity(m.captured(1))) {
            context = m.captured(1); // "`Boxset`:" before a table
            continue;
        }
        if (!line.startsWith(u'|'))
            continue;
        const QStringList header = cellsOf(line);
        QList<QStringList> rows;
        // Moves from the header to the first data row: with the header at index 10 and the
        // separator at 11, rows start at 12.
        i += 2; // the separator line
        for (; i < lines.size() && lines[i].trimmed().startsWith(u'|'); ++i) {
            QStringList row = cellsOf(lines[i]);
            // Such a row is reported and dropped, because `readTable` would index past its end or
            // read the wrong column.
            if (row.size() != header.size()) {
                doc.problems.append(QStringLiteral("a row of %1 cells under %2 columns: %3")
                                        .arg(row.size()).arg(header.size()).arg(lines[i]));
                continue;
            }
            rows.append(row);
        }
        // The inner loop stopped on the first line after the table, and the outer loop will add
        // one again. Without this step a heading or a new table directly below would be skipped.
        --i;
        readTable(doc, context, header, rows);
    }

    // Section 3: the companions named in the entity table, each a one-to-one pair whose forward
    // side cascades and whose back-link (named like the served entity) nullifies.
    for (const DocEntity& e : std::as_const(doc.entities))
        for (const QString& companion : e.companions) {
            // The forward relationship is called `ItemDelegate` for that companion and `Delegate`
            // for others. So an entity X with companion ItemDelegate gets X.ItemDelegate, and
            // ItemDelegate.X with the inverse `ItemDelegate`.
            const QString key = companion == u"ItemDelegate" ? companion : QStringLiteral("Delegate");
            addRelationship(doc, e.name, key, companion, e.name, QStringLiteral("to-one"), QStringLiteral("Cascade"));
            addRelationship(doc, companion, e.name, e.name, key, QStringLiteral("to-one"), QStringLiteral("Nullify"));
            // Marks the back-link just appended, so this line must stay directly after the second
            // `addRelationship`: the key is kept on the served entity's side.
            doc.relationships.last().storedByInverse = true;
        }
    // Section 12 names the other one-to-ones whose key lives on the owner's side only
    // ("`SearchString.Collectible`").
    const qsizetype keys = text.indexOf(QStringLiteral("**One-to-one keys**"));
    // Cuts from the bold title up to the next bullet, so dotted names elsewhere in the document
    // aren't taken as stored by inverse.
    const QString keysParagraph = keys < 0 ? QString() : text.mid(keys, text.indexOf(QStringLiteral("\n- "), keys) - keys);
    if (keysParagraph.isEmpty())
        doc.problems.append(QStringLiteral("no paragraph on one-to-one keys"));
    // Entity and relationship name on either side of the dot, captured separately.
    static const QRegularExpression qualified(QStringLiteral("`([A-Za-z0-9_]+)\\.([A-Za-z0-9_]+)`"));
    // Runs after the companion pairs are added, so the paragraph may name those too; setting the
    // flag twice changes nothing.
    for (const QRegularExpressionMatch& m : qualified.globalMatch(keysParagraph)) {
        auto it = std::find_if(doc.relationships.begin(), doc.relationships.end(), [&m](const DocRelationship& r) {
            return r.entity == m.captured(1) && r.name == m.captured(2);
        });
        // A name in the paragraph that matches no described relationship is reported, which
        // catches a relationship renamed in only one of the two places.
        if (it == doc.relationships.end())
            doc.problems.append(QStringLiteral("%1 is stored by inverse but not described").arg(m.captured(0)));
        else
            it->storedByInverse = true;
    }
    return doc;
}

// Parses on first use and shares the result between the tests. A file that can't be read gives a
// nearly empty model with its problem recorded, and it isn't read again in the same run.
const DocModel& document()
{
    static const DocModel doc = readDocument();
    return doc;
}

// The document's names of types and rules.
QString typeName(CBAttributeType type)
{
    // A type without a case here, such as `Float`, gets a text that no type cell is expected to
    // hold, so using it in the model fails the comparison instead of passing unnoticed.
    switch (type) {
    case CBAttributeType::Integer16: return QStringLiteral("int16");
    case CBAttributeType::Integer32: return QStringLiteral("int32");
    case CBAttributeType::Integer64: return QStringLiteral("int64");
    case CBAttributeType::Double: return QStringLiteral("double");
    case CBAttributeType::Decimal: return QStringLiteral("decimal");
    case CBAttributeType::String: return QStringLiteral("string");
    case CBAttributeType::Boolean: return QStringLiteral("bool");
    case CBAttributeType::Date: return QStringLiteral("date");
    case CBAttributeType::BinaryData: return QStringLiteral("binary");
    default: return QStringLiteral("(not a type of the document)");
    }
}

QString ruleName(CBDeleteRule rule)
{
    // As with types, a rule outside these three yields a text that won't match the document.
    switch (rule) {
    case CBDeleteRule::Cascade: return QStringLiteral("Cascade");
    case CBDeleteRule::Nullify: return QStringLiteral("Nullify");
    case CBDeleteRule::Deny: return QStringLiteral("Deny");
    default: return QStringLiteral("(not a rule of the document)");
    }
}

// Google Test prints a std::string as readable text in a failure message, hence the conversion on
// both sides of the comparisons.
std::string modelText(const QString& text)
{
    return text.toStdString();
}

// ---------------------------------------------------------------------------------------------
// The model against the document

TEST(CBMusicModelTest, DocumentReadsWholeAndAgreesWithItsOwnCounts)
{
    // Checks the reading itself. The other tests loop over what was parsed, so an entity or table
    // lost in parsing would leave them with less to compare.
    const DocModel& doc = document();
    EXPECT_TRUE(doc.problems.isEmpty()) << modelText(doc.problems.join(u'\n'));
    const auto abstract = std::count_if(doc.entities.begin(), doc.entities.end(), [](const DocEntity& e) { return e.abstract; });
    EXPECT_EQ(doc.entities.size() - abstract, doc.statedConcrete);
    EXPECT_EQ(abstract, doc.statedAbstract);
    // An entity counts as numbered when `ItemDelegate` is among its companions; the document's
    // figure is held against that.
    const auto numbered = std::count_if(doc.entities.begin(), doc.entities.end(),
                                        [](const DocEntity& e) { return e.companions.contains(u"ItemDelegate"); });
    EXPECT_EQ(numbered, doc.statedNumbered);
    // Every entity has attributes or relationships in the tables, so none was skipped unread.
    for (const DocEntity& e : doc.entities) {
        const bool described =
            std::any_of(doc.attributes.begin(), doc.attributes.end(), [&](const DocAttribute& a) { return a.entity == e.name; })
            || std::any_of(doc.relationships.begin(), doc.relationships.end(),
                           [&](const DocRelationship& r) { return r.entity == e.name; });
        EXPECT_TRUE(described) << modelText(e.name);
    }
    // A property described twice would hide a contradiction.
    QSet<QString> seen;
    // Returns true the first time a key is seen and false on a repeat. Attributes and
    // relationships share one set, so an attribute and a relationship of the same name on one
    // entity clash as well.
    auto once = [&seen](const QString& key) {
        const bool fresh = !seen.contains(key);
        seen.insert(key);
        return fresh;
    };
    for (const DocAttribute& a : doc.attributes)
        EXPECT_TRUE(once(a.entity + u'.' + a.name)) << modelText(a.entity + u'.' + a.name);
    // The list includes the companion pairs that `readDocument` derives, so a table that also
    // spells out such a pair fails here.
    for (const DocRelationship& r : doc.relationships)
        EXPECT_TRUE(once(r.entity + u'.' + r.name)) << modelText(r.entity + u'.' + r.name);
}

TEST(CBMusicModelTest, VersionIsTheDocumentsAndNeverSevenOrLower)
{
    CBManagedObjectModelPtr model = CBMusicModel::sharedModel();
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->isValidated());
    EXPECT_EQ(model->versionNumber(), CBMusicModel::kVersionNumber);
    EXPECT_EQ(model->versionNumber(), document().versionNumber);
    // A floor independent of the document: lowering the number in both the code and the document
    // still fails.
    EXPECT_GE(model->versionNumber(), 8);
    EXPECT_EQ(model->versionIdentifier(), QString::fromLatin1(CBMusicModel::kVersionIdentifier));
    EXPECT_EQ(CBMusicModel::sharedModel(), model) << "built once";
}

// Works in both directions: each documented entity is looked up in the model, then the full name
// lists are compared, which reveals entities the model has and the document lacks.
TEST(CBMusicModelTest, EntitiesAreTheDocumentsWithParentsAndClasses)
{
    CBManagedObjectModelPtr model = CBMusicModel::sharedModel();
    QStringList documented;
    for (const DocEntity& d : document().entities) {
        documented.append(d.name);
        // An assertion, not an expectation, because the pointer is used on the next lines.
        const CBEntityDescription* e = model->entityNamed(d.name);
        ASSERT_TRUE(e) << modelText(d.name);
        EXPECT_EQ(modelText(e->parentEntityName()), modelText(d.parent)) << modelText(d.name);
        EXPECT_EQ(e->isAbstract(), d.abstract) << modelText(d.name);
        EXPECT_EQ(modelText(e->managedObjectClassName()), modelText(d.className)) << modelText(d.name);
    }
    QStringList modelled = model->entityNames();
    // Both lists are sorted because their order carries no meaning here; joining them into one
    // text makes the differing name visible in the failure.
    std::sort(documented.begin(), documented.end());
    std::sort(modelled.begin(), modelled.end());
    EXPECT_EQ(modelText(modelled.join(u", ")), modelText(documented.join(u", ")));
}

TEST(CBMusicModelTest, AttributesAreTheDocumentsWithTypeDefaultAndIndex)
{
    CBManagedObjectModelPtr model = CBMusicModel::sharedModel();
    QSet<QString> documented;
    for (const DocAttribute& d : document().attributes) {
        const std::string where = modelText(d.entity + u'.' + d.name);
        documented.insert(d.entity + u'.' + d.name);
        const CBEntityDescription* e = model->entityNamed(d.entity);
        ASSERT_TRUE(e) << where;
        const CBAttributeDescription* a = e->attributeNamed(d.name);
        ASSERT_TRUE(a) << where;
        // The lookup can also find an attribute inherited from a parent. The document lists it
        // where it is declared, so the declaring entity must be this very one.
        EXPECT_EQ(a->entity(), e) << where << " is declared on " << modelText(a->entity()->name());
        EXPECT_EQ(modelText(typeName(a->attributeType())), modelText(d.type)) << where;
        // The tables have no column for this; the test holds every documented attribute to being
        // optional.
        EXPECT_TRUE(a->isOptional()) << where;
        EXPECT_EQ(a->isIndexed(), d.indexed) << where;
        // Defaults are compared as text, so the document must write them as QVariant prints them:
        // an integer 0 as "0", a boolean as "true" or "false", a double 1.0 as "1".
        if (d.defaultValue.isEmpty())
            EXPECT_FALSE(a->defaultValue().isValid()) << where;
        else
            EXPECT_EQ(modelText(a->defaultValue().toString()), modelText(d.defaultValue)) << where;
    }
    // The reverse check. Inherited attributes are left out, since they are documented under the
    // entity that declares them.
    for (const auto& e : model->entities())
        for (const CBAttributeDescription* a : e->attributes())
            if (a->entity() == e.get())
                EXPECT_TRUE(documented.contains(e->name() + u'.' + a->name()))
                    << modelText(e->name() + u'.' + a->name()) << " is not in the document";
}

TEST(CBMusicModelTest, RelationshipsAreTheDocumentsWithMatchingInverses)
{
    CBManagedObjectModelPtr model = CBMusicModel::sharedModel();
    QSet<QString> documented;
    for (const DocRelationship& d : document().relationships) {
        const std::string where = modelText(d.entity + u'.' + d.name);
        documented.insert(d.entity + u'.' + d.name);
        const CBEntityDescription* e = model->entityNamed(d.entity);
        ASSERT_TRUE(e) << where;
        const CBRelationshipDescription* r = e->relationshipNamed(d.name);
        ASSERT_TRUE(r) << where;
        EXPECT_EQ(r->entity(), e) << where << " is declared on " << modelText(r->entity()->name());
        EXPECT_EQ(modelText(r->destinationEntityName()), modelText(d.destination)) << where;
        EXPECT_EQ(modelText(r->inverseName()), modelText(d.inverse)) << where;
        EXPECT_EQ(r->isToMany() ? "to-many" : "to-one", modelText(d.kind)) << where;
        EXPECT_EQ(modelText(ruleName(r->deleteRule())), modelText(d.rule)) << where;
        EXPECT_TRUE(r->isOptional()) << where;
        // Pins which side of a one-to-one holds the key. A change here alters how the link is
        // stored, so document and model must change together.
        EXPECT_EQ(r->isStoredByInverse(), d.storedByInverse) << where;
        const CBRelationshipDescription* inverse = r->inverseRelationship();
        ASSERT_TRUE(inverse) << where;
        // Following the inverse twice must lead back to the same description object, not just to
        // one with the same name.
        EXPECT_EQ(inverse->inverseRelationship(), r) << where;
        // The inverse may lead to this entity or to an ancestor of it, so a kind check is used
        // instead of equality.
        EXPECT_TRUE(e->isKindOfEntity(inverse->destinationEntity())) << where;
    }
    // The reverse check for relationships, again only for those the entity declares itself.
    for (const auto& e : model->entities())
        for (const CBRelationshipDescription* r : e->relationships())
            if (r->entity() == e.get())
                EXPECT_TRUE(documented.contains(e->name() + u'.' + r->name()))
                    << modelText(e->name() + u'.' + r->name()) << " is not in the document";
}

// ---------------------------------------------------------------------------------------------
// A store of the model keeps everything

// A comparable form of a property's value: numbers as qint64 or double, dates as milliseconds,
// objects as URIs (to-many sets sorted: their order after reading back is the store's).
QVariant canonical(const CBManagedObject* o, const CBPropertyDescription* p)
{
    if (!p->isRelationship()) {
        // An unset value becomes an invalid QVariant whatever its type, so two unset values
        // compare equal and the save test can ask `isValid()` whether an attribute has a value.
        const QVariant v = o->storedValueForKey(p->name());
        if (!v.isValid() || v.isNull())
            return {};
        // Widening to one type per family keeps a difference in QVariant type alone, such as int
        // against qint64, from counting as a changed value.
        switch (static_cast<const CBAttributeDescription*>(p)->attributeType()) {
        case CBAttributeType::Integer16:
        case CBAttributeType::Integer32:
        case CBAttributeType::Integer64:
            return v.toLongLong();
        case CBAttributeType::Double:
        case CBAttributeType::Float:
        case CBAttributeType::Decimal:
            return v.toDouble();
        case CBAttributeType::Boolean:
            return v.toBool();
        case CBAttributeType::Date:
            // Comparing the instant ignores how the date is expressed, so the same moment in
            // another time zone is equal.
            return v.toDateTime().toMSecsSinceEpoch();
        default:
            return v.toString();
        }
    }
    // No object gives an empty string, which the last check of the save test reads as "not set".
    // URIs are comparable across contexts only once IDs are permanent, so call this after saving.
    auto uri = [](const CBManagedObject* object) { return object ? object->objectID().URIString() : QString(); };
    if (static_cast<const CBRelationshipDescription*>(p)->isToMany()) {
        QStringList uris;
        for (const CBManagedObject* member : o->objectsForKey(p->name()))
            uris.append(uri(member));
        uris.sort();
        return uris;
    }
    return uri(CBCast<CBManagedObject>(o->storedValueForKey(p->name())));
}

// A value that depends on `serial`, so values written to the wrong attribute or object show up as
// differences; booleans are the exception, being true throughout.
QVariant sampleValue(const CBAttributeDescription* a, int serial)
{
    switch (a->attributeType()) {
    case CBAttributeType::Integer16:
        // Stays between 100 and 30099, inside the signed 16-bit limit of 32767, however many
        // values are made.
        return 100 + serial % 30000;
    case CBAttributeType::Integer32:
        // Above 65535, so storing it in 16 bits would change it.
        return 70000 + serial;
    case CBAttributeType::Integer64:
        // Above 4294967295, so storing it in 32 bits would change it.
        return Q_INT64_C(5000000000) + serial;
    case CBAttributeType::Double:
    case CBAttributeType::Float:
    case CBAttributeType::Decimal:
        // A quarter is exact in binary, so the value can be compared for equality after reading
        // back.
        return serial + 0.25;
    case CBAttributeType::Boolean:
        return true;
    case CBAttributeType::Date:
        // One day further for each serial, with 123 milliseconds left over so that rounding to
        // whole seconds is noticed.
        return QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1600000000123) + serial * Q_INT64_C(86400000), Qt::UTC);
    default:
        // The line break and the characters outside ASCII test the text's encoding on the way to
        // the store and back. The two names are put in by one call, so a "%" in them can't be
        // taken for a placeholder. Types without a case above get this text too.
        return QStringLiteral("%1 %2 №%3\n«é»").arg(a->entity()->name(), a->name()).arg(serial);
    }
}

// Abstract entities can't be given objects here, so a relationship to one is filled with an object
// of a concrete descendant. Null if there is none, which the caller must check.
const CBEntityDescription* concreteKind(const CBEntityDescription* entity)
{
    for (const CBEntityDescription* e : entity->selfAndDescendants())
        if (!e->isAbstract())
            return e;
    return nullptr;
}

class CBMusicModelStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("Music_data"));
    }

    // Each call builds a new coordinator on the same path, so a second call reads from the store
    // instead of sharing objects with the first context.
    std::unique_ptr<CBManagedObjectContext> open()
    {
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        if (!coordinator->addPersistentStore(path, &error)) {
            // `ASSERT_` macros only work in functions returning void, so the failure is recorded
            // by hand and null returned; callers assert on the result.
            ADD_FAILURE() << modelText(error);
            return nullptr;
        }
        return std::make_unique<CBManagedObjectContext>(coordinator);
    }

    // A new object with every attribute given a value of its own.
    CBManagedObject* make(const CBEntityDescription* entity)
    {
        // Needs `context` to be open. The object belongs to that context and isn't saved until the
        // test saves it.
        CBManagedObject* o = context->insertNewObject(entity->name());
        EXPECT_TRUE(o) << modelText(entity->name());
        // The counter rises for each attribute, not each object, so two attributes of one object
        // differ as well.
        for (const CBAttributeDescription* a : entity->attributes())
            o->setStoredValueForKey(sampleValue(a, ++serial), a->name());
        // Remembers which objects were filled here, to tell them from those the classes insert by
        // themselves.
        made[entity->name()].append(o);
        return o;
    }

    // Declared before `context` and so destroyed after it: the directory is removed only once the
    // context is gone.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<CBManagedObjectContext> context;
    QHash<QString, QList<CBManagedObject*>> made;
    int serial = 0;
};

// Makes one object per concrete entity, links them, saves, then reads everything through a second
// context and compares by URI. Last, it checks the row counts and that no relationship was left
// out of the exercise.
TEST_F(CBMusicModelStoreTest, EveryEntityWithEveryRelationshipSurvivesSaveAndReopen)
{
    context = open();
    ASSERT_TRUE(context);
    CBManagedObjectModelPtr model = CBMusicModel::sharedModel();
    QHash<QString, CBManagedObject*> first;
    // All first objects are made before any link, so a relationship can point to an entity that
    // comes later in the model's list.
    for (const auto& e : model->entities())
        if (!e->isAbstract())
            first.insert(e->name(), make(e.get()));

    // Fill every relationship of each entity's first object. A one-to-one or a set whose members
    // belong to one owner gets new objects, so no link is taken from another object; shared
    // values are the destination's first object. The part side of an owner's one-to-one (a
    // companion's back-link, the search text's collectible) is set by its owner.
    for (const auto& e : model->entities()) {
        if (e->isAbstract())
            continue;
        CBManagedObject* o = first.value(e->name());
        for (const CBRelationshipDescription* r : e->relationships()) {
            const CBRelationshipDescription* inverse = r->inverseRelationship();
            const CBEntityDescription* destination = concreteKind(r->destinationEntity());
            ASSERT_TRUE(destination) << modelText(r->destinationEntityName());
            if (!r->isToMany()) {
                if (!inverse->isToMany()) {
                    // Nullify facing Cascade marks the owned side. Giving it a new owner here
                    // would compete with the link its real owner sets in this same loop.
                    if (r->deleteRule() == CBDeleteRule::Nullify && inverse->deleteRule() == CBDeleteRule::Cascade)
                        continue;
                    o->setStoredValueForKey(CBVariant(make(destination)), r->name());
                } else {
                    // Many objects may share this destination, so the existing first one serves
                    // and no new object is needed.
                    o->setStoredValueForKey(CBVariant(first.value(destination->name())), r->name());
                }
            } else if (!inverse->isToMany()) {
                // Each member can have only one owner; using a shared first object would take it
                // away from the set it is already in.
                o->addObject(r->name(), make(destination));
            } else if (!o->objectsForKey(r->name()).contains(first.value(destination->name()))) {
                // Many-to-many: the link may already be there from handling the other end, hence
                // the check before adding.
                o->addObject(r->name(), first.value(destination->name()));
            }
        }
    }
    // A collectible fetched without its search text makes one: every album gets it now.
    for (CBManagedObject* o : context->insertedObjects())
        if (auto* collectible = dynamic_cast<CBCollectible*>(o); collectible && !collectible->SearchString())
            collectible->updateSearchField();
    // Objects the classes insert by themselves (companions) count as well.
    const QList<CBManagedObject*> inserted = context->insertedObjects();
    // Counted per exact entity, from the list taken after the search texts were made, so those
    // objects are included. The stored rows must match these numbers.
    QHash<QString, qsizetype> count;
    for (const CBManagedObject* o : inserted)
        ++count[o->entityName()];
    QString error;
    ASSERT_TRUE(context->save(&error)) << modelText(error);

    // What was saved, by object identity.
    QHash<QString, QHash<QString, QVariant>> saved;
    // Uses the list taken before the save, but reads the values after it, when the IDs in the
    // relationships are permanent.
    for (const CBManagedObject* o : inserted) {
        ASSERT_FALSE(o->objectID().isTemporaryID());
        QHash<QString, QVariant>& values = saved[o->objectID().URIString()];
        for (const CBPropertyDescription* p : o->entity()->properties())
            values.insert(p->name(), canonical(o, p));
        // Only objects from `make` had every attribute filled; those the classes insert by
        // themselves may have empty ones.
        if (made.value(o->entityName()).contains(o))
            for (const CBAttributeDescription* a : o->entity()->attributes())
                EXPECT_TRUE(values.value(a->name()).isValid()) << modelText(o->entityName() + u'.' + a->name());
    }

    // The first context is still open, but this one has its own coordinator, so the values below
    // don't come from the objects just saved.
    auto reopened = open();
    ASSERT_TRUE(reopened);
    QHash<QString, QList<const CBManagedObject*>> read;
    for (auto it = saved.constBegin(); it != saved.constEnd(); ++it) {
        // The URI text is the only thing carried over: it is turned into an ID of the new context
        // and then into an object, null if the store has no such row.
        CBManagedObject* o = reopened->existingObjectWithID(reopened->managedObjectIDForURIRepresentation(it.key()), &error);
        ASSERT_TRUE(o) << modelText(it.key()) << ": " << modelText(error);
        read[o->entityName()].append(o);
        // Covers attributes and relationships alike; a relationship is equal when it leads to the
        // same URIs.
        for (const CBPropertyDescription* p : o->entity()->properties())
            EXPECT_EQ(canonical(o, p), it.value().value(p->name())) << modelText(it.key() + u' ' + p->name());
    }
    for (const auto& e : model->entities()) {
        if (e->isAbstract())
            continue;
        CBFetchRequest request(e->name());
        // The expected count is per exact entity. With subentities included, a concrete parent
        // would also count its children's rows.
        request.setIncludesSubentities(false);
        // Looking up by ID finds lost objects but not surplus ones; the count shows both.
        EXPECT_EQ(reopened->countForFetchRequest(request), count.value(e->name())) << modelText(e->name());
        // Every relationship of the entity is set on one of its objects at least.
        for (const CBRelationshipDescription* r : e->relationships()) {
            const auto& objects = read.value(e->name());
            // Guards the test itself: had the linking loop skipped a relationship, empty would
            // equal empty above and the comparison would prove nothing.
            const bool set = std::any_of(objects.begin(), objects.end(), [r](const CBManagedObject* o) {
                QVariant v = canonical(o, r);
                return r->isToMany() ? !v.toStringList().isEmpty() : !v.toString().isEmpty();
            });
            EXPECT_TRUE(set) << modelText(e->name() + u'.' + r->name()) << " was never set";
        }
    }
}

} // namespace

/*
 * Turns the objects of a managed object context into sorted lines of text, and compares two such
 * texts. A Dumper fetches the objects entity by entity, gives each a label it remembers, and
 * writes attributes, relationships and the decoded user-field blob under that label. The final
 * sort keeps the order of the lines independent of the order of the fetches. Comparing works on
 * finished text alone and needs no store: changedKeys reduces the result of difference to keys.
 * The integrity check goes past the model and asks SQLite directly.
 */
#include "CBStoreDump.h"

#include "foundation/CBStringEncodings.h"
#include "model/CBMusicModel.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"
#include "store/CBStoreSQLite.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace {

const QString kBlobKey = QStringLiteral("userDefinedValuesXML");

// Each value must stay on one line, because split later cuts the dump at line breaks. Quotes keep
// the text "12" apart from the number 12, and the text "nil" apart from a missing value.
QString valueText(const QVariant& value)
{
    if (CBIsNil(value))
        return QStringLiteral("nil");
    switch (value.metaType().id()) {
    case QMetaType::QString: {
        QString text = value.toString();
        // Backslashes are doubled first; done last, this would also double the ones put in for
        // line breaks. A real line break thus becomes \n, and a typed backslash followed by n
        // becomes \\n.
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"))
            .replace(QLatin1Char('\r'), QLatin1String("\\r"));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    case QMetaType::QDateTime:
        // Converted to UTC so that one instant gives the same text whatever time zone the value
        // carries.
        return value.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    case QMetaType::QByteArray:
        return QStringLiteral("bytes:") + QString::fromLatin1(value.toByteArray().toBase64());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList parts;
        // Elements keep their order, so a reordered list counts as a change. The maps below need
        // no sorting, as QVariantMap runs through its keys in order.
        for (const QVariant& element : value.toList())
            parts.append(valueText(element));
        return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QStringList parts;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts.append(it.key() + QLatin1String(": ") + valueText(it.value()));
        return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    default:
        return value.toString();
    }
}

bool isNumbered(const CBEntityDescription* entity)
{
    return entity->relationshipNamed(QStringLiteral("ItemDelegate")) || entity->attributeNamed(QStringLiteral("UniqueID"));
}

// Good for a single run, since the object list, names and counter are never reset. It holds plain
// pointers to the context's objects, so the context must outlive it.
class Dumper
{
public:
    explicit Dumper(CBManagedObjectContext* context) : m_context(context) {}

    QStringList run()
    {
        const CBManagedObjectModel* model = m_context->managedObjectModel();
        for (const auto& entity : model->entities()) {
            if (entity->isAbstract())
                continue;
            CBFetchRequest request(entity->name());
            // Without this, an object of a subentity would be fetched again under its parent
            // entity and dumped twice.
            request.setIncludesSubentities(false);
            const QList<CBManagedObject*> objects = m_context->executeFetchRequest(request);
            m_objects.append(objects);
        }
        // Numbered objects first, so owners are named before their companions.
        for (CBManagedObject* object : std::as_const(m_objects))
            if (isNumbered(object->entity()))
                name(object);
        QStringList out;
        for (CBManagedObject* object : std::as_const(m_objects))
            dumpObject(object, out);
        out.sort();
        return out;
    }

private:
    // Labels are made on first use and then remembered. An object with no number is named after
    // the first to-one relationship that leads to a numbered object, as in
    // "ItemDelegate(Album#3)"; with no such owner the parentheses stay empty. The recursion goes
    // one level at most, because a numbered owner's label needs no relationships.
    QString name(CBManagedObject* object)
    {
        if (!object)
            return QStringLiteral("nil");
        if (const auto found = m_names.constFind(object); found != m_names.cend())
            return *found;
        const CBEntityDescription* entity = object->entity();
        QString label;
        if (isNumbered(entity)) {
            const qint64 id = object->valueForKey(QStringLiteral("UniqueID")).toLongLong();
            label = QStringLiteral("%1#%2").arg(entity->name()).arg(id);
            // Not numbered yet: told apart by the order of the fetch.
            if (id == 0)
                label += QStringLiteral("~%1").arg(m_unnumbered++);
        } else {
            label = entity->name() + QLatin1Char('(');
            for (const CBRelationshipDescription* relationship : entity->relationships()) {
                if (relationship->isToMany())
                    continue;
                auto* owner = dynamic_cast<CBManagedObject*>(CBObjectFromVariant(object->valueForKey(relationship->name())));
                if (owner && isNumbered(owner->entity())) {
                    label += name(owner);
                    break;
                }
            }
            label += QLatin1Char(')');
        }
        // Remembering the label matters most for objects not yet numbered: "Album#0~0" has to read
        // the same wherever the object is mentioned, though the counter has moved on.
        m_names.insert(object, label);
        return label;
    }

    void dumpObject(CBManagedObject* object, QStringList& out)
    {
        const QString label = name(object);
        const CBEntityDescription* entity = object->entity();
        for (const CBAttributeDescription* attribute : entity->attributes()) {
            // The blob is read through its accessor, which reads it in when the row left it out.
            if (attribute->name() == kBlobKey) {
                dumpBlob(label, object->valueForKey(kBlobKey).toString(), out);
                continue;
            }
            // A nil attribute still gets its line, unlike an empty relationship, so setting it
            // later shows as one line gone and one added.
            const QVariant value = object->primitiveValueForKey(attribute->name());
                out.append(QStringLiteral("%1.%2 = %3").arg(label, attribute->name(), valueText(value)));
        }
        for (const CBRelationshipDescription* relationship : entity->relationships()) {
            const QVariant value = object->valueForKey(relationship->name());
            if (relationship->isToMany()) {
                QStringList targets;
                for (const QVariant& element : value.toList())
                    targets.append(name(dynamic_cast<CBManagedObject*>(CBObjectFromVariant(element))));
                if (targets.isEmpty())
                    continue;
                // Sorted by label, so that the order in which a relationship hands out its objects
                // is not taken for a change.
                targets.sort();
                out.append(QStringLiteral("%1.%2 = [%3]").arg(label, relationship->name(), targets.join(QLatin1String(", "))));
            } else if (auto* target = dynamic_cast<CBManagedObject*>(CBObjectFromVariant(value))) {
                out.append(QStringLiteral("%1.%2 = %3").arg(label, relationship->name(), name(target)));
            }
        }
    }

    static void dumpBlob(const QString& label, const QString& blob, QStringList& out)
    {
        const QString key = label + QLatin1Char('.') + kBlobKey;
        if (blob.isEmpty()) {
            out.append(key + QStringLiteral(" = empty"));
            return;
        }
        const std::optional<QString> text = CBString::unzippedString(blob);
        // A blob that cannot be unzipped is written out raw, so a change in it still shows up in a
        // comparison.
        if (!text) {
            out.append(key + QStringLiteral(" = undecodable ") + valueText(blob));
            return;
        }
        // Anything but the exact mark with 1 counts as 0, including a blob with no mark at all.
        out.append(key + QStringLiteral(".dirty = ") + (text->contains(QLatin1String("<dirty>1</dirty>")) ? QLatin1Char('1') : QLatin1Char('0')));
        static const QRegularExpression size(QStringLiteral("<scaledimagesize>(.*?)</scaledimagesize>"));
        if (const QRegularExpressionMatch match = size.match(*text); match.hasMatch())
            out.append(key + QStringLiteral(".scaledimagesize = ") + match.captured(1));
        // The dot has to match line breaks too, or a value spread over several lines would be
        // missed.
        static const QRegularExpression value(QStringLiteral("<userdefinedvalue>(.*?)</userdefinedvalue>"),
                                              QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression metaKey(QStringLiteral("<(?:metakey|metaKey|key)[^>]*>(.*?)</"));
        int index = 0;
        for (QRegularExpressionMatchIterator it = value.globalMatch(*text); it.hasNext(); ++index) {
            const QString element = it.next().captured(1);
            const QRegularExpressionMatch keyMatch = metaKey.match(element);
            // A value without a key is named by its position, counted from 0 over all the values:
            // the second one becomes "udf[1]".
            const QString valueKey = keyMatch.hasMatch() ? keyMatch.captured(1) : QString::number(index);
            out.append(QStringLiteral("%1.udf[%2] = %3").arg(key, valueKey, element));
        }
    }

    CBManagedObjectContext* m_context;
    QList<CBManagedObject*> m_objects;
    QHash<CBManagedObject*, QString> m_names;
    int m_unnumbered = 0;
};

// Skipping empty parts drops the piece after a dump's closing line break, and turns an empty
// difference into an empty list.
QStringList split(const QString& dump)
{
    return dump.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Takes "Title" from a line starting "Album#3.Title = ". The search ends at the first " = ", so
// one inside the value does no harm. For a label with parentheses the dot is looked for after the
// last closing one. A blob's line keeps its longer key, such as "userDefinedValuesXML.udf[1]".
QString keyOf(const QString& line)
{
    const qsizetype end = line.indexOf(QLatin1String(" = "));
    const QString head = line.left(end);
    // The object's name may hold dots only inside parentheses.
    const qsizetype close = head.lastIndexOf(QLatin1Char(')'));
    const qsizetype dot = head.indexOf(QLatin1Char('.'), close < 0 ? 0 : close);
    return dot < 0 ? head : head.mid(dot + 1);
}

} // namespace

namespace CBStoreDump {

QStringList lines(CBManagedObjectContext* context)
{
    return Dumper(context).run();
}

QString dump(CBManagedObjectContext* context)
{
    return lines(context).join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString dumpStoreFile(const QString& storePath)
{
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    CBPersistentStoreCoordinator::Options options;
    options.readOnly = true;
    QString error;
    // The reason takes the place of the dump, so the caller gets readable text and no separate
    // error.
    if (!coordinator->addPersistentStore(storePath, options, &error))
        return QStringLiteral("unreadable store: ") + error;
    CBManagedObjectContext context(coordinator);
    return dump(&context);
}

QString difference(const QString& before, const QString& after)
{
    const QStringList a = split(before);
    const QStringList b = split(after);
    // Lines are compared by membership, so neither their order nor the number of times one occurs
    // matters. A changed value gives two lines, the old one with "- " and the new one with "+ ".
    const QSet<QString> inA(a.cbegin(), a.cend());
    const QSet<QString> inB(b.cbegin(), b.cend());
    QStringList out;
    for (const QString& line : a)
        if (!inB.contains(line))
            out.append(QStringLiteral("- ") + line);
    for (const QString& line : b)
        if (!inA.contains(line))
            out.append(QStringLiteral("+ ") + line);
    return out.join(QLatin1Char('\n'));
}

QSet<QString> changedKeys(const QString& before, const QString& after)
{
    QSet<QString> keys;
    // The two leading characters are the "- " or "+ " mark. Both lines of a changed value give the
    // same key, which the set holds once.
    for (const QString& line : split(difference(before, after)))
        keys.insert(keyOf(line.mid(2)));
    return keys;
}

QString integrityCheck(const QString& storePath)
{
    CBSQLiteConnection db;
    if (!db.open(storePath, false, true, nullptr))
        return QStringLiteral("cannot open");
    auto check = db.prepareOnce(QStringLiteral("PRAGMA integrity_check"));
    if (!check || check->step() != CBSQLiteStatement::Row)
        return db.lastError();
    return check->text(0);
}

} // namespace CBStoreDump

// Keyed archives: objects are made by the class names a file gives, read their fields back, and
// archive again to what they read.

#include "FuzzSupport.h"

#include "platform/CBKeyedArchive.h"
#include "platform/CBPropertyList.h"

// An archivable object with every kind of field the unarchiver reads.
class FuzzArchiveNode : public CBObject, public CBCoding
{
    CB_OBJECT(FuzzArchiveNode)
public:
    ~FuzzArchiveNode() override
    {
        delete child;
        deleteObjects(list);
    }
    void encodeWithCoder(CBKeyedArchiver& coder) const override
    {
        coder.encodeValue(text, QStringLiteral("text"));
        coder.encodeValue(number, QStringLiteral("number"));
        coder.encodeValue(flag, QStringLiteral("flag"));
        coder.encodeObject(child, QStringLiteral("child"));
        coder.encodeValue(list, QStringLiteral("list"));
    }
    void initWithCoder(const CBKeyedUnarchiver& coder) override
    {
        text = coder.decodeString(QStringLiteral("text"));
        number = coder.decodeInteger(QStringLiteral("number"));
        flag = coder.decodeBool(QStringLiteral("flag"));
        child = coder.decodeObject(QStringLiteral("child"));
        list = coder.decodeValue(QStringLiteral("list"));
        (void)coder.containsValueForKey(QStringLiteral("missing"));
    }

    // The objects a decoded value holds belong to whoever decoded it.
    static void deleteObjects(const QVariant& value)
    {
        if (CBIsObjectVariant(value)) {
            delete CBObjectFromVariant(value);
            return;
        }
        const int type = value.metaType().id();
        if (type == QMetaType::QVariantList)
            for (const QVariant& item : value.toList())
                deleteObjects(item);
        if (type == QMetaType::QVariantMap)
            for (const QVariant& item : value.toMap())
                deleteObjects(item);
    }

    QString text;
    qlonglong number = 0;
    bool flag = false;
    CBObject* child = nullptr;
    QVariant list;
};

CB_REGISTER_CLASS(FuzzArchiveNode, CBObject) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<QVariant> archived = CBPropertyList::fromXml(fuzz::bytes(data, size));
    if (!archived)
        return 0;
    const QVariant value = CBKeyedUnarchiver::unarchivedValue(*archived);
    // What was read archives again, and that archive reads back to the same archive.
    const QVariant again = CBKeyedArchiver::archivedValue(value);
    if (!CBIsNil(again)) {
        const QByteArray written = CBPropertyList::toXml(again);
        FUZZ_CHECK(!written.isEmpty());
        const QVariant reread = CBKeyedUnarchiver::unarchivedValue(*CBPropertyList::fromXml(written));
        FUZZ_CHECK(CBPropertyList::toXml(CBKeyedArchiver::archivedValue(reread)) == written);
        FuzzArchiveNode::deleteObjects(reread);
    }
    FuzzArchiveNode::deleteObjects(value);
    return 0;
}

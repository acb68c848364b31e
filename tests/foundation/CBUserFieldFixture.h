/*
 * Gives a test a music store in its own temporary directory and puts a local delegate in the
 * shared application while the test runs. SetUp fixes the default locale, opens the context and
 * hands it to the delegate; TearDown undoes these steps before the members are destroyed. The
 * helpers that make fields, items and values work on that one context, so they need a SetUp that
 * passed. ParsedXML is separate: it turns XML text into a libxml2 tree and frees that tree with
 * itself.
 */
#pragma once

// An open music collection in a temporary folder with the music delegate as the application's
// delegate, for the user-field suites. Dates are shown in US English.

#include "foundation/CBDocumentState.h"
#include "foundation/CBItem.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedValue.h"
#include "model/CBMusicModel.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

inline std::string s(const QString& text)
{
    return text.toStdString();
}

class CBUserFieldFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A default-built QLocale copies the current default, so it has to be taken before the
        // next line replaces it.
        previousLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(dir.isValid());
        context = openCollection(QStringLiteral("Music_data"));
        ASSERT_TRUE(context);
        previousDelegate = CBApplication::sharedApplication()->delegate();
        CBApplication::sharedApplication()->setDelegate(&delegate);
        delegate.setMainDocumentContext(context.get());
    }

    void TearDown() override
    {
        // The delegate got a raw pointer, so it is cleared while the context still lives; members
        // are destroyed only after TearDown.
        delegate.setMainDocumentContext(nullptr);
        CBApplication::sharedApplication()->setDelegate(previousDelegate);
        // The source is static state and would otherwise carry over into the next test.
        CBUserDefinedField::setRandomSource({});
        QLocale::setDefault(previousLocale);
    }

    // A store that cannot be added records a failure and gives null. ADD_FAILURE does not end the
    // test, so the caller checks the result, as SetUp does.
    std::unique_ptr<CBManagedObjectContext> openCollection(const QString& name)
    {
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        if (!coordinator->addPersistentStore(dir.filePath(name), &error)) {
            ADD_FAILURE() << s(error);
            return nullptr;
        }
        return std::make_unique<CBManagedObjectContext>(coordinator);
    }

    CBUserDefinedField* addField(const QString& name, int type, const QString& tableViewTypes = QStringLiteral("1"),
                                 int index = 0)
    {
        return fields().addUserDefinedField(CBUserDefinedField::generateMetaKey(context.get()), name, type,
                                            tableViewTypes, index, context.get());
    }

    CBItem* newItem(const QString& entity = QStringLiteral("Album"))
    {
        // Null, with a failure recorded, when the entity's object is not a CBItem; the test goes
        // on.
        auto* item = dynamic_cast<CBItem*>(context->insertNewObject(entity));
        EXPECT_TRUE(item) << s(entity);
        return item;
    }

    std::unique_ptr<CBUserDefinedValue> newValue(const CBUserDefinedField* field)
    {
        auto value = std::make_unique<CBUserDefinedValue>();
        value->setFieldMetaKey(field->MetaKey());
        value->setContext(context.get());
        return value;
    }

    // Number of stored user pick-list entries of a field.
    qint64 entryCount(const CBUserDefinedField* field)
    {
        CBFetchRequest request(QStringLiteral("UserDefinedLookupItem"));
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("FieldMetaKey = %@"), {field->MetaKey()}));
        return context->countForFetchRequest(request);
    }

    // Declared before the context and so destroyed after it: the folder outlasts the store opened
    // in it.
    QTemporaryDir dir;
    CBMusicApplicationDelegate delegate;

    // The open collection's fields.
    CBDocumentState& fields() { return *CBDocumentState::of(context.get()); }
    std::unique_ptr<CBManagedObjectContext> context;
    CBApplicationDelegate* previousDelegate = nullptr;
    QLocale previousLocale;
};

// The root element of an XML text, owned with its document.
class ParsedXML
{
public:
    // `file` is the path the document says it was read from (none: read from memory).
    explicit ParsedXML(const QString& text, const QString& file = QString())
    {
        const QByteArray utf8 = text.toUtf8();
        const QByteArray url = file.toUtf8();
        // The length is in UTF-8 bytes, not QString characters: "é" counts 2. Text that is not
        // well-formed leaves m_doc null, which root() and xmlFreeDoc both accept.
        m_doc = xmlReadMemory(utf8.constData(), int(utf8.size()), file.isEmpty() ? nullptr : url.constData(), "UTF-8",
                              XML_PARSE_NONET);
    }
    ~ParsedXML() { xmlFreeDoc(m_doc); }
    ParsedXML(const ParsedXML&) = delete;
    ParsedXML& operator=(const ParsedXML&) = delete;
    xmlNode* root() const { return m_doc ? xmlDocGetRootElement(m_doc) : nullptr; }

private:
    xmlDoc* m_doc = nullptr;
};

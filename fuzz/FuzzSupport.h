#pragma once

// What the fuzz targets share: a quiet Qt application, a check that stops the run, XML
// well-formedness, and an open music collection in a temporary folder.

#include "foundation/CBImageStorage.h"
#include "foundation/CBUserDefinedValue.h"
#include "foundation/EscapedStrings.h"
#include "model/CBMusicModel.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <libxml/parser.h>
#include <memory>

// A broken promise of the code under test: report it and stop, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "FUZZ_CHECK failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace fuzz {

// The Qt application timers, images and fonts need; log lines are dropped, they only slow the run.
inline void startApplication()
{
    static int argc = 1;
    static char name[] = "archivist-fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
            std::abort();
        }
    });
    static QGuiApplication application(argc, argv);
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Whether the text is a well-formed XML document (UTF-8, no network, no entity expansion).
inline bool isWellFormedXML(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    xmlDocPtr doc = xmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool ok = doc != nullptr;
    xmlFreeDoc(doc);
    return ok;
}

// Each value's field and typed value as the blob keeps it, in the order of the fields. Texts are
// taken as the escaped form writes them: it leaves out controls and format characters and decodes
// escaped forms first, and a value left empty is not written.
inline QList<QPair<QString, QVariant>> userFieldValues(const QList<CBUserDefinedValue*>& values)
{
    QList<QPair<QString, QVariant>> pairs;
    for (const CBUserDefinedValue* value : values) {
        QVariant typed = value->getValue();
        if (typed.typeId() == QMetaType::QString) {
            typed = EscapedStrings::stringByDecodingHTMLEntities(EscapedStrings::escapedXMLString(typed.toString()));
            if (typed.toString().isEmpty())
                continue;
        }
        pairs.append({value->fieldMetaKey(), typed});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return pairs;
}

// A music collection in a temporary folder with the music delegate, its parsing rows and its own
// preferences and image folder. Each input gets a fresh context, and everything it inserted goes
// with it.
class Collection
{
public:
    Collection()
    {
        CBUserDefaults::setStandardFilePath(m_dir.filePath(QStringLiteral("preferences.plist")));
        CBUserDefaults::standardUserDefaults().setObject(QStringList{QStringLiteral("the"), QStringLiteral("a")},
                                                         QStringLiteral("kPreferencesTitleSort"));
        const QString images = m_dir.filePath(QStringLiteral("Images"));
        CBImageStorage::setInternalImageFolderProvider([images] { return images; });
        m_coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        if (!m_coordinator->addPersistentStore(m_dir.filePath(QStringLiteral("Music_data")), &error)) {
            std::fprintf(stderr, "no store: %s\n", qPrintable(error));
            std::abort();
        }
        m_delegate.initXMLParsingMetadata();
        m_delegate.initXMLImportImageMetadata();
        CBApplication::sharedApplication()->setDelegate(&m_delegate);
    }

    // The context of one input, the delegate's main context until the next call.
    CBManagedObjectContext* freshContext()
    {
        m_delegate.setMainDocumentContext(nullptr);
        m_context = std::make_unique<CBManagedObjectContext>(m_coordinator);
        m_delegate.setMainDocumentContext(m_context.get());
        return m_context.get();
    }

    CBMusicApplicationDelegate& delegate() { return m_delegate; }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::shared_ptr<CBPersistentStoreCoordinator> m_coordinator;
    CBMusicApplicationDelegate m_delegate;
    std::unique_ptr<CBManagedObjectContext> m_context;
};

// The collection of the targets that need one, made on first use and kept for the whole run.
inline Collection& collection()
{
    static Collection* shared = new Collection;
    return *shared;
}

} // namespace fuzz

// Every target includes this header once: libFuzzer calls this before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    return 0;
}

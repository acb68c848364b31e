/*
 * Keeps the list of open documents and turns a package on disk into one of them. Opening looks
 * first for a document already at the same place; otherwise the application delegate creates one,
 * it reads the package, and after a successful read it joins the list and, on request, gets its
 * windows. The list is guarded by a mutex that is not recursive, so code that calls into a
 * document works on a copy from snapshot() with the lock free.
 */
#include "shell/CBDocumentController.h"

#include "foundation/CBDebugger.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"

#include <QFileInfo>
#include <algorithm>

CBDocumentController& CBDocumentController::sharedDocumentController()
{
    static CBDocumentController controller;
    return controller;
}

CBDocumentController::CBDocumentController() = default;
CBDocumentController::~CBDocumentController() = default;

std::vector<std::shared_ptr<CBDocument>> CBDocumentController::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_documents;
}

// The pointers keep nothing alive once the copy is gone; a caller that must hold a document asks
// sharedDocument.
QList<CBDocument*> CBDocumentController::documents() const
{
    QList<CBDocument*> list;
    for (const auto& document : snapshot())
        list.append(document.get());
    return list;
}

CBDocument* CBDocumentController::firstDocument() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_documents.empty() ? nullptr : m_documents.front().get();
}

namespace {

// Resolves links and "..", so two spellings of one package compare equal. canonicalFilePath is
// empty for a path that does not exist; without the fallback, two different missing packages would
// match as empty strings.
QString canonicalPackagePath(const QUrl& url)
{
    const QFileInfo info(url.toLocalFile());
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

CBDocument* CBDocumentController::documentForURL(const QUrl& url) const
{
    if (!url.isLocalFile())
        return nullptr;
    const QString wanted = canonicalPackagePath(url);
    for (const auto& document : snapshot())
        if (document->fileURL().isLocalFile() && canonicalPackagePath(document->fileURL()) == wanted)
            return document.get();
    return nullptr;
}

// The pointer is compared and not followed, so one that is not in the list just gives null.
std::shared_ptr<CBDocument> CBDocumentController::sharedDocument(const CBDocument* document) const
{
    for (const auto& held : snapshot())
        if (held.get() == document)
            return held;
    return nullptr;
}

void CBDocumentController::addDocument(const std::shared_ptr<CBDocument>& document)
{
    if (!document)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // removeDocument erases a single entry, so a document listed twice would stay held after it.
    for (const auto& held : m_documents)
        if (held == document)
            return;
    m_documents.push_back(document);
}

void CBDocumentController::removeDocument(CBDocument* document)
{
    // Destroyed (when nobody else holds it) after it has left the list and the lock is free.
    std::shared_ptr<CBDocument> leaving;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find_if(m_documents.begin(), m_documents.end(),
                               [document](const std::shared_ptr<CBDocument>& held) { return held.get() == document; });
        if (it == m_documents.end())
            return;
        // Erased directly, the last reference could end under the lock, and a destructor that
        // called this controller would wait on a mutex its own thread holds.
        leaving = std::move(*it);
        m_documents.erase(it);
    }
}

std::shared_ptr<CBDocument> CBDocumentController::makeDocumentWithContentsOfURL(const QUrl& url, QString* error)
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    if (!delegate) {
        if (error)
            *error = QStringLiteral("No product is installed to open %1.").arg(url.toLocalFile());
        return nullptr;
    }
    std::shared_ptr<CBDocument> document = delegate->createDocument(nullptr);
    if (!document)
        return nullptr;
    const QString type = document->databaseName();
    // The package is the document's place while it reads, so preferences written then land there.
    document->setDocumentStoreURL(url);
    document->setFileType(type);
    QString message;
    if (!document->readFromURL(url, type, &message)) {
        if (error)
            *error = message.isEmpty() ? QStringLiteral("The collection %1 could not be opened.").arg(url.toLocalFile())
                                       : message;
        return nullptr;
    }
    return document;
}

CBDocument* CBDocumentController::openDocumentWithContentsOfURL(const QUrl& url, bool display, QString* error)
{
    // A document found here is not read again and makeWindowControllers is not repeated.
    if (CBDocument* open = documentForURL(url)) {
        if (display)
            open->showWindows();
        return open;
    }
    std::shared_ptr<CBDocument> document = makeDocumentWithContentsOfURL(url, error);
    if (!document)
        return nullptr;
    // Listed after the read, so a package that fails to open does not enter the list, and before
    // the windows are made, so the document can be found while they come up.
    addDocument(document);
    if (display) {
        document->makeWindowControllers();
        document->showWindows();
    }
    return document.get();
}

void CBDocumentController::closeDocumentsExcept(const CBDocument* keep)
{
    CBDebugLog(QStringLiteral("Closing docs except"));
    // close() may change the list; the copy keeps the loop valid and its documents alive until the
    // end. A null `keep` closes them all.
    for (const auto& document : snapshot())
        if (document.get() != keep)
            document->close();
}

#pragma once

// The documents the program has open, in the order they were added; it holds them until they
// close. The first is the open collection (CBApplication::mainWindowDocument). Opening, adding and
// closing happen on the main thread; the list may be read from any thread.

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <mutex>
#include <vector>

class CBDocument;

class CBDocumentController
{
public:
    static CBDocumentController& sharedDocumentController();

    CBDocumentController();
    ~CBDocumentController();
    CBDocumentController(const CBDocumentController&) = delete;
    CBDocumentController& operator=(const CBDocumentController&) = delete;

    QList<CBDocument*> documents() const;
    // The first document; null when none is open.
    CBDocument* firstDocument() const;
    // The open document of that package, or null.
    CBDocument* documentForURL(const QUrl& url) const;
    std::shared_ptr<CBDocument> sharedDocument(const CBDocument* document) const;

    // Adds a document once; a document already held stays where it is.
    void addDocument(const std::shared_ptr<CBDocument>& document);
    // Lets go of the document; it is destroyed when nobody else holds it.
    void removeDocument(CBDocument* document);

    // A new document of the product (the application delegate's createDocument) read from the
    // package, without adding it. Null with a message when there is no product, or the package
    // does not open.
    std::shared_ptr<CBDocument> makeDocumentWithContentsOfURL(const QUrl& url, QString* error = nullptr);
    // The document already open for the package, or one made, added and, when `display` is set,
    // given its windows (which closes the other documents). Null with a message on failure.
    CBDocument* openDocumentWithContentsOfURL(const QUrl& url, bool display, QString* error = nullptr);
    // The documents are closed one by one, each as it was when the call began.
    void closeDocumentsExcept(const CBDocument* keep);

private:
    std::vector<std::shared_ptr<CBDocument>> snapshot() const;

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<CBDocument>> m_documents;
};

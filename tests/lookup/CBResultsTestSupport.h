#pragma once

// What the lookup's result tests share: the music product with an open collection holding one
// album known online, fixture replies, a picture, and scripted downloads.

#include "lookup/CBSearchResult.h"
#include "model/CBMusicModel.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"
#include "CBTestPaths.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

inline QByteArray lookupFixture(const char* name)
{
    QFile file(CBTestPaths::fixtures("/services/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A small PNG: what a cover download must bring to be kept.
inline QByteArray pictureBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Downloads answered from a script, each on a later turn of the event loop, as the network does.
class CBScriptedDownloads final : public CBResultDownloads
{
public:
    CBScriptedDownloads() { m_previous = CBResultDownloads::install(this); }
    ~CBScriptedDownloads() override { CBResultDownloads::install(m_previous); }

    void load(const QString& address, int, Callbacks callbacks) override
    {
        requested.append(address);
        const Reply reply = replies.value(address, Reply{QByteArray(), 0, true});
        QTimer::singleShot(0, [callbacks = std::move(callbacks), reply] {
            if (callbacks.didReceiveResponse && !reply.failed)
                callbacks.didReceiveResponse();
            if (callbacks.didFinish)
                callbacks.didFinish(reply);
        });
    }
    Reply loadSynchronously(const QString& address, int) override
    {
        requested.append(address);
        return replies.value(address, Reply{QByteArray(), 0, true});
    }

    QMap<QString, Reply> replies;
    QStringList requested;

private:
    CBResultDownloads* m_previous = nullptr;
};

// The music product as the program runs it, with a collection open that holds one album the
// online database knows as "A-1960".
class CBResultsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        delegate.registerMetadata();
        previousDelegate = CBApplication::sharedApplication()->delegate();
        CBApplication::sharedApplication()->setDelegate(&delegate);
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        ASSERT_TRUE(coordinator->addPersistentStore(folder.filePath(QStringLiteral("Music_data")), &error)) << error.toStdString();
        context = std::make_unique<CBManagedObjectContext>(coordinator);
        for (const char* id : {"A-1960", "A-0001"}) {
            CBManagedObject* album = context->insertNewObject(QStringLiteral("Album"));
            album->setValueForKey(QString::fromLatin1(id), QStringLiteral("TAVID"));
        }
        ASSERT_TRUE(context->save(&error)) << error.toStdString();
        delegate.setMainDocumentContext(context.get());
    }
    void TearDown() override
    {
        delegate.setMainDocumentContext(nullptr);
        CBApplication::sharedApplication()->setDelegate(previousDelegate);
    }

    QTemporaryDir folder;
    CBMusicApplicationDelegate delegate;
    CBApplicationDelegate* previousDelegate = nullptr;
    std::unique_ptr<CBManagedObjectContext> context;
};

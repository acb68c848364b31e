/*
 * Feeds an image view with file, picture and text data by drag, drop and paste, and records in a
 * scripted delegate what arrives there. A drag is judged first by the action the view picks from
 * those the source offers. A drop then hands the delegate a picture or the path of the last file,
 * and the delegate's answer decides whether the drop counts as taken. Pasting follows the same
 * routes but is not limited to picture files. Cut and delete empty the view and report to the
 * delegate, each under its own name.
 */
#include "mainwindow/CBImageView.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

// The image well: which drags it accepts, what a drop and a paste hand its delegate, and Cut and
// Delete.

namespace {

// Logs the calls in order. With `answers` off the two drop methods return no value and log
// nothing, which stands for a delegate that does not implement them.
struct Delegate : CBImageViewDelegate
{
    bool answers = true;
    // The answer to a dropped file. A refused file is still logged, since the call itself took
    // place.
    bool takesFiles = true;
    QStringList calls;
    QImage image;
    std::optional<bool> didDroppedData(const QImage& dropped, CBImageView*) override
    {
        if (!answers)
            return std::nullopt;
        calls << QStringLiteral("data");
        image = dropped;
        return false; // a drop of data counts as taken whatever the delegate says
    }
    std::optional<bool> didDroppedFile(const QString& path, CBImageView*) override
    {
        if (!answers)
            return std::nullopt;
        calls << QStringLiteral("file ") + path;
        return takesFiles;
    }
    std::optional<bool> didDeleteDataOnImageView(CBImageView*) override
    {
        calls << QStringLiteral("delete");
        return true;
    }
    std::optional<bool> didCutDataOnImageView(CBImageView*) override
    {
        calls << QStringLiteral("cut");
        return true;
    }
};

QImage redSquare()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

// The URLs keep the order of the paths, which matters because the view takes the last one.
std::unique_ptr<QMimeData> files(const QStringList& paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

std::unique_ptr<QMimeData> picture()
{
    auto data = std::make_unique<QMimeData>();
    data->setImageData(redSquare());
    return data;
}

std::unique_ptr<QMimeData> text()
{
    auto data = std::make_unique<QMimeData>();
    data->setText(QStringLiteral("hello"));
    return data;
}

} // namespace

TEST(CBImageWellTest, DragsItAccepts)
{
    struct Case
    {
        const char* name;
        // Owned by the case; the check below only borrows the pointer.
        std::unique_ptr<QMimeData> data;
        Qt::DropActions offered;
        Qt::DropAction expected;
    };
    // A plain array, because the unique pointers make a case movable but not copyable, and a QList
    // built from a braced list would have to copy it.
    Case cases[] = {
        {"two picture files are refused", files({"/a/one.jpg", "/a/two.jpg"}), Qt::CopyAction, Qt::IgnoreAction},
        {"one JPG in capitals links", files({"/a/COVER.JPG"}), Qt::CopyAction, Qt::LinkAction},
        {"one png links", files({"/a/cover.png"}), Qt::CopyAction | Qt::MoveAction, Qt::LinkAction},
        {"one jpeg links", files({"/a/cover.jpeg"}), Qt::LinkAction, Qt::LinkAction},
        {"a gif is refused", files({"/a/cover.gif"}), Qt::CopyAction, Qt::IgnoreAction},
        {"picture data copies", picture(), Qt::CopyAction, Qt::CopyAction},
        {"data of no known kind links (its drop does nothing)", text(), Qt::CopyAction, Qt::LinkAction},
        {"a source offering nothing is refused", picture(), Qt::IgnoreAction, Qt::IgnoreAction},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBImageView::dragOperationFor(c.data.get(), c.offered), c.expected) << c.name;

    // The same through the widget's drag events.
    CBImageView view;
    // The event keeps only a pointer to the data, so the data has to live in a variable for as
    // long as the event is used.
    auto twoFiles = files({"/a/one.jpg", "/a/two.jpg"});
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, twoFiles.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &refused);
    EXPECT_FALSE(refused.isAccepted());
    auto oneFile = files({"/a/COVER.JPG"});
    // Offers linking next to copying, so the LinkAction the view chooses is one of the event's
    // possible actions.
    QDragEnterEvent accepted(QPoint(5, 5), Qt::CopyAction | Qt::LinkAction, oneFile.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &accepted);
    EXPECT_TRUE(accepted.isAccepted());
    EXPECT_EQ(accepted.dropAction(), Qt::LinkAction);
}

TEST(CBImageWellTest, DropsReachTheDelegate)
{
    CBImageView view;
    Delegate delegate;
    view.setDelegate(&delegate);

    EXPECT_TRUE(view.performDrop(picture().get()));
    EXPECT_EQ(delegate.image.pixelColor(0, 0), QColor(Qt::red));
    // The last of several files (the drop of a single file in practice).
    EXPECT_TRUE(view.performDrop(files({"/a/one.png", "/a/two.png"}).get()));
    delegate.takesFiles = false;
    EXPECT_FALSE(view.performDrop(files({"/a/three.png"}).get()));
    EXPECT_FALSE(view.performDrop(text().get()));
    // The text drop left no entry, the refused third file did, and of the two files dropped
    // together only the second was passed on.
    EXPECT_EQ(delegate.calls, QStringList({"data", "file /a/two.png", "file /a/three.png"}));

    // A delegate that does not answer: nothing is taken.
    delegate.answers = false;
    EXPECT_FALSE(view.performDrop(picture().get()));
    EXPECT_FALSE(view.performDrop(files({"/a/one.png"}).get()));
    view.setDelegate(nullptr);
    EXPECT_FALSE(view.performDrop(picture().get()));

    // Through the widget.
    delegate.answers = true;
    delegate.calls.clear();
    view.setDelegate(&delegate);
    auto data = picture();
    // A drop is preceded by an enter event in a real drag, so the view gets both in that order.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(delegate.calls, QStringList({"data"}));
}

TEST(CBImageWellTest, PastesCutAndDelete)
{
    CBImageView view;
    Delegate delegate;
    view.setDelegate(&delegate);
    QClipboard* clipboard = QApplication::clipboard();

    struct Case
    {
        const char* name;
        // Makes new data on each call, because the clipboard takes ownership of what it is given.
        std::function<QMimeData*()> contents;
        QStringList calls;
    };
    const QList<Case> cases = {
        {"a file of any kind, the last one", [] { return files({"/a/notes.txt", "/a/scan.tiff"}).release(); },
         {"file /a/scan.tiff"}},
        {"files before picture data",
         [] {
             QMimeData* both = files({"/a/first.png"}).release();
             both->setImageData(redSquare());
             return both;
         },
         {"file /a/first.png"}},
        {"picture data", [] { return picture().release(); }, {"data"}},
        {"nothing usable", [] { return text().release(); }, {}},
    };
    for (const Case& c : cases) {
        delegate.calls.clear();
        clipboard->setMimeData(c.contents());
        view.paste();
        EXPECT_EQ(delegate.calls, c.calls) << c.name;
    }

    delegate.calls.clear();
    view.setImage(redSquare());
    view.cut();
    // Cutting empties the view, while the clipboard checked next still holds the red picture.
    EXPECT_TRUE(view.image().isNull());
    EXPECT_EQ(clipboard->image().pixelColor(0, 0), QColor(Qt::red));
    view.setImage(redSquare());
    view.deleteImage();
    EXPECT_TRUE(view.image().isNull());
    // Cutting reports only "cut" and not also "delete", although both end with an empty view.
    EXPECT_EQ(delegate.calls, QStringList({"cut", "delete"}));
}

// The field names window: which labels it lists and in what order, sorting by header clicks, and
// what OK and Cancel leave in the field-label table. It is opened as the Edit menu's command
// opens it.

#include "CBFieldSettingsFixture.h"
#include "settings/CBFieldNamesController.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

class CBFieldNamesTest : public CBFieldSettingsFixture
{
public:
    // The window as the application's command makes it, loaded, not running.
    CBFieldNamesController* openWindow()
    {
        made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBFieldNamesController"));
        auto* window = dynamic_cast<CBFieldNamesController*>(made.get());
        if (!window)
            return nullptr;
        window->setRootDocument(document.get());
        window->loadWindow();
        return window;
    }

    // The table's column as text, top to bottom.
    static QStringList column(const QTableView* table, int section)
    {
        QStringList texts;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            texts.append(table->model()->index(row, section).data().toString());
        return texts;
    }

    static QStringList sorted(QStringList texts, bool descending)
    {
        std::stable_sort(texts.begin(), texts.end(), [descending](const QString& a, const QString& b) {
            const int order = a.compare(b, Qt::CaseInsensitive);
            return descending ? order > 0 : order < 0;
        });
        return texts;
    }

    // The labels the table lists: every labelled record whose list column has a header.
    QMap<QString, QString> labelsWithAColumn() const
    {
        QMap<QString, QString> expected;
        for (const QString& tag : delegate.fieldNameMetadata().keys()) {
            const _CBFieldNameMetadata record = delegate.fieldNameMetadataForKey(tag);
            if (!record.fieldName.isNull() && !delegate.tableColumnMetadataForKey(record.columnKey).columnHeader.isNull())
                expected.insert(tag, record.fieldName);
        }
        return expected;
    }

    static void clickHeader(QTableView* table, int section)
    {
        QHeaderView* header = table->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    std::unique_ptr<CBWindowController> made;
};

TEST_F(CBFieldNamesTest, OnlyLabelsWithAListColumnAreListedByLabel)
{
    // A label of the user's own sorts among the others without regard to case.
    delegate.setFieldNameMetadataForKey(QStringLiteral("107"), QStringLiteral("medium"));
    CBFieldNamesController* window = openWindow();
    ASSERT_TRUE(window);
    const QMap<QString, QString> expected = labelsWithAColumn();
    // Some labels have no list column: they must be left out, not merely counted.
    ASSERT_LT(expected.size(), delegate.fieldNameMetadata().size());

    QMap<QString, QString> listed;
    QStringList labels;
    for (const auto& row : window->fieldNames()) {
        listed.insert(row->fieldID(), row->fieldName());
        labels.append(row->fieldName());
        EXPECT_EQ(row->originalFieldName(),
                  delegate.tableColumnMetadataForKey(delegate.fieldNameMetadataForKey(row->fieldID()).columnKey).columnHeader)
            << row->fieldID().toStdString();
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(labels, sorted(labels, false));
    EXPECT_EQ(column(window->fieldNamesTable(), 0), labels);
    // A label never renamed reads the same as its column's header.
    const int title = int(labels.indexOf(label("101")));
    ASSERT_GE(title, 0);
    EXPECT_EQ(column(window->fieldNamesTable(), 1).at(title), QStringLiteral("Title"));
    const int format = int(labels.indexOf(QStringLiteral("medium")));
    ASSERT_GE(format, 0);
    EXPECT_EQ(column(window->fieldNamesTable(), 1).at(format), QStringLiteral("Format"));
}

TEST_F(CBFieldNamesTest, HeaderClicksSortAscendingDescendingAscending)
{
    delegate.setFieldNameMetadataForKey(QStringLiteral("107"), QStringLiteral("medium"));
    CBFieldNamesController* window = openWindow();
    ASSERT_TRUE(window);
    QTableView* table = window->fieldNamesTable();
    const QStringList labels = column(table, 0);
    const QStringList headers = column(table, 1);
    // Filled by label, so the header column is not in order yet.
    ASSERT_NE(headers, sorted(headers, false));

    struct Click
    {
        int section;
        bool descending;
    };
    const Click clicks[] = {{0, false}, {0, true}, {0, false}, {1, false}, {1, true}, {0, false}};
    int played = 0;
    runner().answerWindow([&](QWidget*) {
        for (const Click& click : clicks) {
            clickHeader(table, click.section);
            const QStringList shown = column(table, click.section);
            EXPECT_EQ(shown, sorted(click.section == 0 ? labels : headers, click.descending)) << "click " << played;
            EXPECT_EQ(window->sortDescending(), click.descending) << "click " << played;
            EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), click.section);
            EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(),
                      click.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
            ++played;
        }
        window->cancelButton()->click();
        return CBModalResponseClosed;
    });
    EXPECT_EQ(window->showModal(), CBModalResponseCancelled);
    EXPECT_EQ(played, int(std::size(clicks)));
}

TEST_F(CBFieldNamesTest, OKWritesEveryRowCancelNone)
{
    // Rows are matched by tag; a field without a list column is never listed.
    const QMap<QString, QString> before = labelsWithAColumn();
    QString unlisted;
    for (const QString& tag : delegate.fieldNameMetadata().keys())
        if (!before.contains(tag) && !delegate.fieldNameMetadataForKey(tag).fieldName.isNull())
            unlisted = tag;
    ASSERT_FALSE(unlisted.isEmpty());
    const QString unlistedLabel = delegate.fieldNameMetadataForKey(unlisted).fieldName;

    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // Opened from the Edit menu's command, on the main window's collection.
        runner().answerWindow([&](QWidget* shown) {
            auto* table = shown->findChild<QTableView*>(QStringLiteral("fieldNamesTable"));
            EXPECT_TRUE(table);
            if (!table)
                return CBModalResponseClosed;
            QAbstractItemModel* model = table->model();
            const QStringList labels = column(table, 0);
            const int format = int(labels.indexOf(label("107")));
            const int genre = int(labels.indexOf(label("109")));
            model->setData(model->index(genre, 0), QStringLiteral(""), Qt::EditRole);
            // Typed into the cell and still being edited when the button is pressed.
            table->edit(model->index(format, 0));
            auto* editor = qobject_cast<QLineEdit*>(table->viewport()->focusWidget());
            if (!editor)
                editor = table->viewport()->findChild<QLineEdit*>();
            EXPECT_TRUE(editor);
            if (editor) {
                editor->selectAll();
                QTest::keyClicks(editor, QStringLiteral("Medium"));
            }
            // The header column changes only what is shown.
            model->setData(model->index(format, 1), QStringLiteral("Shown only"), Qt::EditRole);
            // Changed behind the window's back: OK writes the row's label back over it.
            delegate.setFieldNameMetadataForKey(QStringLiteral("101"), QStringLiteral("Changed elsewhere"));
            shown->findChild<QPushButton*>(ok ? QStringLiteral("OKButton") : QStringLiteral("cancelButton"))->click();
            return CBModalResponseClosed;
        });
        CBApplication::sharedApplication()->fieldNames();

        EXPECT_EQ(label("107"), ok ? QStringLiteral("Medium") : QStringLiteral("Format"));
        EXPECT_EQ(label("109"), ok ? QStringLiteral("") : QStringLiteral("Genre"));
        EXPECT_FALSE(label("109").isNull());
        EXPECT_EQ(label("101"), ok ? before.value(QStringLiteral("101")) : QStringLiteral("Changed elsewhere"));
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (it.key() != QLatin1String("107") && it.key() != QLatin1String("109") && it.key() != QLatin1String("101"))
                EXPECT_EQ(label(it.key().toLatin1().constData()), it.value()) << it.key().toStdString();
        EXPECT_EQ(delegate.tableColumnMetadataForKey(QStringLiteral("Format")).columnHeader, QStringLiteral("Format"));
        EXPECT_EQ(delegate.fieldNameMetadataForKey(unlisted).fieldName, unlistedLabel);
        delegate.setFieldNameMetadataForKey(QStringLiteral("101"), before.value(QStringLiteral("101")));
        delegate.setFieldNameMetadataForKey(QStringLiteral("107"), QStringLiteral("Format"));
        delegate.setFieldNameMetadataForKey(QStringLiteral("109"), QStringLiteral("Genre"));
    }
    EXPECT_EQ(runner().waits().size(), 2);
}

} // namespace

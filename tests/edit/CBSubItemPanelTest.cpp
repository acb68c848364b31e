// The sub-item panel, opened as a person opens it: the album sheet's tracks tab, rows selected in
// the outline, the edit button. Its fields in single and multiple edit, OK, closing, next.

#include "CBEditFlowFixture.h"
#include "CBWidgetText.h"

#include "edit/CBDiscOutlineModel.h"
#include "edit/CBEditItemWithOutlets.h"
#include "edit/CBEditSubItemPanelWithOutlets.h"
#include "edit/CBEditWrappers.h"
#include "foundation/CBItem.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedValue.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBTrack.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeView>

namespace {

using Panel = CBEditSubItemPanelWithOutlets;
using Wrapper = CBMusicCollectibleWrapper;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// A value as text: "<nil>" when absent.
QString valueText(const CBObject* item, const QString& key)
{
    const QVariant value = item->valueForKey(key);
    return CBIsNil(value) ? QStringLiteral("<nil>") : value.toString();
}

QWidget* control(Panel* panel, const char* outlet)
{
    QWidget* found = panel->outlet(s(outlet));
    EXPECT_TRUE(found) << outlet;
    return found;
}

// Types into a field, combo box or text view, or sets a rating, as a person would.
void enter(Panel* panel, const char* outlet, const QString& text)
{
    if (!CBEnterText(control(panel, outlet), text))
        ADD_FAILURE() << "no control " << outlet;
}

QString shownInPanel(Panel* panel, const char* outlet)
{
    return CBShownText(control(panel, outlet)).value_or(QString());
}

// Delete in an empty control: in multiple edit, the mark that clears the value everywhere.
void pressDelete(Panel* panel, const char* outlet)
{
    QWidget* widget = control(panel, outlet);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// Escape, as a person presses it in the panel.
void pressEscape(Panel* panel)
{
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(panel->window(), &escape);
}

// What `path` reads on each object of a stored object's relation, sorted.
QStringList storedNames(const CBObject* parent, const char* relation, const char* path = "Title")
{
    QStringList names;
    for (const QVariant& child : parent->valueForKey(QString::fromLatin1(relation)).toList())
        names.append(CBObjectFromVariant(child)->valueForKeyPath(QString::fromLatin1(path)).toString());
    names.sort();
    return names;
}

void press(Panel* panel, const char* button)
{
    auto* found = qobject_cast<QPushButton*>(control(panel, button));
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->isEnabled()) << button;
    found->click();
}

} // namespace

// Records what the panel tells its user-fields tab.
class CBRecordingUdfTab : public CBObject
{
    CB_OBJECT(CBRecordingUdfTab)
public:
    QStringList calls;
};

CB_REGISTER_CLASS(CBRecordingUdfTab, CBObject)
{
    for (const char* selector : {"setEditScreen:", "setSubEditScreen:", "setRootDocument:", "setTableViewType:",
                                 "setUdfScrollView:", "showUserDefinedFields", "prepareItemForBeginEdit",
                                 "loadUserDefinedFieldsFromWrapper", "saveUserDefinedFieldsToWrapper",
                                 "prepareItemForEndEdit", "updatePosition:"})
        cls.addOperation(QString::fromLatin1(selector), [](CBObject*, const QVariantList&) { return QVariant(); });
    cls.addOperation(QStringLiteral("setCurrentWrapper:"), [](CBObject* o, const QVariantList& a) {
        auto* wrapper = CBCast<CBMusicCollectibleWrapper>(a.value(0));
        static_cast<CBRecordingUdfTab*>(o)->calls.append(wrapper ? wrapper->Title() : QStringLiteral("<none>"));
        return QVariant();
    });
}

class CBSubItemPanelTest : public CBEditFlowFixture
{
protected:
    // Values every edited row starts with, saved.
    void prime()
    {
        int bpm = 100;
        for (CBTrack* track : {albums[0].intro, albums[0].dusk, albums[0].dawn}) {
            track->setValueForKey(bpm++, QStringLiteral("BPM"));
            track->setValueForKey(3, QStringLiteral("MyRating"));
            track->setValueForKey(1, QStringLiteral("Live"));
            track->setValueForKey(QString(QStringLiteral("note of ") + track->Title()), QStringLiteral("Notes"));
            track->setValueForKey(QStringLiteral("128"), QStringLiteral("Bitrate"));
            track->setValueForKey(QStringLiteral("4000"), QStringLiteral("FileSize"));
            track->setValueForKey(QStringLiteral("Blue Note"), QStringLiteral("labelString"));
            track->transientChanged().append(QStringLiteral("labelString"));
            track->processTransientChanges();
        }
        for (CBDisc* disc : albums[0].discs)
            disc->setValueForKey(QStringLiteral("0a0b0c0d"), QStringLiteral("HexCddbID"));
        ASSERT_TRUE(document->saveDocument());
        context()->processPendingChanges();
        before = now();
    }

    // The album sheet on the first album, at its tracks tab; `work` runs in it. The sheet is then
    // committed (OK) unless `work` ended it.
    void editAlbum(const std::function<void(CBEditItemWithOutlets*)>& work, bool commit = true)
    {
        editWith(QStringLiteral("CBEditItemWithOutlets"), {albums[0].album}, [&](CBEditItemWithOutletsBase* base) {
            auto* sheet = dynamic_cast<CBEditItemWithOutlets*>(base);
            ASSERT_TRUE(sheet);
            sheet->tabView()->setCurrentWidget(sheet->outlet(QStringLiteral("tabTracks")));
            work(sheet);
            if (commit)
                sheet->commitWindow();
            else
                sheet->cancelWindow();
        });
    }

    static Wrapper* row(CBEditItemWithOutlets* sheet, const CBMusicCollectible* stored)
    {
        for (Wrapper* found : rows(sheet))
            if (found->MusicCollectible() == stored)
                return found;
        ADD_FAILURE() << "no row";
        return nullptr;
    }

    // Every row of the outline, depth first in display order.
    static QList<Wrapper*> rows(CBEditItemWithOutlets* sheet, Wrapper* parent = nullptr)
    {
        QList<Wrapper*> all;
        for (Wrapper* child : sheet->outlineModel()->childrenOf(parent)) {
            all.append(child);
            all.append(rows(sheet, child));
        }
        return all;
    }

    // Selects the rows of those stored objects in the outline, the last one current.
    static void selectRows(CBEditItemWithOutlets* sheet, const QList<CBMusicCollectible*>& stored)
    {
        QItemSelection selection;
        QModelIndex last;
        for (CBMusicCollectible* item : stored) {
            last = sheet->outlineModel()->indexOf(row(sheet, item));
            selection.select(last, last);
        }
        QItemSelectionModel* model = sheet->discsTable()->selectionModel();
        model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        model->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
    }

    // Selects the rows in the outline, presses the edit button and lets `work` run in the panel;
    // `work` ends it (OK, close), or the sheet's runner closes it.
    void openPanel(CBEditItemWithOutlets* sheet, const QList<CBMusicCollectible*>& stored,
                   const std::function<void(Panel*)>& work)
    {
        selectRows(sheet, stored);
        runner().answerWindow([sheet, work](QWidget* window) {
            auto* panel = dynamic_cast<Panel*>(sheet->subItemPanel());
            EXPECT_TRUE(panel && panel->window() == window);
            if (panel)
                work(panel);
            return CBModalResponseClosed;
        });
        auto* edit = sheet->window()->findChild<QPushButton*>(QStringLiteral("editSubItemButton"));
        ASSERT_TRUE(edit && edit->isEnabled());
        edit->click();
        runner().deliverPendingSheets();
    }
};

// The panel's edge cases, each from the same saved album: what the panel shows and what reaches
// the edited rows' wrappers at OK.
TEST_F(CBSubItemPanelTest, EdgeCases)
{
    prime();
    struct Case
    {
        const char* name;
        std::function<QList<CBMusicCollectible*>(const CBFullAlbum::Album&)> rows;
        std::function<void(Panel*)> work;
        // Per edited row: key, then the value expected after OK.
        QList<std::pair<const char*, const char*>> expected;
    };
    const auto discs = [](const CBFullAlbum::Album& a) {
        return QList<CBMusicCollectible*>{a.discs[0], a.discs[1]};
    };
    const auto twoTracks = [](const CBFullAlbum::Album& a) { return QList<CBMusicCollectible*>{a.intro, a.dawn}; };
    const auto intro = [](const CBFullAlbum::Album& a) { return QList<CBMusicCollectible*>{a.intro}; };
    const Case cases[] = {
        {"several discs: one title, the disc-only writes apply",
         discs,
         [](Panel* p) {
             EXPECT_EQ(p->window()->windowTitle(), s("Edit Multiple Tracks"));
             EXPECT_FALSE(control(p, "formatBox")->isHidden());
             enter(p, "formatBox", s("CD"));
             enter(p, "freedbIDField", s("feedf00d"));
         },
         {{"formatString", "CD"}, {"HexCddbID", "feedf00d"}}},
        {"single, title emptied: nil", intro, [](Panel* p) { enter(p, "titleField", QString()); }, {{"Title", "<nil>"}}},
        {"multiple, title left empty: unchanged",
         twoTracks,
         [](Panel* p) { EXPECT_EQ(shownInPanel(p, "titleField"), QString()); },
         {{"Title", "*"}, {"Notes", "*"}, {"BPM", "*"}, {"Live", "1"}, {"MyRating", "3"}, {"Bitrate", "128"}}},
        {"multiple, title marked: nil everywhere",
         twoTracks,
         [](Panel* p) { pressDelete(p, "titleField"); },
         {{"Title", "<nil>"}}},
        {"multiple, notes marked: nil everywhere",
         twoTracks,
         [](Panel* p) { pressDelete(p, "notesView"); },
         {{"Notes", "<nil>"}}},
        {"multiple, BPM marked: 0 everywhere", twoTracks, [](Panel* p) { pressDelete(p, "BPMField"); }, {{"BPM", "0"}}},
        {"multiple, live and rating set",
         twoTracks,
         [](Panel* p) {
             qobject_cast<QCheckBox*>(control(p, "liveButton"))->setCheckState(Qt::Unchecked);
             enter(p, "ratingIndicator", s("7"));
         },
         {{"Live", "0"}, {"MyRating", "7"}}},
        {"single, bitrate shown with its unit, stored bare",
         intro,
         [](Panel* p) {
             EXPECT_EQ(shownInPanel(p, "bitrateField"), s("128 kbps"));
             enter(p, "bitrateField", s("192 kbps"));
         },
         {{"Bitrate", "192"}}},
        {"single, bitrate emptied: nil", intro, [](Panel* p) { enter(p, "bitrateField", QString()); }, {{"Bitrate", "<nil>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editAlbum(
            [&](CBEditItemWithOutlets* sheet) {
                QList<Wrapper*> edited;
                QStringList titlesBefore, notesBefore, bpmBefore;
                for (CBMusicCollectible* item : c.rows(albums[0])) {
                    edited.append(row(sheet, item));
                    titlesBefore.append(valueText(edited.last(), QStringLiteral("Title")));
                    notesBefore.append(valueText(edited.last(), QStringLiteral("Notes")));
                    bpmBefore.append(valueText(edited.last(), QStringLiteral("BPM")));
                }
                openPanel(sheet, c.rows(albums[0]), [&](Panel* p) {
                    c.work(p);
                    press(p, "okButton");
                });
                for (int i = 0; i < edited.size(); ++i)
                    for (const auto& [key, value] : c.expected) {
                        QString want = s(value);
                        if (want == QLatin1String("*"))
                            want = key == QLatin1String("Title")  ? titlesBefore[i]
                                   : key == QLatin1String("Notes") ? notesBefore[i]
                                                                   : bpmBefore[i];
                        EXPECT_EQ(valueText(edited[i], s(key)), want) << key << " of row " << i;
                    }
            },
            false);
    }
}

// What the panel shows by level: a header hides the disc-only controls and has no length; Return
// presses add-next while adding, OK while editing; the first opening is centred, later ones keep
// the frame; Next is off on the last row.
TEST_F(CBSubItemPanelTest, LevelsKeysFramesAndEnds)
{
    editAlbum(
        [&](CBEditItemWithOutlets* sheet) {
            QRect firstFrame;
            openPanel(sheet, {albums[0].header}, [&](Panel* p) {
                EXPECT_EQ(p->window()->windowTitle(), s("Edit Header: Side B"));
                for (const char* hidden : {"formatBox", "formatLabel", "storageBox", "TAVDiscIDField"})
                    EXPECT_TRUE(control(p, hidden)->isHidden()) << hidden;
                for (const char* off : {"lengthMinsField", "lengthSecsField", "clearDiscIDButton"})
                    EXPECT_FALSE(control(p, off)->isEnabled()) << off;
                EXPECT_EQ(p->window()->findChild<QTabWidget*>(QStringLiteral("mainTabView"))->tabText(0), s("Header"));
                EXPECT_TRUE(qobject_cast<QPushButton*>(control(p, "okButton"))->isDefault());
                EXPECT_TRUE(control(p, "addNextButton")->isHidden());
                const QRect sheetFrame = sheet->window()->frameGeometry();
                EXPECT_EQ(p->window()->frameGeometry().center().x(), sheetFrame.center().x());
                p->window()->move(p->window()->pos() + QPoint(30, 40));
                firstFrame = p->window()->geometry();
                press(p, "okButton");
            });
            openPanel(sheet, {albums[0].dawn}, [&](Panel* p) {
                EXPECT_EQ(p->window()->geometry(), firstFrame);
                EXPECT_FALSE(control(p, "nextButton")->isEnabled()) << "Dawn is the last row";
                EXPECT_TRUE(control(p, "previousButton")->isEnabled());
                EXPECT_TRUE(control(p, "lengthMinsField")->isEnabled());
                press(p, "okButton");
            });
            // Adding a track opens the panel with "Add": Return presses add-next.
            QItemSelectionModel* selection = sheet->discsTable()->selectionModel();
            selection->select(sheet->outlineModel()->indexOf(row(sheet, albums[0].discs[1])),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            runner().answerWindow([sheet](QWidget*) {
                auto* p = dynamic_cast<Panel*>(sheet->subItemPanel());
                EXPECT_TRUE(p->window()->windowTitle().startsWith(s("Add Track")));
                EXPECT_FALSE(control(p, "addNextButton")->isHidden());
                EXPECT_TRUE(qobject_cast<QPushButton*>(control(p, "addNextButton"))->isDefault());
                EXPECT_FALSE(qobject_cast<QPushButton*>(control(p, "okButton"))->isDefault());
                p->window()->close();
                return CBModalResponseClosed;
            });
            sheet->addTrack();
            runner().deliverPendingSheets();
        },
        false);
}

// The panel's labels show the user's field names, as the field-names window left them when the
// panel opened: the one renamed before the second opening too. A name left alone stays the default.
TEST_F(CBSubItemPanelTest, LabelsShowTheUsersFieldNames)
{
    // The label a form row shows for its control, or the label of a field tag elsewhere.
    const auto formLabel = [](Panel* p, const char* outlet) -> QString {
        QWidget* field = control(p, outlet);
        for (QWidget* up = field; up; up = up->parentWidget())
            if (auto* form = qobject_cast<QFormLayout*>(up->parentWidget() ? up->parentWidget()->layout() : nullptr))
                if (auto* label = qobject_cast<QLabel*>(form->labelForField(up)))
                    return label->text();
        return QStringLiteral("<no label>");
    };
    const auto taggedLabel = [](Panel* p, int tag) -> QString {
        for (QLabel* label : p->window()->findChildren<QLabel*>())
            if (label->property("tag").toInt() == tag)
                return label->text();
        return QStringLiteral("<no label>");
    };
    delegate.initFieldNameMetadata(); // as at start-up, when the main interface has loaded
    delegate.setFieldNameMetadataForKey(QStringLiteral("101"), QStringLiteral("Work"));
    delegate.setFieldNameMetadataForKey(QStringLiteral("148"), QStringLiteral("Duration"));
    delegate.setFieldNameMetadataForKey(QStringLiteral("119"), QStringLiteral("Session"));
    delegate.setFieldNameMetadataForKey(QStringLiteral("152"), QStringLiteral("Audio"));
    delegate.setFieldNameMetadataForKey(QStringLiteral("162"), QStringLiteral("On Stage"));
    editAlbum(
        [&](CBEditItemWithOutlets* sheet) {
            openPanel(sheet, {albums[0].dawn}, [&](Panel* p) {
                EXPECT_EQ(formLabel(p, "titleField"), s("Work"));
                EXPECT_EQ(formLabel(p, "lengthMinsField"), s("Duration"));
                EXPECT_EQ(formLabel(p, "recordingYearBox"), s("Session"));
                EXPECT_EQ(formLabel(p, "titleSortField"), s("Title Sort"));
                EXPECT_EQ(formLabel(p, "notesView"), s("Notes"));
                EXPECT_EQ(taggedLabel(p, 152), s("Audio"));
                EXPECT_EQ(qobject_cast<QCheckBox*>(control(p, "liveButton"))->text(), s("On Stage"));
                // Buttons whose tags name lists, not fields, keep their titles.
                EXPECT_EQ(qobject_cast<QPushButton*>(control(p, "clearMusicFileButton"))->text(), s("Clear"));
                press(p, "okButton");
            });
            delegate.setFieldNameMetadataForKey(QStringLiteral("101"), QStringLiteral("Movement"));
            openPanel(sheet, {albums[0].dusk}, [&](Panel* p) {
                EXPECT_EQ(formLabel(p, "titleField"), s("Movement"));
                press(p, "okButton");
            });
        },
        false);
}

// A single edit's notes, rating, bit rate, size and disc id do not stay in the controls for a later
// multiple edit, which writes nothing when untouched.
TEST_F(CBSubItemPanelTest, UntouchedMultipleEditAfterASingleEditWritesNothing)
{
    prime();
    editAlbum([&](CBEditItemWithOutlets* sheet) {
        openPanel(sheet, {albums[0].intro}, [](Panel* p) {
            enter(p, "notesView", s("typed notes"));
            enter(p, "ratingIndicator", s("9"));
            enter(p, "bitrateField", s("320"));
            enter(p, "fileSizeField", s("777"));
            press(p, "okButton");
        });
        const auto untouched = [](Panel* p) {
            for (const char* empty : {"notesView", "bitrateField", "fileSizeField", "freedbIDField", "titleField"})
                EXPECT_EQ(shownInPanel(p, empty), QString()) << empty;
            EXPECT_EQ(shownInPanel(p, "ratingIndicator"), s("0"));
            press(p, "okButton");
        };
        openPanel(sheet, {albums[0].dusk, albums[0].dawn}, untouched);
        // Typed, then closed: nothing stored, nothing reset.
        openPanel(sheet, {albums[0].discs[1]}, [](Panel* p) {
            enter(p, "freedbIDField", s("12345678"));
            enter(p, "notesView", s("closed notes"));
            enter(p, "bitrateField", s("96"));
            enter(p, "ratingIndicator", s("4"));
            p->window()->close();
        });
        openPanel(sheet, {albums[0].discs[0], albums[0].discs[1]}, untouched);
    });
    EXPECT_EQ(valueText(albums[0].intro, QStringLiteral("Notes")), s("typed notes"));
    EXPECT_EQ(valueText(albums[0].intro, QStringLiteral("MyRating")), s("9"));
    EXPECT_EQ(valueText(albums[0].intro, QStringLiteral("FileSize")), s("777"));
    for (CBTrack* untouched : {albums[0].dusk, albums[0].dawn}) {
        SCOPED_TRACE(untouched->Title().toStdString());
        EXPECT_EQ(valueText(untouched, QStringLiteral("Notes")), QStringLiteral("note of ") + untouched->Title());
        EXPECT_EQ(valueText(untouched, QStringLiteral("MyRating")), s("3"));
        EXPECT_EQ(valueText(untouched, QStringLiteral("Bitrate")), s("128"));
        EXPECT_EQ(valueText(untouched, QStringLiteral("FileSize")), s("4000"));
    }
    for (CBDisc* disc : albums[0].discs)
        for (const auto& [key, value] : {std::pair{"HexCddbID", "0a0b0c0d"}, std::pair{"Notes", "<nil>"},
                                         std::pair{"Bitrate", "<nil>"}, std::pair{"MyRating", "<nil>"}})
            EXPECT_EQ(valueText(disc, s(key)), s(value)) << key;
}

// The close button ends the edit unwritten and ends the sheet, so the panel opens again.
TEST_F(CBSubItemPanelTest, CloseButtonThenASecondOpening)
{
    editAlbum([&](CBEditItemWithOutlets* sheet) {
        openPanel(sheet, {albums[0].intro}, [](Panel* p) {
            enter(p, "titleField", s("Typed, then closed"));
            p->window()->close();
        });
        Panel* panel = dynamic_cast<Panel*>(sheet->subItemPanel());
        ASSERT_TRUE(panel);
        EXPECT_FALSE(panel->itemPrepared());
        EXPECT_EQ(row(sheet, albums[0].intro)->Title(), s("Intro"));
        bool opened = false;
        openPanel(sheet, {albums[0].dusk}, [&](Panel* p) {
            opened = true;
            EXPECT_EQ(p->window()->windowTitle(), s("Edit Track: Dusk"));
            EXPECT_EQ(shownInPanel(p, "titleField"), s("Dusk"));
            enter(p, "titleField", s("Dusk Again"));
            press(p, "okButton");
        });
        EXPECT_TRUE(opened);
    });
    EXPECT_EQ(albums[0].dusk->Title(), s("Dusk Again"));
    EXPECT_EQ(albums[0].intro->Title(), s("Intro"));
}

// A label given the clear mark in multiple edit leaves every edited row without its label, the
// stored pick-list relation included.
TEST_F(CBSubItemPanelTest, ClearedLabelReachesEveryStoredRow)
{
    prime();
    ASSERT_TRUE(albums[0].intro->Label());
    editAlbum([&](CBEditItemWithOutlets* sheet) {
        openPanel(sheet, {albums[0].intro, albums[0].dusk}, [](Panel* p) {
            pressDelete(p, "labelBox");
            press(p, "okButton");
        });
    });
    for (CBTrack* track : {albums[0].intro, albums[0].dusk}) {
        EXPECT_EQ(track->Label(), nullptr) << track->Title().toStdString();
        EXPECT_EQ(valueText(track, QStringLiteral("labelString")), s("<nil>"));
    }
    EXPECT_TRUE(albums[0].dawn->Label()) << "a row not edited keeps its label";
}

// A label changed twice in single edit is recorded once; the stored row gets the new label.
TEST_F(CBSubItemPanelTest, ChangedLabelIsRecordedOnce)
{
    prime();
    editAlbum([&](CBEditItemWithOutlets* sheet) {
        for (const char* label : {"Verve", "Impulse"})
            openPanel(sheet, {albums[0].dawn}, [this, label](Panel* p) {
                enter(p, "labelBox", s(label));
                p->loadItemFromView();
                EXPECT_EQ(albums[0].dawn->transientChanged().count(QStringLiteral("labelString")), 1);
                p->window()->close();
            });
        openPanel(sheet, {albums[0].dawn}, [](Panel* p) {
            enter(p, "labelBox", s("Impulse"));
            press(p, "okButton");
        });
    });
    ASSERT_TRUE(albums[0].dawn->Label());
    EXPECT_EQ(valueText(albums[0].dawn, QStringLiteral("labelString")), s("Impulse"));
}

// The pick lists offer the collection's values once opened, keeping the text shown; the date
// parts offer their ranges.
TEST_F(CBSubItemPanelTest, PickListsAndDatePartsOfferTheirValues)
{
    prime();
    const QString label = valueText(albums[0].intro, QStringLiteral("labelString"));
    ASSERT_FALSE(label.isEmpty());
    editAlbum([&](CBEditItemWithOutlets* sheet) {
        openPanel(sheet, {albums[0].dawn}, [&](Panel* p) {
            auto* box = p->window()->findChild<QComboBox*>(QStringLiteral("labelBox"));
            ASSERT_TRUE(box);
            box->setEditText(s("Typed"));
            box->showPopup();
            box->hidePopup();
            EXPECT_NE(box->findText(label), -1);
            EXPECT_EQ(box->currentText(), s("Typed"));
            auto* month = p->window()->findChild<QComboBox*>(QStringLiteral("releaseMonthBox"));
            ASSERT_TRUE(month);
            EXPECT_EQ(month->count(), 12);
            p->window()->close();
        });
    });
}

// Next from the last row of the first disc goes to the next disc, whatever its level, with the
// outline opened first; the panel then shows a disc.
TEST_F(CBSubItemPanelTest, NextFromTheLastTrackOfADiscEditsTheNextDisc)
{
    editAlbum([&](CBEditItemWithOutlets* sheet) {
        Wrapper* firstDisc = row(sheet, albums[0].discs[0]);
        const QList<Wrapper*> below = rows(sheet, firstDisc);
        ASSERT_FALSE(below.isEmpty());
        Wrapper* lastOfDisc = below.last();
        sheet->discsTable()->collapseAll();
        sheet->discsTable()->expand(sheet->outlineModel()->indexOf(firstDisc));
        openPanel(sheet, {lastOfDisc->MusicCollectible()}, [&](Panel* p) {
            enter(p, "titleField", s("Last of one"));
            press(p, "nextButton");
            EXPECT_EQ(p->currentWrappers(), QList<Wrapper*>{row(sheet, albums[0].discs[1])});
            EXPECT_TRUE(p->window()->windowTitle().startsWith(s("Edit Disc"))) << p->window()->windowTitle().toStdString();
            EXPECT_FALSE(control(p, "formatBox")->isHidden());
            EXPECT_FALSE(control(p, "lengthMinsField")->isEnabled());
            EXPECT_TRUE(control(p, "clearDiscIDButton")->isEnabled());
            enter(p, "titleField", s("Second Disc"));
            press(p, "okButton");
        });
    });
    EXPECT_EQ(albums[0].discs[1]->Title(), s("Second Disc"));
}

// The user-fields tab gets the edited wrapper in single edit and none in multiple edit.
TEST_F(CBSubItemPanelTest, UserFieldsTabGetsNoWrapperInMultipleEdit)
{
    auto tab = std::make_shared<CBRecordingUdfTab>();
    editAlbum([&](CBEditItemWithOutlets* sheet) {
        openPanel(sheet, {albums[0].intro}, [&](Panel* p) { p->window()->close(); });
        dynamic_cast<Panel*>(sheet->subItemPanel())->setUdfTab(tab);
        openPanel(sheet, {albums[0].intro, albums[0].dusk}, [](Panel* p) { press(p, "okButton"); });
        openPanel(sheet, {albums[0].dusk}, [](Panel* p) { press(p, "okButton"); });
    });
    EXPECT_EQ(tab->calls, (QStringList{s("<none>"), s("Dusk")}));
}

// Add next: the new row is stored as typed, and a row of the same level is added beside it under
// the same parent and opened with "Add"; that one, closed without OK, goes again.
TEST_F(CBSubItemPanelTest, AddNextStoresTheRowAndAddsAnotherBesideIt)
{
    editAlbum([&](CBEditItemWithOutlets* sheet) {
        Wrapper* secondDisc = row(sheet, albums[0].discs[1]);
        QItemSelectionModel* selection = sheet->discsTable()->selectionModel();
        selection->select(sheet->outlineModel()->indexOf(secondDisc),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QStringList titles;
        QList<Wrapper*> parents;
        for (const char* typed : {"First Added", ""})
            runner().answerWindow([&, sheet, typed](QWidget*) {
                auto* p = dynamic_cast<Panel*>(sheet->subItemPanel());
                titles.append(p->window()->windowTitle());
                parents.append(CBDiscOutlineModel::parentOf(p->currentWrappers().value(0)));
                if (*typed) {
                    enter(p, "titleField", s(typed));
                    press(p, "addNextButton");
                } else {
                    p->window()->close();
                }
                return CBModalResponseClosed;
            });
        sheet->addTrack();
        runner().deliverPendingSheets();
        ASSERT_EQ(titles.size(), 2);
        EXPECT_TRUE(titles[0].startsWith(s("Add Track"))) << titles[0].toStdString();
        EXPECT_TRUE(titles[1].startsWith(s("Add Track"))) << titles[1].toStdString();
        EXPECT_EQ(parents, (QList<Wrapper*>{secondDisc, secondDisc}));
    });
    QStringList stored;
    for (CBTrack* track : albums[0].discs[1]->Tracks())
        stored.append(track->Title());
    stored.sort();
    EXPECT_EQ(stored, (QStringList{s("Dawn"), s("First Added")}));
}

// A track's user field typed in the panel: a Cancel of the album takes back what its own edit
// typed, and no more; a later Cancel leaves alone what an earlier OK kept. Each case starts from
// the saved album; the note is read in the open collection and as a fresh open reads it.
TEST_F(CBSubItemPanelTest, CancelTakesBackTheUserFieldsOfItsOwnEditOnly)
{
    CBTrack* dawn = albums[0].dawn;
    const QString note = albums[0].fields.note->MetaKey();
    const auto stored = [&](CBItem* item) {
        const CBUserDefinedValue* value = item->getUserDefinedValueForField(albums[0].fields.note);
        return value ? value->strValue() : QStringLiteral("<none>");
    };
    const QString original = stored(dawn);
    ASSERT_NE(original, s("<none>"));
    // Opens the panel on the track, types the note and presses OK.
    const auto typeNote = [&](CBEditItemWithOutlets* sheet, const QString& text) {
        openPanel(sheet, {dawn}, [&](Panel* p) {
            QWidget* field = p->window()->findChild<QWidget*>(note);
            ASSERT_TRUE(field);
            ASSERT_TRUE(CBEnterText(field, text));
            press(p, "okButton");
        });
        ASSERT_EQ(stored(dawn), text);
    };
    struct Case
    {
        const char* name;
        std::function<void()> steps;
        QString expected;
    };
    const Case cases[] = {
        {"typed twice in one edit, then Cancel",
         [&] {
             editAlbum(
                 [&](CBEditItemWithOutlets* sheet) {
                     typeNote(sheet, s("first"));
                     typeNote(sheet, s("second"));
                 },
                 false);
         },
         original},
        {"typed, the edit reloaded, then Cancel",
         [&] {
             editAlbum(
                 [&](CBEditItemWithOutlets* sheet) {
                     typeNote(sheet, s("first"));
                     sheet->prepareItemForEndEdit();
                     sheet->prepareItemForBeginEdit();
                 },
                 false);
         },
         original},
        {"typed and kept with OK, then a later edit cancelled",
         [&] {
             editAlbum([&](CBEditItemWithOutlets* sheet) { typeNote(sheet, s("kept")); });
             editAlbum([](CBEditItemWithOutlets*) {}, false);
         },
         s("kept")},
        {"typed and kept with OK, then a later edit typing again cancelled",
         [&] {
             editAlbum([&](CBEditItemWithOutlets* sheet) { typeNote(sheet, s("kept")); });
             editAlbum([&](CBEditItemWithOutlets* sheet) { typeNote(sheet, s("dropped")); }, false);
         },
         s("kept")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.steps();
        EXPECT_EQ(stored(dawn), c.expected);
        context()->processPendingChanges();
        EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
        // Back to the saved album for the next case.
        dawn->addUserDefinedValueFromString(original, albums[0].fields.note);
        ASSERT_TRUE(document->saveDocument());
        ASSERT_EQ(stored(dawn), original);
    }
}

// A row added for the panel and never confirmed: Escape or the close button drops it again, with
// its stored object, at every level; the rows that were there stay, in the outline and stored.
TEST_F(CBSubItemPanelTest, NewRowClosedWithoutOkIsDropped)
{
    using Sheet = CBEditItemWithOutlets;
    const struct
    {
        const char* name;
        std::function<CBMusicCollectible*()> parent;
        const char* relation;
        void (Sheet::*add)();
        bool escape;
    } cases[] = {
        {"disc, Escape", [&] { return albums[0].album; }, "Discs", &Sheet::addDisc, true},
        {"header, close button", [&] { return albums[0].discs[0]; }, "Headers", &Sheet::addHeader, false},
        {"track of a disc, Escape", [&] { return albums[0].discs[1]; }, "Tracks", &Sheet::addTrack, true},
        {"track of a header, close button", [&] { return albums[0].header; }, "Tracks", &Sheet::addTrack, false},
        {"sub-track, Escape", [&] { return albums[0].intro; }, "SubTracks", &Sheet::addSubTrack, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBMusicCollectible* parent = c.parent();
        const QStringList stored = storedNames(parent, c.relation);
        editAlbum([&](Sheet* sheet) {
            const qsizetype shown = rows(sheet).size();
            if (parent != albums[0].album)
                selectRows(sheet, {parent});
            QString title;
            runner().answerWindow([&](QWidget*) {
                auto* p = dynamic_cast<Panel*>(sheet->subItemPanel());
                title = p->window()->windowTitle();
                enter(p, "titleField", s("Never confirmed"));
                if (c.escape)
                    pressEscape(p);
                else
                    p->window()->close();
                EXPECT_FALSE(p->itemPrepared());
                return CBModalResponseClosed;
            });
            (sheet->*c.add)();
            runner().deliverPendingSheets();
            EXPECT_TRUE(title.startsWith(s("Add "))) << title.toStdString();
            EXPECT_EQ(rows(sheet).size(), shown);
            EXPECT_EQ(storedNames(parent, c.relation), stored) << "gone from the store while the sheet is up";
        });
        EXPECT_EQ(storedNames(parent, c.relation), stored);
        EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
    }
}

// An existing row: what the panel changed in the store at once (an artist added, a genre ticked)
// and what was typed are all gone after Escape or the close button, as the row was when the panel
// opened; OK keeps every bit of it. The sheet's OK then saves what the panel left.
TEST_F(CBSubItemPanelTest, ExistingRowClosedWithoutOkIsLeftAsItWas)
{
    CBTrack* dawn = albums[0].dawn;
    const QString title = dawn->Title();
    const QStringList artists = storedNames(dawn, "Artists", "ArtistPerson.DisplayName");
    const QStringList genres = storedNames(dawn, "Genres", "DisplayName");
    ASSERT_FALSE(genres.contains(s("Soul")));
    const struct
    {
        const char* name;
        std::function<void(Panel*)> end;
        bool kept;
    } cases[] = {
        {"Escape", pressEscape, false},
        {"close button", [](Panel* p) { p->window()->close(); }, false},
        {"OK", [](Panel* p) { press(p, "okButton"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expectRow = [&](const char* when) {
            SCOPED_TRACE(when);
            QStringList keptArtists = artists;
            QStringList keptGenres = genres;
            if (c.kept) {
                keptArtists.append(s("Nia Vale"));
                keptArtists.sort();
                keptGenres.append(s("Soul"));
                keptGenres.sort();
            }
            EXPECT_EQ(dawn->Title(), c.kept ? s("Typed Dawn") : title);
            EXPECT_EQ(storedNames(dawn, "Artists", "ArtistPerson.DisplayName"), keptArtists);
            EXPECT_EQ(storedNames(dawn, "Genres", "DisplayName"), keptGenres);
        };
        editAlbum([&](CBEditItemWithOutlets* sheet) {
            openPanel(sheet, {dawn}, [&](Panel* p) {
                enter(p, "titleField", s("Typed Dawn"));
                auto* artist = p->window()->findChild<QComboBox*>(QStringLiteral("editableArtistComboBox"));
                ASSERT_TRUE(artist);
                artist->setEditText(s("Nia Vale"));
                press(p, "editableArtistButton");
                enter(p, "newGenre", s("Soul"));
                press(p, "addGenreButton");
                ASSERT_TRUE(storedNames(dawn, "Artists", "ArtistPerson.DisplayName").contains(s("Nia Vale")))
                    << "an artist reaches the stored row at once";
                ASSERT_TRUE(storedNames(dawn, "Genres", "DisplayName").contains(s("Soul")));
                c.end(p);
                EXPECT_FALSE(p->itemPrepared());
            });
            EXPECT_EQ(row(sheet, dawn)->Title(), c.kept ? s("Typed Dawn") : title);
            if (!c.kept)
                expectRow("the sheet still up");
        });
        expectRow("after the sheet's OK");
        EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
    }
}

// Cancel of the album sheet still takes back everything the panel kept with OK: a new track and
// an artist added to an existing one, and a new row given up with Escape on the way. The question
// before Cancel follows the album's own unsaved changes, which a new track is not.
TEST_F(CBSubItemPanelTest, AlbumCancelUndoesWhatThePanelKept)
{
    CBUserDefaults::standardUserDefaults().setObject(1, QStringLiteral("kPreferencesConfirmOnCancel"));
    CBDisc* second = albums[0].discs[1];
    const QStringList tracks = storedNames(second, "Tracks");
    const QStringList artists = storedNames(albums[0].dawn, "Artists", "ArtistPerson.DisplayName");
    editAlbum(
        [&](CBEditItemWithOutlets* sheet) {
            selectRows(sheet, {second});
            for (const bool confirm : {true, false})
                runner().answerWindow([&, confirm](QWidget*) {
                    auto* p = dynamic_cast<Panel*>(sheet->subItemPanel());
                    enter(p, "titleField", confirm ? s("Kept Track") : s("Given Up"));
                    confirm ? press(p, "addNextButton") : pressEscape(p);
                    return CBModalResponseClosed;
                });
            sheet->addTrack();
            runner().deliverPendingSheets();
            openPanel(sheet, {albums[0].dawn}, [&](Panel* p) {
                p->window()->findChild<QComboBox*>(QStringLiteral("editableArtistComboBox"))->setEditText(s("Otto Kern"));
                press(p, "editableArtistButton");
                press(p, "okButton");
            });
            QStringList expected = tracks;
            expected.append(s("Kept Track"));
            expected.sort();
            EXPECT_EQ(storedNames(second, "Tracks"), expected);
            EXPECT_EQ(undo()->groupingLevel(), 1) << "only the album's own group is open";
        },
        false);
    CBUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("kPreferencesConfirmOnCancel"));
    for (const CBModalWait& wait : runner().waits())
        EXPECT_NE(wait.kind, CBModalWaitKind::Alert) << wait.title.toStdString();
    EXPECT_EQ(ended.codes, QList<int>{CBModalResponseCancelled});
    EXPECT_EQ(storedNames(second, "Tracks"), tracks);
    EXPECT_EQ(storedNames(albums[0].dawn, "Artists", "ArtistPerson.DisplayName"), artists);
    EXPECT_EQ(CBStoreDump::difference(before, onDisk()).toStdString(), "");
}

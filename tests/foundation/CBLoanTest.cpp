// Loans: the overdue rule, returning, the loaner's description and use count, and the loan XML
// written for the details document and the collection file and read back.

#include "CBCollectibleFixture.h"
#include "CBTimeZoneScope.h"

#include "foundation/CBLoaner.h"

#include <ctime>

namespace {

// Checks loans against a real object context supplied by the fixture: when they count as overdue,
// what returning one changes, and what their XML holds. The tests make loans, loaners and albums
// in that context, link them, and compare what each side reports. An album can refer to a loan
// twice, as LastLoan while it is out and in LoanHistory, so tests building a current loan by hand
// set both, while parseLoan is expected to do this itself. XML written by one loan is read into
// another album, which must already allow overriding.
class CBLoanTest : public CBCollectibleFixture
{
protected:
    // Starts without loaner, album or dates, which the tests add as they need them. A wrong class
    // gives a null pointer that is reported here but does not stop the test.
    CBLoan* newLoan()
    {
        auto* loan = dynamic_cast<CBLoan*>(CBItem::newObjectWithEntityName(QStringLiteral("Loan"), context.get()));
        EXPECT_TRUE(loan);
        return loan;
    }

    // Unlike a loan, a loaner is named at creation; reading loan XML looks for an existing loaner
    // by that name.
    CBLoaner* newLoaner(const QString& name)
    {
        auto* loaner = dynamic_cast<CBLoaner*>(CBItem::newObjectWithEntityName(QStringLiteral("Loaner"), name, context.get()));
        EXPECT_TRUE(loaner);
        return loaner;
    }

    // An album lent by reading the loan element.
    CBLoan* read(CBAlbum* item, const QString& xml)
    {
        ParsedXML parsed(xml);
        EXPECT_TRUE(parsed.root()) << s(xml);
        // Has to come before parseLoan, because an album that may not override its values reads no
        // loan at all.
        item->setShouldOverrideExistingValues(true);
        return item->parseLoan(parsed.root());
    }

    // A date element with plain numbers: date("loandate", 2010, 3, 14) gives year 2010, month 3
    // and day 14 inside loandate. Nothing is checked, so impossible days such as 30 February can
    // be built too.
    static QString date(const char* node, int year, int month, int day)
    {
        return QStringLiteral("<%1><year>%2</year><month>%3</month><day>%4</day></%1>")
            .arg(QString::fromLatin1(node))
            .arg(year)
            .arg(month)
            .arg(day);
    }
};


TEST_F(CBLoanTest, OverdueWhenTheDueDateHasPassedWhetherReturnedOrNot)
{
    // Taken once, so all cases count from the same moment. The due dates lie a whole day away, so
    // the time the test takes cannot tip a case over.
    const QDateTime now = QDateTime::currentDateTime();
    const struct
    {
        int dueInDays; // 0: no due date
        bool returned;
        // Follows the due date alone: both rows due yesterday expect true, whether the loan came
        // back or not.
        bool overdue;
    } cases[] = {
        {0, false, false}, {0, true, false}, {-1, false, true}, {-1, true, true}, {1, false, false}, {1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "due " << c.dueInDays << " returned " << c.returned);
        CBLoan* loan = newLoan();
        loan->setLoanDate(now.addDays(-10));
        if (c.dueInDays)
            loan->setDueDate(now.addDays(c.dueInDays));
        // These loans belong to no album, so returning one must also work when there is no
        // LastLoan to clear.
        if (c.returned)
            loan->returnLoan();
        EXPECT_EQ(loan->isOverdue(), c.overdue);
        EXPECT_EQ(loan->isReturned(), c.returned);
        EXPECT_TRUE(loan->toXML(QStringLiteral("loan")).contains(
            c.overdue ? QStringLiteral("<overdue>Yes</overdue>") : QStringLiteral("<overdue>No</overdue>")));
    }
}

TEST_F(CBLoanTest, ReturningKeepsTheLoanInTheHistoryAndLoanersCountEveryLoan)
{
    CBAlbum* item = album(QStringLiteral("Lent"));
    CBLoaner* loaner = newLoaner(QStringLiteral("Ann Smith"));
    // Goes into the history without ever being LastLoan, so the loaner's count of 2 below cannot
    // come from loans in progress.
    CBLoan* first = newLoan();
    first->setLoaner(loaner);
    item->addLoanHistoryObject(first);
    first->returnLoan();
    CBLoan* second = newLoan();
    second->setLoaner(loaner);
    item->setLastLoan(second);
    item->addLoanHistoryObject(second);

    // This one is the album's current loan: returning it has to empty LastLoan while the history
    // keeps both entries and the loan still knows its album.
    second->returnLoan();
    EXPECT_FALSE(item->LastLoan());
    EXPECT_EQ(item->LoanHistory().size(), 2);
    EXPECT_EQ(second->CollectibleHistory(), item);
    EXPECT_EQ(loaner->used(), 2);
    EXPECT_EQ(newLoaner(QStringLiteral("Nobody"))->used(), 0);

    // Called once before the description is read. The e-mail address set afterwards must show up
    // without a second call.
    second->loadTransients();
    EXPECT_EQ(second->loanDescription(), QStringLiteral("Ann Smith"));
    loaner->setEmail(QStringLiteral("ann@example.org"));
    EXPECT_EQ(second->loanDescription(), QStringLiteral("Ann Smith (ann@example.org)"));
    EXPECT_EQ(newLoan()->loanDescription(), QString());
    ASSERT_TRUE(save());
}

// An album without a barcode answers nil: its loan, in progress or returned, has an empty one,
// also when asked by key, as the loan list does.
TEST_F(CBLoanTest, AlbumLoansHaveAnEmptyBarcode)
{
    CBAlbum* item = album(QStringLiteral("Lent"));
    CBLoan* current = newLoan();
    item->setLastLoan(current);
    item->addLoanHistoryObject(current);
    CBLoan* returned = newLoan();
    item->addLoanHistoryObject(returned);
    returned->returnLoan();

    for (CBLoan* loan : {current, returned}) {
        EXPECT_EQ(loan->collectibleBarcode(), QStringLiteral(""));
        EXPECT_EQ(loan->valueForKey(QStringLiteral("collectibleBarcode")), QVariant(QStringLiteral("")));
    }
    // A loan that was never attached to an album has no one to ask for a barcode and still answers
    // with an empty string.
    EXPECT_EQ(newLoan()->collectibleBarcode(), QStringLiteral(""));
}

TEST_F(CBLoanTest, LoanElementsRoundTripAndOnlyTheDetailsShowContactData)
{
    CBAlbum* source = album(QStringLiteral("Lent"));
    // The ampersand here, the angle brackets in the address and the "]]>" in the note are all
    // texts that break XML when written unescaped; "]]>" would end a CDATA section early.
    CBLoaner* loaner = newLoaner(QStringLiteral("Ann & Bob"));
    loaner->setEmail(QStringLiteral("ann@example.org"));
    loaner->setAddress(QStringLiteral("1 <Main> St"));
    CBLoan* loan = newLoan();
    loan->setLoaner(loaner);
    loan->setTitle(QStringLiteral("Rock & Roll"));
    loan->setNote(QStringLiteral("keep ]]> dry"));
    // Noon matters: a date read from year, month and day becomes 12:00 local time, so another hour
    // would make the copy's dates differ from these.
    loan->setLoanDate(QDateTime(QDate(2010, 3, 14), QTime(12, 0)));
    loan->setDueDate(QDateTime(QDate(2010, 4, 1), QTime(12, 0)));
    source->setLastLoan(loan);
    source->addLoanHistoryObject(loan);

    QString file;
    loan->exportXMLToString(file);
    EXPECT_FALSE(file.contains(QStringLiteral("<email>")));
    EXPECT_FALSE(file.contains(QStringLiteral("<address>")));
    EXPECT_FALSE(file.contains(QStringLiteral("<overdue>")));
    EXPECT_LT(file.indexOf(QStringLiteral("<loandate>")), file.indexOf(QStringLiteral("<duedate>")));

    const QString details = loan->toXML(QStringLiteral("loan"));
    EXPECT_TRUE(details.contains(QStringLiteral("<address>1 &lt;Main&gt; St</address>")));
    EXPECT_TRUE(details.contains(QStringLiteral("<email>ann@example.org</email>")));

    for (const QString& xml : {file, details}) {
        SCOPED_TRACE(s(xml));
        // A new album for each form, so that LastLoan and the one-entry history can only come from
        // this reading.
        CBAlbum* target = album(QStringLiteral("Target"));
        CBLoan* copy = read(target, xml);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->Title(), QStringLiteral("Rock & Roll"));
        EXPECT_EQ(copy->Note(), QStringLiteral("keep ]]> dry"));
        EXPECT_EQ(copy->LoanDate(), loan->LoanDate());
        EXPECT_EQ(copy->DueDate(), loan->DueDate());
        EXPECT_FALSE(copy->ReturnDate().isValid());
        // The loaner is found by name, not made again.
        EXPECT_EQ(copy->Loaner(), loaner);
        EXPECT_EQ(copy->loanerString(), QStringLiteral("Ann & Bob"));
        EXPECT_EQ(target->LastLoan(), copy);
        EXPECT_EQ(target->LoanHistory(), QList<CBLoan*>{copy});
    }
    // The file form carries no address. Reading it finds the same loaner and must not blank the
    // address already stored there.
    EXPECT_EQ(loaner->Address(), QStringLiteral("1 <Main> St"));
    ASSERT_TRUE(save());
}

TEST_F(CBLoanTest, ReadLoansKeepTheirCalendarDayInEveryTimeZone)
{
    // Zones far from UTC on both sides. Noon UTC on 14 March 2010 is already 01:00 on the 15th in
    // Auckland, at UTC+13, so a date built in UTC would show the wrong day there.
    for (const char* zone : {"Pacific/Auckland", "Pacific/Kiritimati", "America/Los_Angeles"}) {
        SCOPED_TRACE(zone);
        // Must be in force before the XML is read and stay so through the checks, since both
        // convert with the local zone.
        CBTimeZoneScope scope(zone);
        CBLoan* loan = read(album(QStringLiteral("x")),
                            QStringLiteral("<loan>%1%2</loan>").arg(date("loandate", 2010, 3, 14), date("returndate", 2011, 12, 31)));
        ASSERT_TRUE(loan);
        EXPECT_EQ(loan->LoanDate().toLocalTime().date(), QDate(2010, 3, 14));
        EXPECT_EQ(loan->LoanDate().toLocalTime().time(), QTime(12, 0));
        EXPECT_EQ(loan->ReturnDate().toLocalTime().date(), QDate(2011, 12, 31));
        // Year first and zero-padded, so that sorting the strings as text sorts the loans by date.
        EXPECT_EQ(loan->loanDateSortString(), QStringLiteral("2010-03-14"));
        EXPECT_EQ(loan->returnDateSortString(), QStringLiteral("2011-12-31"));
    }
}

TEST_F(CBLoanTest, ReadingTakesWhatIsThereAndFilesReturnedLoansAsHistory)
{
    // A returned loan is history, not the loan in progress.
    CBAlbum* item = album(QStringLiteral("x"));
    CBLoan* returned = read(item, QStringLiteral("<loan><loanedto><displayname>Ann</displayname></loanedto>%1%2</loan>")
                                      .arg(date("loandate", 2010, 3, 14), date("returndate", 2010, 3, 20)));
    ASSERT_TRUE(returned);
    EXPECT_FALSE(item->LastLoan());
    EXPECT_EQ(item->LoanHistory(), QList<CBLoan*>{returned});

    // A date without its day stays empty; no loaner name, no loaner.
    CBLoan* partial = read(item, QStringLiteral("<loan><duedate><year>2010</year><month>3</month></duedate>"
                                                "%1<loandate><year>x</year><month>2</month><day>30</day></loandate></loan>")
                                     .arg(date("loandate", 2010, 2, 30)));
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial->DueDate().isValid());
    // The element has two loan dates, 30 February 2010 and one with the year "x". Neither is a
    // real date, and neither may be rounded to a nearby one.
    EXPECT_FALSE(partial->LoanDate().isValid());
    EXPECT_FALSE(partial->Loaner());
    // Without a return date the loan counts as in progress even when nothing else could be read.
    // It also joins the history, next to the returned loan from above.
    EXPECT_EQ(item->LastLoan(), partial);
    EXPECT_EQ(item->LoanHistory().size(), 2);

    // Without overriding nothing is read.
    CBAlbum* other = album(QStringLiteral("y"));
    ParsedXML parsed(QStringLiteral("<loan/>"));
    // This album was never told to override, so even a well-formed loan element gives null. The
    // null element after it must be tolerated as well.
    EXPECT_FALSE(other->parseLoan(parsed.root()));
    EXPECT_FALSE(other->parseLoan(nullptr));
    EXPECT_TRUE(other->LoanHistory().isEmpty());
    ASSERT_TRUE(save());
}

// The collection file's rows reach the loan and user-field readers: an album written out and
// loaded again keeps its loan and its values.
TEST_F(CBLoanTest, ACollectionFileLoadReadsTheLoanAndTheUserFieldValues)
{
    constexpr int kAlbumFromXMLFile = 12;
    delegate.registerMetadata();
    CBAlbum* source = album(QStringLiteral("Lent"));
    CBLoan* loan = newLoan();
    loan->setLoaner(newLoaner(QStringLiteral("Ann")));
    loan->setLoanDate(QDateTime(QDate(2010, 3, 14), QTime(12, 0)));
    source->setLastLoan(loan);
    source->addLoanHistoryObject(loan);
    CBUserDefinedField* shelf = addField(QStringLiteral("Shelf"), CBUserDefinedField::TypeText);
    source->addUserDefinedValueFromString(QStringLiteral("B2"), shelf);

    QString inner;
    loan->exportXMLToString(inner);
    // Appends to the text that already holds the loan, so both end up side by side in one music
    // element.
    source->exportUDFXMLToString(inner);
    const QByteArray xml =
        (QStringLiteral("<musicinfo><musiclist><music>") + inner + QStringLiteral("</music></musiclist></musicinfo>")).toUtf8();

    CBAlbum* target = album(QStringLiteral("Target"));
    ASSERT_TRUE(target->loadFromXML(xml, kAlbumFromXMLFile, true)) << xml.constData();
    ASSERT_TRUE(target->LastLoan()) << xml.constData();
    EXPECT_EQ(target->LastLoan()->loanerString(), QStringLiteral("Ann"));
    EXPECT_EQ(target->LastLoan()->LoanDate(), loan->LoanDate());
    // Looked up with the source album's own field object, so the load must have attached the value
    // to the existing "Shelf" field and not to a new one.
    const CBUserDefinedValue* value = target->getUserDefinedValueForField(shelf);
    ASSERT_TRUE(value) << xml.constData();
    EXPECT_EQ(value->stringValue(), QStringLiteral("B2"));
}

} // namespace

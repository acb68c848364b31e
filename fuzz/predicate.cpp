// Predicate texts: parsing never throws, a parsed predicate evaluates on a small object, and its
// text form parses back to an equal predicate.
//
// The parser has no nesting limit yet: inputs nesting deeper than kMaxNesting are passed over, so
// the run finds other faults instead of that stack overflow again and again.

#include "FuzzSupport.h"

#include "store/CBPredicate.h"

#include <QDateTime>

namespace {

constexpr int kMaxNesting = 400;

// Every "(", "{", "!" and NOT opens a level at most.
bool nestsTooDeep(const QString& text)
{
    qsizetype levels = text.count(u'(') + text.count(u'{') + text.count(u'!');
    levels += text.count(QStringLiteral("NOT"), Qt::CaseInsensitive);
    return levels > kMaxNesting;
}

// Arguments for the substitutions, in turn: a key path, whole and real numbers, a text, a list,
// a date, a flag and nil.
const QVariantList& arguments()
{
    static const QVariantList list{QStringLiteral("Title"),
                                   QVariant(qlonglong(1959)),
                                   QVariant(2.5),
                                   QStringLiteral("Blue"),
                                   QVariantList{1, QStringLiteral("Jazz")},
                                   QDateTime(QDate(2001, 5, 3), QTime(12, 0), Qt::UTC),
                                   QVariant(true),
                                   QVariant()};
    return list;
}

const QVariant& object()
{
    static const QVariant album = QVariantMap{
        {QStringLiteral("Title"), QStringLiteral("Blue Train")},
        {QStringLiteral("Year"), 1957},
        {QStringLiteral("Rating"), 4.5},
        {QStringLiteral("Live"), false},
        {QStringLiteral("Added"), QDateTime(QDate(2003, 1, 2), QTime(10, 0), Qt::UTC)},
        {QStringLiteral("Genres"), QStringList{QStringLiteral("Jazz"), QStringLiteral("Hard bop")}},
        {QStringLiteral("Tracks"),
         QVariantList{QVariantMap{{QStringLiteral("Name"), QStringLiteral("Moment's Notice")}, {QStringLiteral("Length"), 550}},
                      QVariantMap{{QStringLiteral("Name"), QStringLiteral("Locomotion")}, {QStringLiteral("Length"), 430}}}},
        {QStringLiteral("Label"), QVariantMap{{QStringLiteral("DisplayName"), QStringLiteral("Blue Note")}}},
    };
    return album;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    if (nestsTooDeep(text))
        return 0;
    QString error;
    const CBPredicatePtr predicate = CBPredicate::predicateWithFormat(text, arguments(), &error);
    if (!predicate) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    (void)predicate->evaluateWithObject(object());
    (void)predicate->filteredList(object().toMap().value(QStringLiteral("Tracks")).toList());

    const QString format = predicate->predicateFormat();
    const CBPredicatePtr again = CBPredicate::predicateWithFormat(format, {}, &error);
    if (!again) {
        std::fprintf(stderr, "%s\ndoes not parse back: %s\n", qPrintable(format), qPrintable(error));
        FUZZ_CHECK(again);
    }
    if (!(*again == *predicate)) {
        std::fprintf(stderr, "%s\nparses back as\n%s\n", qPrintable(format), qPrintable(again->predicateFormat()));
        FUZZ_CHECK(*again == *predicate);
    }
    return 0;
}

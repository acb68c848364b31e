#pragma once

// Predicates: parsed from the program's predicate texts, evaluated in memory over key-value coding.
// The parsed tree is public so that the store can translate simple predicates to SQL; the
// in-memory evaluation stays the reference.
//
// The tree:
// - True / False: no children, no operands.
// - And / Or: subpredicates() holds two or more children (a chain "a AND b AND c" is one node with
//   three children; parentheses make nested nodes). An empty And is true, an empty Or false.
// - Not: subpredicates() holds exactly one child. "NONE x op y" parses as Not(ANY x op y).
// - Comparison: leftExpression() comparisonOperator()[options()] rightExpression(), with
//   modifier() telling whether the left value is taken as a whole (Direct) or element by element
//   (Any, All). After parsing, the left side is a key path or SELF, or a constant when the text
//   put one there; substitutions (%K, %@, %d, ...) are already resolved into the expressions.
//   For In the right side is a list constant, or a key path answering a list or a text; for
//   Between it is a list constant of two bounds.
//
// Semantics follow Cocoa's in-memory evaluation:
// - A key path the object cannot answer is nil; evaluation never throws.
// - "x == nil" is true only for nil; "x != nil" is false only for nil; ordering comparisons,
//   BETWEEN, IN and the text operators are false when an operand is nil.
// - Without ANY/ALL, a to-many value (a list) is compared as a whole: a list never equals a scalar
//   or nil, so "Tracks.Name == 'x'" is false and "Tracks.Name != 'x'" true; the program writes ANY
//   where it means "some element". CONTAINS with a list on the left tests membership.
// - ANY over an empty or nil list is false, ALL over one is true.
// - "x IN 'text'" is a substring test, as in Cocoa.
// - MATCHES is an anchored (whole-text) regular expression; LIKE knows the wildcards * and ?.
// - [c] ignores letter case, [d] ignores diacritics (removed after Unicode decomposition).

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

class QRegularExpression;
class CBPredicate;
using CBPredicatePtr = std::shared_ptr<const CBPredicate>;

class CBPredicate
{
public:
    enum class Kind { True, False, And, Or, Not, Comparison };
    enum class Operator {
        Equal,
        NotEqual,
        Less,
        LessOrEqual,
        Greater,
        GreaterOrEqual,
        Contains,
        BeginsWith,
        EndsWith,
        Like,
        Matches,
        In,
        Between,
    };
    enum class Modifier { Direct, Any, All };
    enum Option { NoOption = 0, CaseInsensitive = 1, DiacriticInsensitive = 2 };

    struct Expression
    {
        enum class Type { KeyPath, Constant, Self };
        Type type = Type::Constant;
        // For KeyPath: dotted keys as key-value coding reads them, collection operators included
        // ("Credits.RoleID", "Genres.@count").
        QString keyPath;
        // For Constant: nil is an invalid QVariant; YES/NO are bool; numbers qlonglong or double;
        // texts QString; a date QDateTime; an object a CBObject*; IN and BETWEEN take a QVariantList.
        QVariant constant;

        static Expression forKeyPath(const QString& path) { return {Type::KeyPath, path, {}}; }
        static Expression forConstant(const QVariant& value) { return {Type::Constant, {}, value}; }
        static Expression forSelf() { return {Type::Self, {}, {}}; }
        bool operator==(const Expression& other) const;
    };

    // Parses `format`, substituting %K (a key path), %@ (any value), %d, %i, %ld, %lu (integers)
    // and %f (a number) from `arguments` in order. Answers nullptr with a message in `error` when
    // the text is malformed, nests parentheses, NOT, braces and CAST deeper than 512 levels in
    // all, or the arguments do not fit; never throws.
    static CBPredicatePtr predicateWithFormat(const QString& format, const QVariantList& arguments = {},
                                              QString* error = nullptr);
    static CBPredicatePtr truePredicate();
    static CBPredicatePtr falsePredicate();
    static CBPredicatePtr andPredicate(const QList<CBPredicatePtr>& subpredicates);
    static CBPredicatePtr orPredicate(const QList<CBPredicatePtr>& subpredicates);
    static CBPredicatePtr notPredicate(const CBPredicatePtr& subpredicate);
    static CBPredicatePtr comparison(Expression left, Operator op, Expression right,
                                     Modifier modifier = Modifier::Direct, int options = NoOption);

    // Evaluates on an object (a CBObject* in a QVariant) or any value key-value coding answers
    // (a QVariantMap, a list). A key path the object cannot answer is nil. Safe to call from
    // several threads on one predicate.
    bool evaluateWithObject(const QVariant& object) const;
    // The members of `objects` the predicate holds for, in their order.
    QVariantList filteredList(const QVariantList& objects) const;
    // A text that parses back to an equal predicate. Constants that have no text form (objects,
    // dictionaries) are shown for reading only and do not parse back.
    QString predicateFormat() const;

    // Structural equality: same tree, same operators and options, equal constants.
    bool operator==(const CBPredicate& other) const;

    Kind kind() const { return m_kind; }
    const QList<CBPredicatePtr>& subpredicates() const { return m_subpredicates; }
    Operator comparisonOperator() const { return m_operator; }
    Modifier modifier() const { return m_modifier; }
    int options() const { return m_options; }
    const Expression& leftExpression() const { return m_left; }
    const Expression& rightExpression() const { return m_right; }

    explicit CBPredicate(Kind kind) : m_kind(kind) {}

private:
    bool evaluateComparison(const QVariant& left, const QVariant& right) const;

    Kind m_kind;
    QList<CBPredicatePtr> m_subpredicates;
    Operator m_operator = Operator::Equal;
    Modifier m_modifier = Modifier::Direct;
    int m_options = NoOption;
    Expression m_left;
    Expression m_right;
    // Prepared once for a constant right side, so that filtering many objects does not fold the
    // same text or compile the same pattern again for each of them.
    QString m_foldedRight;
    std::shared_ptr<const QRegularExpression> m_pattern;
};

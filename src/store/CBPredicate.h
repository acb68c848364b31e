#pragma once

// Predicates: parsed from the program's predicate texts, evaluated in memory over key-value coding.
// The parsed tree is public so that the store can translate simple predicates to SQL; the
// in-memory evaluation stays the reference.

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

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
        QString keyPath;  // for KeyPath
        QVariant constant; // for Constant (nil is an invalid QVariant; a list for IN and BETWEEN)
    };

    // Parses `format`, substituting %K (a key path), %@ (any value), %d, %ld, %i (integers) and
    // %f (a number) from `arguments` in order. Answers nullptr with a message in `error` when
    // the text is malformed or the arguments do not fit; never throws.
    static CBPredicatePtr predicateWithFormat(const QString& format, const QVariantList& arguments = {},
                                              QString* error = nullptr);
    static CBPredicatePtr truePredicate();
    static CBPredicatePtr andPredicate(const QList<CBPredicatePtr>& subpredicates);
    static CBPredicatePtr orPredicate(const QList<CBPredicatePtr>& subpredicates);
    static CBPredicatePtr notPredicate(const CBPredicatePtr& subpredicate);
    static CBPredicatePtr comparison(Expression left, Operator op, Expression right,
                                     Modifier modifier = Modifier::Direct, int options = NoOption);

    // Evaluates on an object (a CBObject* in a QVariant) or any value key-value coding answers.
    // A key path the object cannot answer is nil.
    bool evaluateWithObject(const QVariant& object) const;
    // A text that parses back to an equal predicate.
    QString predicateFormat() const;

    Kind kind() const { return m_kind; }
    const QList<CBPredicatePtr>& subpredicates() const { return m_subpredicates; }
    Operator comparisonOperator() const { return m_operator; }
    Modifier modifier() const { return m_modifier; }
    int options() const { return m_options; }
    const Expression& leftExpression() const { return m_left; }
    const Expression& rightExpression() const { return m_right; }

    explicit CBPredicate(Kind kind) : m_kind(kind) {}

private:
    Kind m_kind;
    QList<CBPredicatePtr> m_subpredicates;
    Operator m_operator = Operator::Equal;
    Modifier m_modifier = Modifier::Direct;
    int m_options = NoOption;
    Expression m_left;
    Expression m_right;
};

#pragma once
// The filter syntax of Items.Find and Items.Restrict:
//   [Property] op value  joined with AND, OR, NOT and parentheses;
//   op is one of = <> < > <= >=; a value is 'text' or "text" (a doubled quote stands for
//   itself), a date in the user locale's short date format with an optional time, possibly
//   between # signs (#12/10/2007 00:00#), a number, or True/False.
// Text compares without regard to case; [Categories] = 'X' holds when X is one of the
// item's categories.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace outlook {

class Filter {
public:
    // Parses a filter; throws vb::Error (err::InvalidCondition) with the place of the fault.
    static std::shared_ptr<const Filter> parse(const QString& text);
    ~Filter();

    // A property's value of one item: QDateTime, QString, QStringList (categories), double,
    // bool, or an invalid QVariant when the item has no such value. Throws vb::Error when the
    // item has no such property at all.
    using Lookup = std::function<QVariant(const QString& property)>;
    bool matches(const Lookup& lookup) const;

    // Bounds that every match keeps to: the span of [Start], the earliest [End] and an exact
    // [Subject].
    std::optional<QDateTime> startFrom() const { return m_startFrom; }
    std::optional<QDateTime> startTo() const { return m_startTo; }
    std::optional<QDateTime> endFrom() const { return m_endFrom; }
    std::optional<QString> subject() const { return m_subject; }
    const QString& text() const { return m_text; }

    struct Node;

private:
    Filter() = default;
    QString m_text;
    std::unique_ptr<Node> m_root;
    std::optional<QDateTime> m_startFrom, m_startTo, m_endFrom;
    std::optional<QString> m_subject;
};

// A date (and time) written in the user locale's short date format, or ISO; none when the
// text is no date.
std::optional<QDateTime> parseFilterDate(const QString& text);

}  // namespace outlook

#pragma once
// Formulas of the spreadsheet: "=SUM(D2:D3)", "=COUNTA(A1:A10000)", cell references,
// numbers, texts in quotes, + - * / & and parentheses. A formula is parsed once into a tree
// that the sheet evaluates whenever it recalculates.
#include "platform/owc/address.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace owc::formula {

// What an evaluation reads from the sheet.
class Context {
public:
    virtual ~Context() = default;
    virtual QVariant cellValue(int row, int column) = 0;
    // Calls visit for every non-empty cell of the block (empty cells are skipped, so a
    // large block costs only its filled cells).
    virtual void forEachValue(const Area& area, const std::function<void(const QVariant&)>& visit) = 0;
};

struct Node;

class Expression {
public:
    // std::nullopt and the reason in *error for text that is no formula.
    static std::shared_ptr<const Expression> parse(const QString& formula, QString* error = nullptr);
    ~Expression();
    QVariant evaluate(Context& context) const;

private:
    Expression() = default;
    std::unique_ptr<Node> m_root;
};

// The formula in the sheet's own spelling: function names and references in capitals,
// everything else as written. Empty when the text is no formula.
QString normalized(const QString& formula);
// The formula as a fill by rows and columns would write it: relative references move,
// absolute ones ("$A$1") stay; a reference that would leave the sheet becomes #REF!.
QString shifted(const QString& formula, int rows, int columns);

// Error values are texts of this form ("#VALUE!", "#NAME?", "#REF!", "#DIV/0!").
bool isError(const QVariant& value);

}  // namespace owc::formula

#pragma once
// A keyed list whose text keys compare without regard to letter case, keeping the order
// in which keys were added (the scripting dictionary the programs create). Set to binary
// compare before the first key, its keys compare exactly, as the texts' code units.
#include "platform/vb/error.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace hl {

template <typename V>
class Dictionary {
public:
    enum CompareMethod { BinaryCompare = 0, TextCompare = 1 };
    CompareMethod CompareMode() const { return m_compare; }
    // Only while the dictionary is empty, as the scripting dictionary allows.
    void setCompareMode(CompareMethod mode) {
        if (!m_keys.isEmpty()) throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("Invalid procedure call or argument"));
        m_compare = mode;
    }

    // The form under which keys are compared, in place of the compare mode: keys of the same
    // form are one key. Only while the dictionary is empty.
    void setKeyForm(std::function<QString(const QString&)> form) {
        if (!m_keys.isEmpty()) throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("Invalid procedure call or argument"));
        m_form = std::move(form);
    }

    void Add(const QString& key, V value) {
        const QString folded = fold(key);
        if (m_index.contains(folded))
            throw vb::Error(vb::err::DuplicateKey, QStringLiteral("This key is already associated with an element of this collection: ") + key);
        m_index.insert(folded, m_keys.size());
        m_keys << key;
        m_values.push_back(std::move(value));
    }
    bool Exists(const QString& key) const { return m_index.contains(fold(key)); }
    // The key, as it was added, that a key is taken as equal to ("Acme" for "ACME", "ırmak"
    // for "IRMAK"); none when the key is new.
    std::optional<QString> EqualKey(const QString& key) const {
        const auto it = m_index.constFind(fold(key));
        if (it == m_index.constEnd()) return std::nullopt;
        return m_keys.at(*it);
    }
    // The value of a key; throws vb::Error 5 when the key is missing.
    const V& Item(const QString& key) const { return m_values[at(key)]; }
    V& Item(const QString& key) { return m_values[at(key)]; }
    // Sets the value of a key, adding the key when it is new.
    void Set(const QString& key, V value) {
        if (Exists(key)) m_values[at(key)] = std::move(value);
        else Add(key, std::move(value));
    }
    void Remove(const QString& key) {
        const qsizetype i = at(key);
        m_keys.removeAt(i);
        m_values.erase(m_values.begin() + i);
        reindex();
    }
    void RemoveAll() {
        m_keys.clear();
        m_values.clear();
        m_index.clear();
    }
    // Room for n keys, so that a long list is added without growing step by step.
    void reserve(qsizetype n) {
        m_keys.reserve(n);
        m_values.reserve(static_cast<size_t>(n));
        m_index.reserve(n);
    }
    int Count() const { return static_cast<int>(m_keys.size()); }
    const QStringList& Keys() const { return m_keys; }
    const std::vector<V>& Items() const { return m_values; }
    // The key as it was added (its original letter case).
    QString KeyAt(int i) const { return m_keys.at(i); }
    const V& ItemAt(int i) const { return m_values.at(static_cast<size_t>(i)); }
    V& ItemAt(int i) { return m_values.at(static_cast<size_t>(i)); }

private:
    QString fold(const QString& key) const {
        if (m_form) return m_form(key);
        return m_compare == TextCompare ? key.toUpper() : key;
    }
    qsizetype at(const QString& key) const {
        auto it = m_index.constFind(fold(key));
        if (it == m_index.constEnd())
            throw vb::Error(vb::err::InvalidProcedureCall, QStringLiteral("Invalid procedure call or argument: no key ") + key);
        return *it;
    }
    void reindex() {
        m_index.clear();
        for (qsizetype i = 0; i < m_keys.size(); ++i) m_index.insert(fold(m_keys.at(i)), i);
    }
    QStringList m_keys;
    std::vector<V> m_values;
    QHash<QString, qsizetype> m_index;
    CompareMethod m_compare = TextCompare;
    std::function<QString(const QString&)> m_form;
};

}  // namespace hl

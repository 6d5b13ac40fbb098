#pragma once

#include <QString>
#include <concepts>
#include <cstdint>
#include <variant>

// One value that goes into or comes out of the library database: NULL, a whole number, a double or a
// text. Every integer type converts implicitly, so callers bind 32- and 64-bit values alike without casts.
namespace velmora {

class SqlValue {
public:
    enum class Kind { Null, Integer, Double, Text };

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) SqlValue(T value)
        : m_value(static_cast<std::int64_t>(value)) {}
    SqlValue(bool value) : m_value(static_cast<std::int64_t>(value ? 1 : 0)) {}
    SqlValue(double value) : m_value(value) {}
    SqlValue(const QString& value) : m_value(value) {}
    SqlValue(const char* utf8) : m_value(QString::fromUtf8(utf8)) {}

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // The conversions of a field: NULL reads as "", 0 or 0.0. A text that is not a number raises
    // velmora::Error with the usual "'x' is not a valid integer value" message.
    QString asString() const;
    std::int64_t asInt64() const;
    std::int32_t asInt32() const; // also raises when the value does not fit 32 bits
    double asDouble() const;

    friend bool operator==(const SqlValue&, const SqlValue&) = default;

private:
    std::variant<std::monostate, std::int64_t, double, QString> m_value;
};

// Decimal text to a 64-bit integer, as the totals kept in text columns are read; raises velmora::Error.
std::int64_t TextToInt64(const QString& text);

} // namespace velmora

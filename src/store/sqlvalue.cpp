/*
 * Converts a SqlValue to text, a 64- or 32-bit integer or a double, according to the kind the
 * variant holds. Every integer read goes through asInt64: doubles are rounded by RoundToInt64 and
 * texts are parsed by TextToInt64, then asInt32 narrows that result. The integer failures all
 * raise velmora::Error with the one message built by RaiseNotInteger.
 */
#include "store/sqlvalue.h"

#include "common/error.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

[[noreturn]] void RaiseNotInteger(const QString& text) {
    throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

// Whole-number doubles read as integers; anything else rounds to the nearest, halves to even, which
// is what the default floating-point rounding mode gives.
std::int64_t RoundToInt64(double value) {
    const double rounded = std::nearbyint(value);
    // The bounds are -2^63 and 2^63. 2^63 itself is excluded because int64 cannot hold it, and
    // casting an out-of-range or non-finite double to an integer is undefined behaviour.
    if (!std::isfinite(rounded) || rounded < -9.2233720368547758e18 || rounded >= 9.2233720368547758e18) {
        RaiseNotInteger(QString::number(value, 'g', 17));
    }
    return static_cast<std::int64_t>(rounded);
}

} // namespace

std::int64_t TextToInt64(const QString& text) {
    bool ok = false;
    // Surrounding blanks are allowed, so " 42 " reads as 42. An empty text, a fraction such as
    // "1.5" or a number beyond 64 bits leaves ok false.
    const std::int64_t value = text.trimmed().toLongLong(&ok, 10);
    if (!ok) {
        RaiseNotInteger(text);
    }
    return value;
}

QString SqlValue::asString() const {
    switch (kind()) {
    case Kind::Null:
        return {};
    case Kind::Integer:
        return QString::number(std::get<std::int64_t>(m_value));
    case Kind::Double:
        // Uses the shortest form that reads back to the same double, so 0.1 gives "0.1" rather
        // than seventeen digits.
        return QString::number(std::get<double>(m_value), 'g', QLocale::FloatingPointShortest);
    case Kind::Text:
        return std::get<QString>(m_value);
    }
    return {};
}

std::int64_t SqlValue::asInt64() const {
    switch (kind()) {
    case Kind::Null:
        return 0;
    case Kind::Integer:
        return std::get<std::int64_t>(m_value);
    case Kind::Double:
        return RoundToInt64(std::get<double>(m_value));
    case Kind::Text:
        return TextToInt64(std::get<QString>(m_value));
    }
    return 0;
}

std::int32_t SqlValue::asInt32() const {
    const std::int64_t value = asInt64();
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        // The message shows the stored value as text, not the rounded 64-bit number.
        RaiseNotInteger(asString());
    }
    return static_cast<std::int32_t>(value);
}

double SqlValue::asDouble() const {
    switch (kind()) {
    case Kind::Null:
        return 0.0;
    case Kind::Integer:
        return static_cast<double>(std::get<std::int64_t>(m_value));
    case Kind::Double:
        return std::get<double>(m_value);
    case Kind::Text: {
        // The program's decimal separator is "." whatever the locale: QString::toDouble is locale-free.
        bool ok = false;
        const QString& text = std::get<QString>(m_value);
        const double value = text.trimmed().toDouble(&ok);
        if (!ok) {
            throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        }
        return value;
    }
    }
    return 0.0;
}

} // namespace velmora

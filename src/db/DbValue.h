#pragma once

#include "base/Bytes.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

// A column value that no plain C++ type holds without loss: numeric and
// decimal of any precision, dates and times with their fractions of a
// second, time zones, GUIDs. It travels as the driver's own text of the
// value together with the column's ODBC type, so that binding it back hands
// the driver the same text for the same type, and the server converts it
// exactly as it converted the stored value to text.
struct ExactValue
{
    std::u16string text;
    short sqlType = 0;
    std::uint64_t columnSize = 0;
    short decimalDigits = 0;
    std::string typeName; // the server's name of the type, for messages

    friend bool operator==(const ExactValue &, const ExactValue &) = default;
};

// One value as it goes to or comes from the database: of a kind, or Null of
// a kind, or Null of no kind at all. Text keeps every UTF-16 unit as the
// server gave it (a lone surrogate, a leading U+FEFF), so that it goes back
// unchanged.
class DbValue
{
  public:
    enum class Kind { None, Bool, Int16, Int32, Int64, UInt64, Float, Double, Text, Bytes, Exact };

    // Null of no kind.
    DbValue() = default;
    // Exactly a bool: a pointer or a number must never turn into one.
    template <typename T, std::enable_if_t<std::is_same_v<T, bool>, int> = 0>
    DbValue(T v) : m_value(v)
    {}
    DbValue(const char *) = delete;
    DbValue(std::int16_t v) : m_value(v) {}
    DbValue(std::int32_t v) : m_value(v) {}
    DbValue(std::int64_t v) : m_value(v) {}
    DbValue(std::uint64_t v) : m_value(v) {}
    DbValue(float v) : m_value(v) {}
    DbValue(double v) : m_value(v) {}
    DbValue(std::u16string v) : m_value(std::move(v)) {}
    DbValue(::Bytes v) : m_value(std::move(v)) {}
    DbValue(ExactValue v) : m_value(std::move(v)) {}
    // Text from UTF-8.
    static DbValue text(std::string_view utf8);
    // Null of `kind`; for Exact, of that column's type.
    static DbValue null(Kind kind);
    static DbValue null(ExactValue typeOnly);

    Kind kind() const { return Kind(m_value.index()); }
    bool isNull() const { return m_null || kind() == Kind::None; }

    template <typename T> const T &as() const { return std::get<T>(m_value); }
    template <typename T> bool is() const { return std::holds_alternative<T>(m_value); }

    // The value as a text for a message: text and exact values as they are
    // (in UTF-8), numbers in decimal, bytes as their count, Null as "".
    std::string toString() const;

    friend bool operator==(const DbValue &, const DbValue &) = default;

  private:
    std::variant<std::monostate, bool, std::int16_t, std::int32_t, std::int64_t, std::uint64_t,
                 float, double, std::u16string, ::Bytes, ExactValue>
        m_value;
    bool m_null = false;
};

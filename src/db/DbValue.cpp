#include "db/DbValue.h"

#include "base/Utf.h"

#include <charconv>
#include <cstdio>

DbValue DbValue::text(std::string_view utf8)
{
    return DbValue(Utf::toUtf16(utf8));
}

DbValue DbValue::null(Kind kind)
{
    DbValue v;
    switch (kind) {
    case Kind::None:
        return v;
    case Kind::Bool:
        v.m_value = false;
        break;
    case Kind::Int16:
        v.m_value = std::int16_t(0);
        break;
    case Kind::Int32:
        v.m_value = std::int32_t(0);
        break;
    case Kind::Int64:
        v.m_value = std::int64_t(0);
        break;
    case Kind::UInt64:
        v.m_value = std::uint64_t(0);
        break;
    case Kind::Float:
        v.m_value = 0.0f;
        break;
    case Kind::Double:
        v.m_value = 0.0;
        break;
    case Kind::Text:
        v.m_value = std::u16string();
        break;
    case Kind::Bytes:
        v.m_value = ::Bytes();
        break;
    case Kind::Exact:
        v.m_value = ExactValue();
        break;
    }
    v.m_null = true;
    return v;
}

DbValue DbValue::null(ExactValue typeOnly)
{
    typeOnly.text.clear();
    DbValue v(std::move(typeOnly));
    v.m_null = true;
    return v;
}

std::string DbValue::toString() const
{
    if (isNull())
        return {};
    char buffer[64] = {};
    const auto number = [&buffer](auto n) {
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
        return std::string(buffer, end);
    };
    switch (kind()) {
    case Kind::None:
        return {};
    case Kind::Bool:
        return as<bool>() ? "true" : "false";
    case Kind::Int16:
        return number(as<std::int16_t>());
    case Kind::Int32:
        return number(as<std::int32_t>());
    case Kind::Int64:
        return number(as<std::int64_t>());
    case Kind::UInt64:
        return number(as<std::uint64_t>());
    case Kind::Float:
        std::snprintf(buffer, sizeof buffer, "%.9g", double(as<float>()));
        return buffer;
    case Kind::Double:
        std::snprintf(buffer, sizeof buffer, "%.17g", as<double>());
        return buffer;
    case Kind::Text:
        return Utf::toUtf8(as<std::u16string>());
    case Kind::Bytes:
        return number(as<::Bytes>().size()) + " bytes";
    case Kind::Exact:
        return Utf::toUtf8(as<ExactValue>().text);
    }
    return {};
}
